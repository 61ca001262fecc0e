#pragma once

#include "playback/LXTrackProviding.h"

#include "engine/player/KMRAudioPlayer.h"
#include "engine/player/KMRAudioPlayerDelegate.h"

#include "hardware/AudioDevice.h"

#include "library/LXPlayableItem.h"

#include "platform/avfaudio/AUAudioUnit.h"
#include "platform/avfaudio/AVAudioUnit.h"
#include "platform/avfaudio/AVAudioUnitEQ.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchWorkItem.h"
#include "platform/foundation/KeyValueObserving.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The application's player: the engine's gapless player with a sample-rate converter and an equalizer
// between its source node and its main mixer, playing library items through its track provider (the
// window's player controller) and telling the application what it plays through the player
// notifications (playback/player/LXPlayerNotifications.h), all posted on its event queue. It is its own
// delegate. Made by create(); all methods may be called from any thread unless noted.
class LXPlayer final : public KMRAudioPlayer, public KMRAudioPlayerDelegate, public foundation::NSKeyValueObserving {
public:
    // What an error given to the error handler concerns.
    enum class ErrorScope {
        // What plays, or the player as a whole.
        playback,
        // Only the item after the one playing, whose decoder could not be made or whose decoding failed before a
        // frame of it was heard: nothing follows the item playing, which plays on to its end, where playback
        // ends as at the end of the sequence.
        nextItem,
    };
    using ErrorHandler = std::function<void(const std::exception_ptr &error, ErrorScope scope)>;

    // A player on the engine's current output device, with converter and equalizer in its graph; null when
    // the engine's player cannot be built. Pieces that cannot be made stay none (only a converter that
    // cannot be made is logged): without a converter the source node feeds the main mixer directly.
    static std::shared_ptr<LXPlayer> create();

    // For create() only.
    LXPlayer();
    ~LXPlayer() override;

    // The provider is held weakly: it owns the player.
    std::shared_ptr<LXTrackProviding> trackProvider() const;
    void setTrackProvider(const std::weak_ptr<LXTrackProviding> &trackProvider);

    // Receives the playback errors that have no caller to go to, with what each concerns; called on the
    // engine's threads and on the main queue, so it must be safe on any thread.
    void setOnError(ErrorHandler onError);

    bool enableSampleRateSwitching() const noexcept { return enableSampleRateSwitching_.load(); }
    void setEnableSampleRateSwitching(bool enable) noexcept { enableSampleRateSwitching_.store(enable); }
    // Hand DSD to the engine packed as DoP rather than converted to PCM.
    bool enableDoP() const noexcept { return enableDoP_.load(); }
    void setEnableDoP(bool enable) noexcept { enableDoP_.store(enable); }

    // Plays the item at once, replacing whatever the engine has queued. Without a track provider it does
    // nothing. Throws the error of making the item's decoder, or the engine's as NSErrorException; either way
    // a decoder held for a device rate change is dropped.
    void play(const LXPlayableItem &item);
    // Hands the item's decoder to the engine's queue; for immediate playback the queue is emptied and the
    // decoders in progress canceled first, without changing whether the engine plays. Throws as play(), and
    // for immediate playback drops a held decoder as play() does.
    void enqueue(const LXPlayableItem &item, bool forImmediatePlayback);
    // The item the user sees as playing: the target of a pending skip, else the item of the engine's
    // current decoder (the first one not canceled); none when there is none or it carries no item.
    std::optional<LXPlayableItem> nowPlaying() const;

    // Main thread. Move to the item before or after the one playing: the engine pauses and the target is
    // announced at once, and played (or, when the engine was paused, loaded) 250 ms after the last of a
    // run of skips, so that quick presses cost one play. Nothing happens at either end of the sequence.
    void skipToPreviousItem();
    void skipToNextItem();

    // Also ends a pending skip and drops a decoder held for a device rate change.
    void stop() override;

    const std::shared_ptr<avfaudio::AVAudioUnit> &converter() const noexcept { return converter_; }
    const std::shared_ptr<avfaudio::AVAudioUnitEQ> &equalizer() const noexcept { return equalizer_; }
    const std::shared_ptr<dispatch::DispatchQueue> &eventQueue() const noexcept { return eventQueue_; }
    // A number of its own for each player of the process, never reused, by which observers tell the players
    // apart (an address can be reused by a later player).
    std::uint64_t serialNumber() const noexcept { return serialNumber_; }
    // The main mixer's parameter scheduling and its output volume parameter, to change the volume at a
    // sample time; either may be none.
    const avfaudio::AUScheduleParameterBlock &mainMixerNodeAUAudioUnitScheduleParameterBlock() const noexcept {
        return mainMixerNodeAUAudioUnitScheduleParameterBlock_;
    }
    const std::shared_ptr<avfaudio::AUParameter> &mainMixerNodeOutputVolumeParameter() const noexcept {
        return mainMixerNodeOutputVolumeParameter_;
    }

    // ReplayGain: sets the main mixer's output volume at once, as the gain last applied (what the gain of
    // the next item is compared with).
    void setPreGain(float gain);

    // Volume, mute and converter settings; main thread. Setting digitalVolume, digitalVolumeMuted,
    // deviceVolume, deviceVolumeDb or deviceVolumeMuted announces the key to key-value observers, and a
    // change of the device's volume or mute made elsewhere announces deviceVolume or deviceVolumeMuted on
    // the main queue. The device settings act on the output device's main element, or else on its
    // preferred stereo pair; without an output device the getters answer NaN or false and the setters do
    // nothing but announce.

    // The engine's output volume, linear from 0 to 1.
    float digitalVolume() const;
    // A failure is logged. Also announces digitalVolumeMuted when the volume's change changes what that reads.
    void setDigitalVolume(float volume);
    // Also true while the engine's volume is 0.
    bool digitalVolumeMuted() const;
    // Muting keeps the volume to restore when unmuting; at volume 0 it changes nothing (that reads muted
    // already). Unmuting restores the kept volume; when the volume is 0 without a mute, or the kept volume is
    // 0, it restores the kept volume if above 0, else 1, and announces digitalVolume too. Failures are ignored.
    void setDigitalVolumeMuted(bool muted);
    // One 2.5 dB step on a 50 dB scale; while muted the kept volume moves instead. Throw the engine's
    // error (NSErrorException) when the volume cannot be set. Announce digitalVolumeMuted as setting the
    // volume does.
    void decreaseDigitalVolume();
    void increaseDigitalVolume();

    // NaN when the device has no volume or it cannot be read; setters ignore failures and write the value
    // as given.
    float deviceVolume() const;
    void setDeviceVolume(float volume);
    float deviceVolumeDb() const;
    void setDeviceVolumeDb(float volume);
    // False when the device has no mute or it cannot be read.
    bool deviceVolumeMuted() const;
    void setDeviceVolumeMuted(bool muted);
    // Moves the device volume by the delta, kept within 0 to 1; throws the device's first failure
    // (halvoria::AudioHardwareError).
    void adjustDeviceVolume(float delta);
    bool hasDeviceVolumeControl() const;
    bool hasDeviceMuteControl() const;

    // The converter's render quality and sample-rate-converter complexity (a four-char code); 0 without a
    // converter or when it cannot be read. Failures are logged.
    UInt32 sampleRateConverterQuality() const;
    void setSampleRateConverterQuality(UInt32 quality);
    UInt32 sampleRateConverterComplexity() const;
    void setSampleRateConverterComplexity(UInt32 complexity);

    // Posts an item-carrying notification with the player as object, synchronously on the event queue:
    // the caller waits for the observers (so it must not run on the event queue itself).
    void postNotification(const std::string &name, foundation::Dictionary userInfo);

    // Output device and sample-rate switching.
    // The device the engine renders to, as a copy of the player's object; none when the engine's device
    // could not be made into an audio device.
    std::shared_ptr<halvoria::AudioDevice> outputDevice() const;
    // Main thread. Moves the engine to the device, then follows it: the player's device object is replaced,
    // LXPlayerOutputDeviceChanged posted and the device's listeners registered. On failure nothing changes.
    bool setOutputDeviceID(AudioObjectID outputDeviceID, foundation::NSErrorPtr *error = nullptr) override;
    // Registers the listeners on the output device: its volume and mute (deviceVolume and deviceVolumeMuted
    // announced on the main queue) and its nominal sample rate (LXPlayerDeviceSampleRateChanged, on the event
    // queue). Without a device it does nothing. Its overloads come through the engine's player
    // (audioPlayerAudioProcessingOverload).
    void observeOutputDevice();
    // The device rate for playing at the rate: the rate itself where a range of the device holds it, else
    // the first range (in the device's order) holding it times or divided by a power of two, else the
    // device's current rate; NaN when the device's rates cannot be read. Ranges without finite, positive,
    // ordered bounds are left out; without any left, the device's current rate (and an error line).
    static double bestSampleRate(double sampleRate, const halvoria::AudioDevice &device);
    // Whether a device rate change was requested and the held decoder waits for the engine to follow it:
    // the engine's stop meanwhile does not end what the user asked for.
    bool isWaitingOnAudioEngineReconfiguration() const;

    // KMRAudioPlayerDelegate.
    // Queues the item after the one whose decoding completed, so that the engine joins them without a gap.
    void audioPlayerDecodingComplete(KMRAudioPlayer &audioPlayer,
                                     const std::shared_ptr<KMRPCMDecoding> &decoder) override;
    // Schedules the item's ReplayGain gain on the main mixer at its first frame.
    void audioPlayerRenderingWillStart(KMRAudioPlayer &audioPlayer, const std::shared_ptr<KMRPCMDecoding> &decoder,
                                       std::uint64_t hostTime) override;
    void audioPlayerRenderingStarted(KMRAudioPlayer &audioPlayer,
                                     const std::shared_ptr<KMRPCMDecoding> &decoder) override;
    void audioPlayerRenderingComplete(KMRAudioPlayer &audioPlayer,
                                      const std::shared_ptr<KMRPCMDecoding> &decoder) override;
    void audioPlayerNowPlayingChanged(KMRAudioPlayer &audioPlayer,
                                      const std::shared_ptr<KMRPCMDecoding> &nowPlaying) override;
    void audioPlayerPlaybackStateChanged(KMRAudioPlayer &audioPlayer,
                                         KMRAudioPlayerPlaybackState playbackState) override;
    void audioPlayerDecoderCanceled(KMRAudioPlayer &audioPlayer, const std::shared_ptr<KMRPCMDecoding> &decoder,
                                    avfaudio::AVAudioFramePosition framesRendered) override;
    void audioPlayerDecodingAborted(KMRAudioPlayer &audioPlayer, const std::shared_ptr<KMRPCMDecoding> &decoder,
                                    const foundation::NSErrorPtr &error,
                                    avfaudio::AVAudioFramePosition framesRendered) override;
    void audioPlayerEncounteredError(KMRAudioPlayer &audioPlayer, const foundation::NSErrorPtr &error) override;
    std::shared_ptr<avfaudio::AVAudioNode>
    audioPlayerReconfigureProcessingGraph(KMRAudioPlayer &audioPlayer,
                                          const std::shared_ptr<avfaudio::AVAudioEngine> &engine,
                                          const std::shared_ptr<avfaudio::AVAudioFormat> &format) override;
    void audioPlayerAudioEngineConfigurationChange(KMRAudioPlayer &audioPlayer,
                                                   const foundation::Dictionary &userInfo) override;
    // The queue ran dry: a held decoder is played once the device runs at its rate, else the engine stops
    // (unless a play request enqueued a decoder meanwhile).
    void audioPlayerEndOfAudio(KMRAudioPlayer &audioPlayer) override;
    // Logs the overload and posts LXPlayerAudioProcessingOverload on the event queue.
    void audioPlayerAudioProcessingOverload(KMRAudioPlayer &audioPlayer) override;

private:
    // Volume and mute.
    // Sets the engine's volume, announcing digitalVolumeMuted around it when what that reads changes.
    bool setEngineVolume(float volume, foundation::NSErrorPtr *error);
    // Moves the engine's volume, or while muted the volume kept, by the step; throws as the step operations.
    void stepDigitalVolume(float (*step)(float volume));
    // Announces deviceVolume and deviceVolumeMuted on the main queue whenever the device's volume or mute
    // changes where the device operations act (its main element, else its preferred stereo pair); what
    // cannot be registered is not followed.
    void observeDeviceVolume(const std::shared_ptr<halvoria::AudioDevice> &device);

    // Places the converter and the equalizer between source node and main mixer; run through
    // modifyProcessingGraph() while the player is made.
    void insertConverterAndEqualizer(const std::shared_ptr<avfaudio::AVAudioEngine> &engine);
    // Feeds the main mixer from the converter, through the equalizer when there is one, in the bus format.
    void connectConverterAndEqualizer(const std::shared_ptr<avfaudio::AVAudioEngine> &engine,
                                      const std::shared_ptr<avfaudio::AVAudioFormat> &bus);
    // The format's description at the main mixer's output rate, with the format's channel layout; null
    // when that cannot be made.
    std::shared_ptr<avfaudio::AVAudioFormat> busFormat(const avfaudio::AVAudioFormat &format) const;
    // The same, logging its failure.
    std::shared_ptr<avfaudio::AVAudioFormat>
    busFormatOrLog(const std::shared_ptr<avfaudio::AVAudioFormat> &format) const;
    // The decoder for the item, carrying it. When it cannot be made, a request that replaces a held decoder
    // drops that before the error is thrown.
    std::shared_ptr<KMRPCMDecoding> decoderFor(const LXPlayableItem &item, bool replacesHeld, const char *message);
    // The decoder's item, or the fault line and null.
    static std::shared_ptr<const LXPlayableItem> itemOf(const KMRPCMDecoding &decoder);
    void postItemNotification(const std::string &name, const KMRPCMDecoding &decoder);
    void skip(bool forward);
    // Runs on the main queue once a run of skips has ended.
    void playSkipTarget(const LXPlayableItem &target);
    // Cancels a pending skip: a play request or a stop wins over it. Answers its target, which observers were
    // told plays.
    std::optional<LXPlayableItem> endSkipFest();
    // Once the request that replaced a skip is done, tells observers that its target (if any) no longer plays,
    // naming it as the item before the one the request plays, or else the one nowPlaying() then answers: the
    // engine never plays the target, so no change of the engine's would name it. Main thread.
    class SkipTargetWithdrawal {
    public:
        SkipTargetWithdrawal(LXPlayer &player, std::optional<LXPlayableItem> target)
            : player_(player), target_(std::move(target)) {}
        ~SkipTargetWithdrawal();
        SkipTargetWithdrawal(const SkipTargetWithdrawal &) = delete;
        SkipTargetWithdrawal &operator=(const SkipTargetWithdrawal &) = delete;
        // The request handed the item's decoder to the engine (or held it for a device rate change) to play now,
        // or, with none, stopped the player.
        void replaceWith(std::optional<LXPlayableItem> item) {
            replaced_ = true;
            replacement_ = std::move(item);
        }

    private:
        LXPlayer &player_;
        std::optional<LXPlayableItem> target_;
        bool replaced_ = false;
        std::optional<LXPlayableItem> replacement_;
    };
    // A canceled or failed decoder whose item the engine never announced was still answered by nowPlaying()
    // while it was the engine's current one, and observers may have shown it as playing: when nothing is
    // answered or heard after it, a change from it to nothing is posted, as the engine posts none.
    void withdrawUnannounced(const KMRPCMDecoding &decoder);
    bool skipIsPending() const;
    ErrorHandler errorHandler() const;
    void reportError(const foundation::NSErrorPtr &error, ErrorScope scope) const;

    // Output device and sample-rate switching.
    // What the device's rate is and should be for a decoder's; `matches` when the decoder can be played at
    // once: the rates agree, either is unknown, or there is no device.
    struct RateCheck {
        std::shared_ptr<halvoria::AudioDevice> device;
        double rate = 0;
        double best = 0;
        double current = 0;
        bool matches = true;
    };
    RateCheck checkSampleRate(const KMRPCMDecoding &decoder) const;
    static void logRateMismatch(const RateCheck &check);
    // Play: holds the decoder, stops the engine and asks the device for the decoder's rate; true when the
    // decoder is left to the configuration change (or to a later request), false when it is to be played
    // now, the rates agreeing or the device refusing the rate.
    bool playsAfterSampleRateChange(const std::shared_ptr<KMRPCMDecoding> &decoder);
    // The next item, after the completed decoder: holds the decoder when the device would need another rate;
    // true when held.
    bool holdsNextItemForSampleRate(const std::shared_ptr<KMRPCMDecoding> &decoder,
                                    const std::shared_ptr<KMRPCMDecoding> &completed);
    // Drops the held decoder and the waiting flag: a request that goes ahead replaces them.
    void releaseHeldDecoder();
    // Takes the held decoder back when it is still the one given: true when it was.
    bool takeHeldDecoder(const std::shared_ptr<KMRPCMDecoding> &decoder);
    // Plays a held decoder outside any request, heldPlayMutex_ held since it was taken: a failure is logged
    // and stops the player.
    void playHeldDecoder(std::shared_ptr<KMRPCMDecoding> decoder);
    // After a configuration change: follows the engine to another device, then plays what waited for it.
    void outputDeviceReconfigured();
    // The audio device of the id, or none when there is none or it is another kind of object.
    static std::shared_ptr<halvoria::AudioDevice> makeOutputDevice(AudioObjectID objectID) noexcept;
    // Replaces the device object, outside the lock for the one it replaces (whose listeners go with it).
    void replaceOutputDevice(std::shared_ptr<halvoria::AudioDevice> device);

    std::shared_ptr<avfaudio::AVAudioUnit> converter_;
    std::shared_ptr<avfaudio::AVAudioUnitEQ> equalizer_;
    const std::shared_ptr<dispatch::DispatchQueue> eventQueue_;
    avfaudio::AUScheduleParameterBlock mainMixerNodeAUAudioUnitScheduleParameterBlock_;
    std::shared_ptr<avfaudio::AUParameter> mainMixerNodeOutputVolumeParameter_;

    std::atomic<bool> enableSampleRateSwitching_{false};
    std::atomic<bool> enableDoP_{false};

    // Held by a skip from bringing the sequence up to date until it is pending, and by the next-item step
    // from its look at a pending skip until it has taken its item: both walk the sequence. Taken before
    // mutex_, never inside it.
    std::mutex sequenceStepMutex_;
    // Guards the provider, the error handler, the item last announced, the skip state, the output device and
    // the decoder held for a device rate change.
    mutable std::mutex mutex_;
    std::weak_ptr<LXTrackProviding> trackProvider_;
    ErrorHandler onError_;
    std::optional<LXPlayableItem> nowPlaying_;
    std::shared_ptr<dispatch::DispatchWorkItem> skipBlock_;
    std::optional<LXPlayableItem> phonyPlayingItem_;
    bool inSkipFest_ = false;
    bool wasPlayingBeforeSkipFest_ = false;

    // ReplayGain at the first sample: the gain last set or scheduled on the main mixer, and whether the
    // engine stopped since (its next item's gain is then set at once); the player starts stopped.
    void setPreGainLocked(float gain);
    // The engine stopped (stopped: through a stop of the player): its scheduled changes are gone.
    void forgetScheduledPreGain(bool stopped);
    std::mutex gainMutex_;
    float lastGain_ = 1.0f;
    bool gainFollowsStop_ = true;

    // Volume and mute: used on the main thread only. The volume kept while muted is NaN until first kept.
    bool digitalVolumeMuted_ = false;
    float cachedDigitalVolume_ = std::numeric_limits<float>::quiet_NaN();

    // Output device and sample-rate switching, under mutex_.
    std::shared_ptr<halvoria::AudioDevice> outputDevice_;
    bool waitingOnAudioEngineReconfiguration_ = false;
    std::shared_ptr<KMRPCMDecoding> cachedDecoder_;
    // The decoder whose completion held cachedDecoder_ as the next item; none for a play request's.
    std::shared_ptr<KMRPCMDecoding> heldAfter_;
    // Held from taking the held decoder to the end of its play, and by a request that drops or replaces it
    // (a stop, a play, an immediate enqueue): such a request done before the take leaves nothing to take,
    // one made during the play waits for it and then stops or replaces what it started. Taken before
    // mutex_, never inside it; the player's synchronous observers must not make those requests.
    std::mutex heldPlayMutex_;

    // Statistics: the player's serial number.
    static inline std::atomic<std::uint64_t> nextSerialNumber_{1};
    const std::uint64_t serialNumber_ = nextSerialNumber_.fetch_add(1, std::memory_order_relaxed);
};
