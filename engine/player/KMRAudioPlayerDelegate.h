#pragma once

#include "engine/decoding/KMRAudioDecoding.h"
#include "engine/player/KMRPlaybackValues.h"
#include "platform/avfaudio/AVAudioEngine.h"
#include "platform/avfaudio/AVAudioFormat.h"
#include "platform/avfaudio/AVAudioNode.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>

class KMRAudioPlayer;

// How a KMRAudioPlayer reports decoding, rendering, now-playing, state changes and errors. Every
// method is optional: a delegate names the methods it implements when it is made, for its whole
// life, and the player asks before each message and sends only those. Whether a delegate
// implements audioPlayerEndOfAudio and audioPlayerReconfigureProcessingGraph also decides what the
// player does. The first argument is always the player; no player lock is held during a call
// except the engine lock during audioPlayerReconfigureProcessingGraph.
//
// The names join the words of the selectors they stand for: audioPlayer:decodingStarted: is
// audioPlayerDecodingStarted. A player may be its own delegate (a subclass of both).
class KMRAudioPlayerDelegate {
public:
    enum Method : std::uint32_t {
        DecodingStarted = 1u << 0,
        DecodingComplete = 1u << 1,
        RenderingWillStart = 1u << 2,
        RenderingStarted = 1u << 3,
        RenderingWillComplete = 1u << 4,
        RenderingComplete = 1u << 5,
        NowPlayingChanged = 1u << 6,
        PlaybackStateChanged = 1u << 7,
        EndOfAudio = 1u << 8,
        DecoderCanceled = 1u << 9,
        DecodingAborted = 1u << 10,
        EncounteredError = 1u << 11,
        ReconfigureProcessingGraph = 1u << 12,
        AudioEngineConfigurationChange = 1u << 13,
        AudioProcessingOverload = 1u << 14,
        AllMethods = (1u << 15) - 1,
    };
    using Methods = std::uint32_t;

    virtual ~KMRAudioPlayerDelegate() = default;

    Methods implementedMethods() const noexcept { return implementedMethods_; }
    bool respondsTo(Method method) const noexcept { return (implementedMethods_ & method) != 0; }

    // Event thread: the decoder's first chunk was decoded.
    virtual void audioPlayerDecodingStarted(KMRAudioPlayer &audioPlayer,
                                            const std::shared_ptr<KMRPCMDecoding> &decoder);
    // Event thread: the decoder delivered its last frames; enqueue the next decoder here to join it gaplessly.
    virtual void audioPlayerDecodingComplete(KMRAudioPlayer &audioPlayer,
                                             const std::shared_ptr<KMRPCMDecoding> &decoder);
    // Event thread: the decoder's first frame will be heard at the host time. Sent before that frame is
    // rendered where the engine can foresee it (a gapless join, a start after an immediate enqueue), so
    // that a change scheduled at its sample time applies from it; else once it has been rendered.
    virtual void audioPlayerRenderingWillStart(KMRAudioPlayer &audioPlayer,
                                               const std::shared_ptr<KMRPCMDecoding> &decoder, std::uint64_t hostTime);
    // Events queue, at that host time: its first frame is being heard (now playing was set just before).
    virtual void audioPlayerRenderingStarted(KMRAudioPlayer &audioPlayer,
                                             const std::shared_ptr<KMRPCMDecoding> &decoder);
    // Event thread: the decoder's last frame ends at the host time.
    virtual void audioPlayerRenderingWillComplete(KMRAudioPlayer &audioPlayer,
                                                  const std::shared_ptr<KMRPCMDecoding> &decoder,
                                                  std::uint64_t hostTime);
    // Events queue, at that host time: its last frame has ended.
    virtual void audioPlayerRenderingComplete(KMRAudioPlayer &audioPlayer,
                                              const std::shared_ptr<KMRPCMDecoding> &decoder);
    // Events queue or event thread: the decoder being heard changed (null: none).
    virtual void audioPlayerNowPlayingChanged(KMRAudioPlayer &audioPlayer,
                                              const std::shared_ptr<KMRPCMDecoding> &nowPlaying);
    // The caller's thread, the event thread or the events queue, one at a time: each tells the state the
    // player is in as it is sent, so the last one is the player's state. Must not call the transport.
    virtual void audioPlayerPlaybackStateChanged(KMRAudioPlayer &audioPlayer,
                                                 KMRAudioPlayerPlaybackState playbackState);
    // Events queue: the last decoder has been heard and nothing is queued; the engine keeps running.
    virtual void audioPlayerEndOfAudio(KMRAudioPlayer &audioPlayer);
    // Event thread: the decoder was canceled (stop, reset, immediate enqueue).
    virtual void audioPlayerDecoderCanceled(KMRAudioPlayer &audioPlayer, const std::shared_ptr<KMRPCMDecoding> &decoder,
                                            avfaudio::AVAudioFramePosition framesRendered);
    // Event thread: decoding failed and the decoder was dropped.
    virtual void audioPlayerDecodingAborted(KMRAudioPlayer &audioPlayer, const std::shared_ptr<KMRPCMDecoding> &decoder,
                                            const foundation::NSErrorPtr &error,
                                            avfaudio::AVAudioFramePosition framesRendered);
    // Event thread or the engine's notification thread: an error tied to no decoder.
    virtual void audioPlayerEncounteredError(KMRAudioPlayer &audioPlayer, const foundation::NSErrorPtr &error);
    // Decoding thread, engine stopped and locked: a decoder of another format is about to play and the
    // application placed nodes after the source node. Answers the node the source node is to feed in
    // that format (never null); may add, remove and connect nodes but not start or stop the engine.
    virtual std::shared_ptr<avfaudio::AVAudioNode>
    audioPlayerReconfigureProcessingGraph(KMRAudioPlayer &audioPlayer,
                                          const std::shared_ptr<avfaudio::AVAudioEngine> &engine,
                                          const std::shared_ptr<avfaudio::AVAudioFormat> &format);
    // The engine's notification thread: its configuration changed and it was restarted (or was not running).
    virtual void audioPlayerAudioEngineConfigurationChange(KMRAudioPlayer &audioPlayer,
                                                           const foundation::Dictionary &userInfo);
    // Events queue: an IO cycle of the output device the engine renders to came too late (a sound
    // server's stream ran dry), so that silence was heard in the middle of the audio.
    virtual void audioPlayerAudioProcessingOverload(KMRAudioPlayer &audioPlayer);

protected:
    explicit KMRAudioPlayerDelegate(Methods implementedMethods) noexcept : implementedMethods_(implementedMethods) {}

private:
    const Methods implementedMethods_;
};
