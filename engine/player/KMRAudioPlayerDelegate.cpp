#include "engine/player/KMRAudioPlayerDelegate.h"

// A delegate is sent only the methods it names as implemented, so these bodies run only for a
// delegate that names a method it does not override.

void KMRAudioPlayerDelegate::audioPlayerDecodingStarted(KMRAudioPlayer &, const Decoder &) {}

void KMRAudioPlayerDelegate::audioPlayerDecodingComplete(KMRAudioPlayer &, const Decoder &) {}

void KMRAudioPlayerDelegate::audioPlayerRenderingWillStart(KMRAudioPlayer &, const Decoder &, std::uint64_t) {}

void KMRAudioPlayerDelegate::audioPlayerRenderingStarted(KMRAudioPlayer &, const Decoder &) {}

void KMRAudioPlayerDelegate::audioPlayerRenderingWillComplete(KMRAudioPlayer &, const Decoder &, std::uint64_t) {}

void KMRAudioPlayerDelegate::audioPlayerRenderingComplete(KMRAudioPlayer &, const Decoder &) {}

void KMRAudioPlayerDelegate::audioPlayerNowPlayingChanged(KMRAudioPlayer &, const Decoder &) {}

void KMRAudioPlayerDelegate::audioPlayerPlaybackStateChanged(KMRAudioPlayer &, KMRAudioPlayerPlaybackState) {}

void KMRAudioPlayerDelegate::audioPlayerEndOfAudio(KMRAudioPlayer &) {}

void KMRAudioPlayerDelegate::audioPlayerDecoderCanceled(KMRAudioPlayer &, const Decoder &,
                                                        avfaudio::AVAudioFramePosition) {}

void KMRAudioPlayerDelegate::audioPlayerDecodingAborted(KMRAudioPlayer &, const Decoder &,
                                                        const foundation::NSErrorPtr &,
                                                        avfaudio::AVAudioFramePosition) {}

void KMRAudioPlayerDelegate::audioPlayerEncounteredError(KMRAudioPlayer &, const foundation::NSErrorPtr &) {}

std::shared_ptr<avfaudio::AVAudioNode>
KMRAudioPlayerDelegate::audioPlayerReconfigureProcessingGraph(KMRAudioPlayer &,
                                                              const std::shared_ptr<avfaudio::AVAudioEngine> &,
                                                              const std::shared_ptr<avfaudio::AVAudioFormat> &) {
    return nullptr;
}

void KMRAudioPlayerDelegate::audioPlayerAudioEngineConfigurationChange(KMRAudioPlayer &,
                                                                       const foundation::Dictionary &) {}
