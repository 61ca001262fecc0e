#pragma once

#include "engine/KMRAudioEngine.h"
#include "engine/decoding/KMRAudioDecoding.h"
#include "engine/player/KMRAudioPlayerDelegate.h"
#include "engine/player/KMRPlaybackValues.h"
#include "platform/avfaudio/AVAudioEngine.h"
#include "platform/avfaudio/AVAudioFormat.h"
#include "platform/avfaudio/AVAudioMixerNode.h"
#include "platform/avfaudio/AVAudioOutputNode.h"
#include "platform/avfaudio/AVAudioSourceNode.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"
#include "platform/log/Logger.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

inline constexpr char KMRAudioPlayerErrorDomain[] = KMR_AUDIO_ENGINE_IDENTIFIER("AudioPlayer");

enum class KMRAudioPlayerErrorCode : std::int64_t {
    // "An internal audio player error occurred." The player's own failures.
    internalError = 0,
    // "The format is invalid, unknown, or unsupported." For callers.
    formatNotSupported = 1,
};

namespace kmr {
class AudioPlayer;
class AudioPlayerProbe;
} // namespace kmr

// The engine's gapless player: plays a queue of decoders through its audio-engine graph (source
// node, main mixer, output node on the default output device), joins decoders of equal format
// without a gap and tells its delegate when each is heard (KMRAudioPlayerDelegate). Held by
// std::shared_ptr and made by init (or make, for subclasses), which answer null when the player
// cannot be built; a decoder handed to it belongs to it from then on. All methods may be called
// from any thread.
//
// The last reference may be dropped on one of the player's own threads (a delegate call holds the
// player): its engine and threads are then taken down on a global queue.
class KMRAudioPlayer : public std::enable_shared_from_this<KMRAudioPlayer> {
public:
    using Decoder = std::shared_ptr<KMRPCMDecoding>;
    using GraphBlock = std::function<void(const std::shared_ptr<avfaudio::AVAudioEngine> &engine)>;

    static std::shared_ptr<KMRAudioPlayer> init();
    // A subclass T (with a public constructor), built with the arguments; null when its player
    // cannot be built. Subclasses are made only so, since the player learns its owner here.
    template <std::derived_from<KMRAudioPlayer> T, typename... Arguments>
    static std::shared_ptr<T> make(Arguments &&...arguments);

    virtual ~KMRAudioPlayer();
    KMRAudioPlayer(const KMRAudioPlayer &) = delete;
    KMRAudioPlayer &operator=(const KMRAudioPlayer &) = delete;

    // The queue. Immediate playback empties the queue, cancels what is being decoded or heard and
    // keeps the output silent until the new decoder's audio is there.
    bool playURL(const foundation::URL &url, foundation::NSErrorPtr *error = nullptr);
    // Enqueues for immediate playback and plays, unless the decoder has failed (or been canceled) by the time
    // the player would start: the engine is then not started for nothing, the failure being the delegate's
    // to hear. Answers false only when the decoder could not be enqueued or the engine could not start.
    bool playDecoder(Decoder decoder, foundation::NSErrorPtr *error = nullptr);
    bool enqueueURL(const foundation::URL &url, foundation::NSErrorPtr *error = nullptr);
    bool enqueueURL(const foundation::URL &url, bool forImmediatePlayback, foundation::NSErrorPtr *error = nullptr);
    bool enqueueDecoder(Decoder decoder, foundation::NSErrorPtr *error = nullptr);
    bool enqueueDecoder(Decoder decoder, bool forImmediatePlayback, foundation::NSErrorPtr *error = nullptr);
    // For a delegate answering audioPlayerDecodingComplete: enqueues what follows the completed decoder unless
    // a stop, a reset or an immediate enqueue has canceled that one. The refusal is atomic against them, so a
    // next item is never loaded into a player stopped while it was being made; refused, it answers false
    // without an error.
    bool enqueueDecoderAfter(Decoder decoder, const Decoder &completed, foundation::NSErrorPtr *error = nullptr);
    // Whether the player canceled a decoder it had taken from the queue, or was asked to (by a stop, a reset,
    // an immediate enqueue or a decoding error).
    bool decoderWasCanceled(const Decoder &decoder) const;
    bool formatWillBeGaplessIfEnqueued(const std::shared_ptr<avfaudio::AVAudioFormat> &format) const;
    void clearQueue();
    bool queueIsEmpty() const;

    // Transport; pause and resume answer whether the engine runs.
    bool playReturningError(foundation::NSErrorPtr *error = nullptr);
    bool pause();
    bool resume();
    virtual void stop();
    // For a delegate that implements audioPlayerEndOfAudio, the stop the player makes at the end of audio
    // without one: the engine stops when nothing is queued, decoded or still to be heard, but not when a
    // decoder is enqueued meanwhile, so that a play request made as the audio ends goes ahead. The stopped
    // state is told as by stop(). Answers whether the engine stopped.
    bool stopAtEndOfAudio();
    bool togglePlayPauseReturningError(foundation::NSErrorPtr *error = nullptr);
    // Play and toggle for a caller that chose them over a play of something new because something was loaded:
    // a stopped player starts only while a decoder is queued or being decoded, else nothing starts and they
    // answer false without an error. Decided atomically against the stop of a player that a failure left with
    // nothing, so that a decoder failing after the caller looked never leaves an empty engine running.
    bool playLoadedReturningError(foundation::NSErrorPtr *error = nullptr);
    bool togglePlayPauseLoadedReturningError(foundation::NSErrorPtr *error = nullptr);
    void reset();

    // State.
    bool engineIsRunning() const;
    KMRAudioPlayerPlaybackState playbackState() const;
    bool isPlaying() const;
    bool isPaused() const;
    bool isStopped() const;
    // Whether a decoder that is not canceled is being decoded or heard.
    bool isReady() const;
    Decoder currentDecoder() const;
    Decoder nowPlaying() const;

    // Position and time of the current decoder, −1 marking what is unknown.
    KMRPlaybackPosition playbackPosition() const;
    KMRPlaybackTime playbackTime() const;
    // Fills what is given; false (with unknowns) without a current decoder.
    bool getPlaybackPosition(KMRPlaybackPosition *playbackPosition, KMRPlaybackTime *playbackTime) const;
    bool supportsSeeking() const;
    // The same, absent where unknown.
    std::optional<avfaudio::AVAudioFramePosition> framePosition() const;
    std::optional<avfaudio::AVAudioFramePosition> frameLength() const;
    // Absent when both parts are unknown.
    std::optional<KMRPlaybackPosition> position() const;
    std::optional<double> currentTime() const;
    std::optional<double> totalTime() const;
    std::optional<KMRPlaybackTime> time() const;
    // Absent without a current decoder.
    std::optional<std::pair<KMRPlaybackPosition, KMRPlaybackTime>> positionAndTime() const;

    // Seeking in the current decoder; the seek itself happens on the decoding thread.
    bool seekForward(double secondsToSkip = 3.0);
    bool seekBackward(double secondsToSkip = 3.0);
    bool seekToTime(double timeInSeconds);
    bool seekToPosition(double position);
    bool seekToFrame(avfaudio::AVAudioFramePosition frame);

    // The output node's volume: channel 0 scales every channel.
    float volume() const;
    bool setVolume(float volume, foundation::NSErrorPtr *error = nullptr);
    float volumeForChannel(UInt32 channel) const;
    bool setVolume(float volume, UInt32 channel, foundation::NSErrorPtr *error = nullptr);
    AudioObjectID outputDeviceID() const;
    virtual bool setOutputDeviceID(AudioObjectID outputDeviceID, foundation::NSErrorPtr *error = nullptr);

    // The graph.
    std::shared_ptr<avfaudio::AVAudioSourceNode> sourceNode() const;
    std::shared_ptr<avfaudio::AVAudioMixerNode> mainMixerNode() const;
    std::shared_ptr<avfaudio::AVAudioOutputNode> outputNode() const;
    // Runs the block with the engine under the player's engine lock, to place nodes between the
    // source node and the main mixer. The main mixer must still feed the output node afterwards and
    // the engine must neither start nor stop (assertions).
    void modifyProcessingGraph(const GraphBlock &block);
    // The node chain with its formats and the output device's name, when the log takes the type.
    void logProcessingGraphDescription(const oslog::Logger &log, oslog::Level type) const;

    std::shared_ptr<KMRAudioPlayerDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<KMRAudioPlayerDelegate> &delegate);

protected:
    // Builds the player; throws CreationFailed (after logging) when it cannot, which init and make
    // turn into null.
    KMRAudioPlayer();

private:
    friend class kmr::AudioPlayerProbe;
    struct CreationFailed {};

    void adopt();

    std::unique_ptr<kmr::AudioPlayer> _player;
    std::weak_ptr<KMRAudioPlayerDelegate> _delegate;
    mutable std::mutex delegateMutex_;
};

template <std::derived_from<KMRAudioPlayer> T, typename... Arguments>
std::shared_ptr<T> KMRAudioPlayer::make(Arguments &&...arguments) {
    std::shared_ptr<T> player;
    try {
        player = std::make_shared<T>(std::forward<Arguments>(arguments)...);
    } catch (const CreationFailed &) {
        return nullptr;
    }
    player->adopt();
    return player;
}
