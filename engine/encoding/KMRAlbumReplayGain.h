/*
 * Holds an album's ReplayGain and a per-track map keyed by URL, built only through
 * initWithReplayGain and then read through const accessors.
 */
#pragma once

#include "engine/encoding/KMRReplayGain.h"
#include "platform/foundation/URL.h"

#include <map>
#include <memory>

// An album's ReplayGain and that of each of its tracks, by file URL. Immutable.
class KMRAlbumReplayGain {
    // Only the class can make a Passkey, so make_shared reaches the public constructor while other
    // code must go through the factory.
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    using TrackReplayGains = std::map<foundation::URL, std::shared_ptr<KMRReplayGain>>;

    // replayGain must not be null.
    static std::shared_ptr<KMRAlbumReplayGain> initWithReplayGain(std::shared_ptr<KMRReplayGain> replayGain,
                                                                  TrackReplayGains trackReplayGain);

    KMRAlbumReplayGain(Passkey, std::shared_ptr<KMRReplayGain> replayGain, TrackReplayGains trackReplayGain) noexcept
        : replayGain_(std::move(replayGain)), trackReplayGain_(std::move(trackReplayGain)) {}

    const std::shared_ptr<KMRReplayGain> &replayGain() const noexcept { return replayGain_; }
    const TrackReplayGains &trackReplayGain() const noexcept { return trackReplayGain_; }

private:
    // Non-null when built by the factory; the map's values are not checked.
    std::shared_ptr<KMRReplayGain> replayGain_;
    TrackReplayGains trackReplayGain_;
};
