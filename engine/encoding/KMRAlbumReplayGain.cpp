/*
 * Builds an album ReplayGain through the private passkey after asserting the album gain is
 * non-null; the track map is moved in as given and may be empty.
 */
#include "engine/encoding/KMRAlbumReplayGain.h"

#include "platform/foundation/Assertion.h"

std::shared_ptr<KMRAlbumReplayGain> KMRAlbumReplayGain::initWithReplayGain(std::shared_ptr<KMRReplayGain> replayGain,
                                                                           TrackReplayGains trackReplayGain) {
    NSParameterAssert(replayGain != nullptr);
    return std::make_shared<KMRAlbumReplayGain>(Passkey(), std::move(replayGain), std::move(trackReplayGain));
}
