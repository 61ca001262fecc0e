/*
 * Gives every KMRAudioPlayerDelegate method a body that does nothing, with
 * audioPlayerReconfigureProcessingGraph answering null, so a subclass overrides only the methods
 * it names in its flags.
 */
#include "engine/player/KMRAudioPlayerDelegate.h"

// A delegate is sent only the methods it names as implemented, so these bodies run only for a
// delegate that names a method it does not override.

void KMRAudioPlayerDelegate::audioPlayerDecodingStarted(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &) {}

// Enqueuing nothing here means no next decoder is joined to the completed one; a delegate that
// wants gapless playback overrides this and calls enqueueDecoderAfter.
void KMRAudioPlayerDelegate::audioPlayerDecodingComplete(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &) {}

void KMRAudioPlayerDelegate::audioPlayerRenderingWillStart(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &,
                                                           std::uint64_t) {}

void KMRAudioPlayerDelegate::audioPlayerRenderingStarted(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &) {}

void KMRAudioPlayerDelegate::audioPlayerRenderingWillComplete(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &,
                                                              std::uint64_t) {}

void KMRAudioPlayerDelegate::audioPlayerRenderingComplete(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &) {}

void KMRAudioPlayerDelegate::audioPlayerNowPlayingChanged(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &) {}

void KMRAudioPlayerDelegate::audioPlayerPlaybackStateChanged(KMRAudioPlayer &, KMRAudioPlayerPlaybackState) {}

// Naming EndOfAudio with this empty body still changes the player: the end-of-audio stop is then
// left to the delegate, so the engine keeps running after the last decoder unless something calls
// stopAtEndOfAudio.
void KMRAudioPlayerDelegate::audioPlayerEndOfAudio(KMRAudioPlayer &) {}

void KMRAudioPlayerDelegate::audioPlayerDecoderCanceled(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &,
                                                        avfaudio::AVAudioFramePosition) {}

void KMRAudioPlayerDelegate::audioPlayerDecodingAborted(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &,
                                                        const foundation::NSErrorPtr &,
                                                        avfaudio::AVAudioFramePosition) {}

void KMRAudioPlayerDelegate::audioPlayerEncounteredError(KMRAudioPlayer &, const foundation::NSErrorPtr &) {}

std::shared_ptr<avfaudio::AVAudioNode>
KMRAudioPlayerDelegate::audioPlayerReconfigureProcessingGraph(KMRAudioPlayer &,
                                                              const std::shared_ptr<avfaudio::AVAudioEngine> &,
                                                              const std::shared_ptr<avfaudio::AVAudioFormat> &) {
    // The player expects the node the source node is to feed in the new format, so null is no
    // usable answer; a delegate naming ReconfigureProcessingGraph overrides this.
    return nullptr;
}

void KMRAudioPlayerDelegate::audioPlayerAudioEngineConfigurationChange(KMRAudioPlayer &,
                                                                       const foundation::Dictionary &) {}

void KMRAudioPlayerDelegate::audioPlayerAudioProcessingOverload(KMRAudioPlayer &) {}
