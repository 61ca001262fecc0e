/*
 * Drives the application's player: library items become decoders through the track provider, each
 * carrying its item as an attachment, and go to the engine to play now or to follow gaplessly. The
 * player is its own engine delegate and turns the callbacks into notifications, posted
 * synchronously on the event queue, and into error-handler calls with a scope. A skip pauses the
 * engine, announces its target at once as a phony now-playing item and plays it from a delayed
 * main-queue work item; a play, enqueue or stop cancels that through endSkipFest(), and
 * SkipTargetWithdrawal then takes the announcement back. sequenceStepMutex_ keeps a skip and the
 * decoding-complete step from walking the sequence together. The converter and equalizer are
 * inserted between source node and main mixer and reconnected at the bus format whenever the
 * engine reconfigures.
 */
#include "playback/player/LXPlayer.h"

#include "playback/player/LXPlayableItemAttachment.h"
#include "playback/player/LXPlayerNotifications.h"

#include "engine/decoding/KMRFormatDescriptions.h"
#include "engine/decoding/KMRInputSource.h"

#include "platform/audiotoolbox/AudioUnit.h"
#include "platform/avfaudio/AVAudioFormat.h"
#include "platform/avfaudio/AVAudioMixerNode.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/log/Logger.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const oslog::Logger &log() {
    return oslog::Logger::defaultLog();
}

// Passed to KMRAudioPlayerDelegate by the constructor, naming the delegate methods this player
// overrides.
constexpr KMRAudioPlayerDelegate::Methods playerMethods =
    KMRAudioPlayerDelegate::DecodingComplete | KMRAudioPlayerDelegate::RenderingWillStart |
    KMRAudioPlayerDelegate::RenderingStarted | KMRAudioPlayerDelegate::RenderingComplete |
    KMRAudioPlayerDelegate::NowPlayingChanged | KMRAudioPlayerDelegate::PlaybackStateChanged |
    KMRAudioPlayerDelegate::DecoderCanceled | KMRAudioPlayerDelegate::DecodingAborted |
    KMRAudioPlayerDelegate::EncounteredError | KMRAudioPlayerDelegate::ReconfigureProcessingGraph |
    KMRAudioPlayerDelegate::AudioEngineConfigurationChange | KMRAudioPlayerDelegate::EndOfAudio |
    KMRAudioPlayerDelegate::AudioProcessingOverload;

// An item, or the empty value, as the notifications carry it.
foundation::Value itemValue(const std::optional<LXPlayableItem> &item) {
    // A new shared copy of the item, so the notification's value does not depend on the caller's
    // optional.
    return item ? foundation::Value::object(std::make_shared<const LXPlayableItem>(*item)) : foundation::Value();
}

// A format as the log lines show it; "(null)" for none.
std::optional<std::string> formatDescription(const std::shared_ptr<avfaudio::AVAudioFormat> &format) {
    return format ? KMRStreamDescriptionDescription(format->streamDescription()) : std::nullopt;
}

// Attached to the decoder of the item after one without audio: the items without audio that came one after
// another up to it, since the last item with audio or the start of play.
const KMRAttachmentKey itemsWithoutAudioKey("LXItemsWithoutAudioBefore");

std::string displayName(const KMRPCMDecoding &decoder) {
    const std::shared_ptr<KMRInputSource> inputSource = decoder.inputSource();
    // For log lines only: empty when the decoder has no input source or the source has no URL.
    return inputSource && inputSource->url() ? inputSource->url()->lastPathComponent() : std::string();
}

} // namespace

std::shared_ptr<LXPlayer> LXPlayer::create() {
    std::shared_ptr<LXPlayer> player = KMRAudioPlayer::make<LXPlayer>();
    if (player) {
        // Done here rather than in the constructor because it hands over the shared pointer to the
        // player itself.
        player->setDelegate(player);
        // The listeners hold the player weakly, which it can be only once it is shared.
        player->observeOutputDevice();
    }
    return player;
}

LXPlayer::LXPlayer()
    : KMRAudioPlayer(), KMRAudioPlayerDelegate(playerMethods),
      eventQueue_(dispatch::DispatchQueue::create(foundation::Bundle::identifierWithSuffix("Player.EventQueue"),
                                                  dispatch::DispatchQoS::background)) {
    // Without an audio device the player still plays into the engine's graph; nothing to report.
    outputDevice_ = makeOutputDevice(outputDeviceID());
    // insertConverterAndEqualizer sets converter_ and equalizer_, which the reconfiguration
    // callbacks later test.
    modifyProcessingGraph(
        [this](const std::shared_ptr<avfaudio::AVAudioEngine> &engine) { insertConverterAndEqualizer(engine); });
    // Without a mixer audio unit or parameter tree, the schedule block or the volume parameter
    // simply stays empty.
    if (const std::shared_ptr<avfaudio::AUAudioUnit> &unit = mainMixerNode()->auAudioUnit()) {
        mainMixerNodeAUAudioUnitScheduleParameterBlock_ = unit->scheduleParameterBlock();
        if (const std::shared_ptr<avfaudio::AUParameterTree> &tree = unit->parameterTree()) {
            // Looked up in the output scope, element 0; stays empty when the tree has no such
            // parameter.
            mainMixerNodeOutputVolumeParameter_ = tree->parameterWithID(0, kAudioUnitScope_Output, 0);
        }
    }
}

LXPlayer::~LXPlayer() = default;

std::shared_ptr<LXTrackProviding> LXPlayer::trackProvider() const {
    std::lock_guard guard(mutex_);
    return trackProvider_.lock();
}

void LXPlayer::setTrackProvider(const std::weak_ptr<LXTrackProviding> &trackProvider) {
    std::lock_guard guard(mutex_);
    trackProvider_ = trackProvider;
}

void LXPlayer::setOnError(ErrorHandler onError) {
    std::lock_guard guard(mutex_);
    onError_ = std::move(onError);
}

std::shared_ptr<KMRPCMDecoding> LXPlayer::decoderFor(const LXPlayableItem &item, bool replacesHeld,
                                                     const char *message) {
    // A provider that has gone answers null, which play and enqueue treat as nothing to do.
    const std::shared_ptr<LXTrackProviding> provider = trackProvider();
    if (!provider) {
        return nullptr;
    }
    std::shared_ptr<KMRPCMDecoding> decoder;
    try {
        decoder = provider->makeDecoder(item);
    } catch (...) {
        // The user asked for another item: the one held would otherwise play once the device has switched.
        if (replacesHeld) {
            releaseHeldDecoder();
        }
        throw;
    }
    // Attached before the decoder leaves this method, so every decoder handed out by play or
    // enqueue can be traced back to its item.
    LXAttachPlayableItem(*decoder, item);
    log().debug(message, displayName(*decoder));
    return decoder;
}

void LXPlayer::play(const LXPlayableItem &item) {
    // Made first: endSkipFest() cancels a pending skip before the decoder is built, and the
    // destructor posts the change away from the skip target on return or on a throw.
    SkipTargetWithdrawal withdrawal(*this, endSkipFest());
    std::shared_ptr<KMRPCMDecoding> decoder = decoderFor(item, true, "Playing \"%{public}@\"");
    if (!decoder) {
        return;
    }
    // A decoder that must wait for the device to change rate is held, but it still counts as the
    // replacement, since it is what will play.
    if (enableSampleRateSwitching() && playsAfterSampleRateChange(decoder)) {
        withdrawal.replaceWith(item);
        return;
    }
    // Dropped first, so that a decoder held earlier cannot start once the device switches, on top
    // of this one.
    releaseHeldDecoder();
    foundation::NSErrorPtr error;
    if (!playDecoder(std::move(decoder), &error)) {
        // Not marked replaced, so the withdrawal names whatever nowPlaying() then answers.
        throw foundation::NSErrorException(error);
    }
    withdrawal.replaceWith(item);
}

void LXPlayer::enqueue(const LXPlayableItem &item, bool forImmediatePlayback) {
    // Even an enqueue that is not immediate ends a pending skip; with no replacement, observers
    // are told of the engine's item instead.
    SkipTargetWithdrawal withdrawal(*this, endSkipFest());
    std::shared_ptr<KMRPCMDecoding> decoder = decoderFor(item, forImmediatePlayback, "Enqueuing \"%{public}@\"");
    // Only a request that plays at once drops the held decoder. A null decoder means there is no
    // provider, and then nothing is enqueued or dropped.
    if (decoder && forImmediatePlayback) {
        releaseHeldDecoder();
    }
    foundation::NSErrorPtr error;
    if (decoder && !enqueueDecoder(std::move(decoder), forImmediatePlayback, &error)) {
        throw foundation::NSErrorException(error);
    }
    if (decoder && forImmediatePlayback) {
        withdrawal.replaceWith(item);
    }
}

std::optional<LXPlayableItem> LXPlayer::nowPlaying() const {
    {
        std::lock_guard guard(mutex_);
        // A pending skip's target wins over the engine's decoder. The lock is released before
        // currentDecoder(), so the engine is never asked while mutex_ is held.
        if (phonyPlayingItem_) {
            return phonyPlayingItem_;
        }
    }
    const Decoder decoder = currentDecoder();
    if (!decoder) {
        return std::nullopt;
    }
    const std::shared_ptr<const LXPlayableItem> item = LXAttachedPlayableItem(*decoder);
    // A decoder without an attached item answers none rather than failing.
    return item ? std::optional<LXPlayableItem>(*item) : std::nullopt;
}

void LXPlayer::stop() {
    SkipTargetWithdrawal withdrawal(*this, endSkipFest());
    // Dropped before the engine stops, so that nothing held starts later on a device switch.
    releaseHeldDecoder();
    KMRAudioPlayer::stop();
    // Observers see a change from the skip target, if any, to nothing.
    withdrawal.replaceWith(std::nullopt);
}

std::optional<LXPlayableItem> LXPlayer::endSkipFest() {
    std::lock_guard guard(mutex_);
    if (skipBlock_) {
        // Canceling the work item keeps playSkipTarget from running after a request has won over
        // the skip.
        skipBlock_->cancel();
        skipBlock_.reset();
    }
    inSkipFest_ = false;
    // Hands the phony item to the caller and clears it, so nowPlaying() answers from the engine
    // again; none when no skip was pending.
    return std::exchange(phonyPlayingItem_, std::nullopt);
}

LXPlayer::SkipTargetWithdrawal::~SkipTargetWithdrawal() {
    // With no target nothing was announced, so nothing needs taking back. For example, play(B)
    // over the target A posts now B, previous A.
    if (target_) {
        // The engine may not list a decoder just handed to it yet, nor have taken one it was told to stop.
        const std::optional<LXPlayableItem> now = replaced_ ? replacement_ : player_.nowPlaying();
        player_.postNotification(LXPlayerNowPlayingChanged(),
                                 {{LXNowPlayingKey(), itemValue(now)}, {LXPreviouslyPlayingKey(), itemValue(target_)}});
    }
}

bool LXPlayer::skipIsPending() const {
    std::lock_guard guard(mutex_);
    return inSkipFest_;
}

void LXPlayer::skipToPreviousItem() {
    skip(false);
}

void LXPlayer::skipToNextItem() {
    skip(true);
}

void LXPlayer::skip(bool forward) {
    // Read before any lock, so that with nothing playing or no provider the skip returns at once.
    // It is also named as the item previously playing.
    const std::optional<LXPlayableItem> start = nowPlaying();
    const std::shared_ptr<LXTrackProviding> provider = trackProvider();
    if (!start || !provider) {
        return;
    }
    std::optional<LXPlayableItem> target;
    bool startsSkipFest = false;
    {
        // The target is taken, and the skip made pending, in one step against the next-item step, which
        // walks the same sequence: taken in between, the step's item would be queued and then replaced by
        // the target, and a shuffle would have gone past it.
        std::unique_lock step(sequenceStepMutex_, std::try_to_lock);
        if (!step.owns_lock()) {
            log().debug("Skip waiting for the next item to be taken");
            step.lock();
        }
        provider->updatePlaySequence();
        // Read again after the update and under the lock. During a run of skips it answers the
        // previous target, so each press moves one item further from it rather than from the
        // engine's item.
        const std::optional<LXPlayableItem> current = nowPlaying();
        if (!current) {
            return;
        }
        target = forward ? provider->itemAfter(*current) : provider->itemBefore(*current);
        if (!target) {
            // At either end of the sequence the skip stops here: no pause and no announcement.
            return;
        }
        std::lock_guard guard(mutex_);
        // Each press cancels the work item of the press before it, so only the last press of a run
        // plays.
        if (skipBlock_) {
            skipBlock_->cancel();
            skipBlock_.reset();
        }
        // Only the first press of a run records whether the engine was playing; later presses
        // would find it paused by the first.
        startsSkipFest = !inSkipFest_;
        inSkipFest_ = true;
    }
    // Read before the pause below, which would otherwise always make it false.
    const bool wasPlaying = isPlaying();
    KMRAudioPlayer::pause();
    {
        std::lock_guard guard(mutex_);
        if (startsSkipFest) {
            wasPlayingBeforeSkipFest_ = wasPlaying;
        }
        phonyPlayingItem_ = target;
    }
    postNotification(LXPlayerNowPlayingChanged(),
                     {{LXNowPlayingKey(), itemValue(target)}, {LXPreviouslyPlayingKey(), itemValue(start)}});
    // The work item must not keep a closed window's player alive.
    const std::weak_ptr<LXPlayer> weakPlayer = std::static_pointer_cast<LXPlayer>(shared_from_this());
    std::shared_ptr<dispatch::DispatchWorkItem> skipBlock =
        dispatch::DispatchWorkItem::create([weakPlayer, target = *target] {
            if (const std::shared_ptr<LXPlayer> player = weakPlayer.lock()) {
                player->playSkipTarget(target);
            }
        });
    {
        std::lock_guard guard(mutex_);
        skipBlock_ = skipBlock;
    }
    // Counted from this press: a later press cancels this block first, so the 250 ms starts over
    // with each press.
    dispatch::DispatchQueue::main()->asyncAfter(
        dispatch::DispatchTime::now() + dispatch::DispatchTimeInterval::milliseconds(250), skipBlock);
}

void LXPlayer::playSkipTarget(const LXPlayableItem &target) {
    bool wasPlaying = false;
    {
        std::lock_guard guard(mutex_);
        // Cleared before play or enqueue, so their endSkipFest() finds no target and their
        // withdrawal posts nothing; the target was already announced.
        inSkipFest_ = false;
        phonyPlayingItem_.reset();
        skipBlock_.reset();
        wasPlaying = wasPlayingBeforeSkipFest_;
    }
    try {
        // Resumes as things stood before the run: plays when the engine was playing at the first
        // press, else loads the target for immediate playback without starting it.
        if (wasPlaying) {
            play(target);
        } else {
            enqueue(target, true);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        log().error("Error starting player: %{public}@", error);
        {
            // Ends as the user's stop: nothing held from before the skip plays once the device has switched.
            // The target that will not play was told as playing since the skip.
            SkipTargetWithdrawal withdrawal(*this, target);
            stop();
            withdrawal.replaceWith(std::nullopt);
        }
        // The handler is copied out of the lock before it is called, with playback scope.
        if (const ErrorHandler onError = errorHandler()) {
            onError(error, ErrorScope::playback);
        }
    }
}

void LXPlayer::postNotification(const std::string &name, foundation::Dictionary userInfo) {
    // Being synchronous lets the block capture this and userInfo by reference, since the queue has
    // run it before this returns.
    eventQueue_->sync([&] {
        foundation::NotificationCenter::defaultCenter().post(name, static_cast<const LXPlayer *>(this),
                                                             std::move(userInfo));
    });
}

std::shared_ptr<const LXPlayableItem> LXPlayer::itemOf(const KMRPCMDecoding &decoder) {
    std::shared_ptr<const LXPlayableItem> item = LXAttachedPlayableItem(decoder);
    if (!item) {
        // Logged as a fault because every decoder this player hands out carries an item.
        log().fault("Missing LXPlayableItem associated object for %{public}@", decoder.description());
    }
    return item;
}

void LXPlayer::postItemNotification(const std::string &name, const KMRPCMDecoding &decoder) {
    if (const std::shared_ptr<const LXPlayableItem> item = itemOf(decoder)) {
        postNotification(name, {{LXPlayableItemKey(), itemValue(*item)}});
    }
}

void LXPlayer::audioPlayerDecodingComplete(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &decoder) {
    const std::shared_ptr<LXTrackProviding> provider = trackProvider();
    if (!provider) {
        return;
    }
    // Decoding runs well ahead of what is heard: the item now playing may still be the one before the
    // decoder that completed, and taking it would queue the completed item a second time.
    const std::shared_ptr<const LXPlayableItem> current = LXAttachedPlayableItem(*decoder);
    if (!current) {
        return;
    }
    // A repeat that comes back to an item of an unbroken run of items without audio would bring back only those,
    // never heard, for good: playback ends instead.
    std::vector<LXPlayableItem> withoutAudio;
    // Only a decoder that completed at frame position 0 counts as an item without audio. For
    // example, with items A and B both silent in a repeat, B's decoder carries [A], B completes
    // with [A, B], and when A comes back playback ends.
    if (decoder->framePosition() == 0) {
        if (const auto before =
                decoder->attachment(itemsWithoutAudioKey).asObject<const std::vector<LXPlayableItem>>()) {
            withoutAudio = *before;
        }
        // A decoder with audio leaves the list empty, which ends the run.
        withoutAudio.push_back(*current);
    }
    std::optional<LXPlayableItem> next;
    {
        // A pending skip replaces the queue when it plays, and stepping a shuffle here would lose an item;
        // a skip that comes meanwhile waits until the item has been taken.
        std::lock_guard step(sequenceStepMutex_);
        // Checked under the step lock so that a skip cannot become pending between this check and
        // nextItemAfter.
        if (skipIsPending()) {
            return;
        }
        next = provider->nextItemAfter(*current);
    }
    if (!next) {
        return;
    }
    if (std::find(withoutAudio.begin(), withoutAudio.end(), *next) != withoutAudio.end()) {
        log().info("Playback ends after \"%{public}@\": the items coming back have no audio", displayName(*decoder));
        return;
    }
    std::shared_ptr<KMRPCMDecoding> nextDecoder;
    try {
        nextDecoder = provider->makeDecoder(*next);
    } catch (...) {
        // The handler is taken now and called later on the main queue with nextItem scope; the
        // current item plays on to its end.
        dispatch::DispatchQueue::main()->async([onError = errorHandler(), error = std::current_exception()] {
            if (onError) {
                onError(error, ErrorScope::nextItem);
            }
        });
        return;
    }
    LXAttachPlayableItem(*nextDecoder, *next);
    // Attached only while a run of items without audio continues.
    if (!withoutAudio.empty()) {
        nextDecoder->setAttachment(
            itemsWithoutAudioKey,
            foundation::Value::object(std::make_shared<const std::vector<LXPlayableItem>>(std::move(withoutAudio))));
    }
    // A held decoder waits for the device rate and is played from elsewhere, so it is not enqueued
    // here.
    if (enableSampleRateSwitching() && holdsNextItemForSampleRate(nextDecoder, decoder)) {
        return;
    }
    // A stop or a request made while the next item was being found has canceled the completed decoder: the
    // engine refuses what followed it rather than load it into a stopped or replaced queue.
    foundation::NSErrorPtr error;
    if (!enqueueDecoderAfter(std::move(nextDecoder), decoder, &error)) {
        // No error means the engine refused the decoder because the completed one was canceled,
        // which is not a failure.
        if (error) {
            log().error("Error enqueuing decoder: %{public}@", error);
        } else {
            log().debug("Next item not enqueued: \"%{public}@\" was canceled", displayName(*decoder));
        }
    }
}

void LXPlayer::audioPlayerRenderingStarted(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &decoder) {
    postItemNotification(LXPlayerPlaybackStarted(), *decoder);
}

void LXPlayer::audioPlayerRenderingComplete(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &decoder) {
    postItemNotification(LXPlayerPlaybackComplete(), *decoder);
}

// A decoder without an item posts nothing and leaves nowPlaying_ as it was. A null decoder means
// nothing plays and is posted as a change to none.
void LXPlayer::audioPlayerNowPlayingChanged(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &nowPlaying) {
    std::optional<LXPlayableItem> current;
    if (nowPlaying) {
        const std::shared_ptr<const LXPlayableItem> item = itemOf(*nowPlaying);
        if (!item) {
            return;
        }
        current = *item;
    }
    std::optional<LXPlayableItem> previous;
    {
        std::lock_guard guard(mutex_);
        // Records what the engine last announced; withdrawUnannounced() compares against it.
        previous = std::exchange(nowPlaying_, current);
    }
    postNotification(LXPlayerNowPlayingChanged(),
                     {{LXNowPlayingKey(), itemValue(current)}, {LXPreviouslyPlayingKey(), itemValue(previous)}});
}

void LXPlayer::audioPlayerPlaybackStateChanged(KMRAudioPlayer &, KMRAudioPlayerPlaybackState playbackState) {
    if (playbackState == KMRAudioPlayerPlaybackState::stopped) {
        // The engine's scheduled gain changes are gone once it stops, so the next item's gain is
        // set at once.
        forgetScheduledPreGain(true);
    }
    // Posted directly rather than through postNotification(), with the state as a 64-bit integer.
    eventQueue_->sync([&] {
        foundation::NotificationCenter::defaultCenter().post(
            LXPlayerPlaybackStateChanged(), static_cast<const LXPlayer *>(this),
            foundation::Dictionary{
                {LXPlaybackStateKey(), foundation::Value(static_cast<std::int64_t>(playbackState))}});
    });
}

void LXPlayer::withdrawUnannounced(const KMRPCMDecoding &decoder) {
    const std::shared_ptr<const LXPlayableItem> item = LXAttachedPlayableItem(decoder);
    if (!item) {
        return;
    }
    {
        std::lock_guard guard(mutex_);
        // The engine's own change from the item names it.
        if (nowPlaying_ == *item) {
            return;
        }
    }
    // Another item is answered now, or the item announced is still being heard: that change is the engine's.
    if (nowPlaying()) {
        return;
    }
    // A current decoder that was not canceled is still heard, and its change will come from the
    // engine.
    if (const Decoder announced = KMRAudioPlayer::nowPlaying(); announced && !decoderWasCanceled(announced)) {
        return;
    }
    postNotification(LXPlayerNowPlayingChanged(),
                     {{LXNowPlayingKey(), itemValue(std::nullopt)}, {LXPreviouslyPlayingKey(), itemValue(*item)}});
}

void LXPlayer::audioPlayerDecoderCanceled(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &decoder,
                                          avfaudio::AVAudioFramePosition framesRendered) {
    withdrawUnannounced(*decoder);
    // A decoder canceled before any frame was heard is not reported as skipped.
    if (framesRendered <= 0) {
        return;
    }
    const std::shared_ptr<const LXPlayableItem> item = itemOf(*decoder);
    if (!item) {
        return;
    }
    // For example, 441000 frames at 44100 Hz is 10 s, which is reported as skipped; 882000 frames
    // is 20 s, which is not.
    const double seconds = static_cast<double>(framesRendered) / decoder->processingFormat()->sampleRate();
    if (seconds < 20.0) {
        postNotification(LXPlayerPlaybackSkipped(), {{LXPlayableItemKey(), itemValue(*item)}});
    }
}

LXPlayer::ErrorHandler LXPlayer::errorHandler() const {
    std::lock_guard guard(mutex_);
    return onError_;
}

void LXPlayer::reportError(const foundation::NSErrorPtr &error, ErrorScope scope) const {
    if (const ErrorHandler onError = errorHandler()) {
        onError(std::make_exception_ptr(foundation::NSErrorException(error)), scope);
    }
}

void LXPlayer::audioPlayerDecodingAborted(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &decoder,
                                          const foundation::NSErrorPtr &error,
                                          avfaudio::AVAudioFramePosition framesRendered) {
    withdrawUnannounced(*decoder);
    // A queued item whose decoding failed before a frame of it was heard, while the item before still plays:
    // nothing follows that one now, which plays to its end as when its decoder could not be made.
    const Decoder rendering = KMRAudioPlayer::nowPlaying();
    // For example, while A plays, B's decoding fails with 0 frames rendered: only the next item is
    // affected. A failure in A itself, or with nothing rendering, concerns playback.
    const bool queuedItem = framesRendered <= 0 && rendering && rendering != decoder && !decoderWasCanceled(rendering);
    reportError(error, queuedItem ? ErrorScope::nextItem : ErrorScope::playback);
}

void LXPlayer::audioPlayerEncounteredError(KMRAudioPlayer &, const foundation::NSErrorPtr &error) {
    reportError(error, ErrorScope::playback);
}

std::shared_ptr<avfaudio::AVAudioFormat> LXPlayer::busFormat(const avfaudio::AVAudioFormat &format) const {
    const std::shared_ptr<avfaudio::AVAudioFormat> mixerFormat = mainMixerNode()->outputFormatForBus(0);
    if (!mixerFormat) {
        // With no mixer output format, no bus format can be made.
        return nullptr;
    }
    // Keeps the format's sample layout and channels, taking only the rate from the mixer: 96000 Hz
    // stereo with the mixer at 48000 Hz gives 48000 Hz stereo.
    AudioStreamBasicDescription description = *format.streamDescription();
    description.mSampleRate = mixerFormat->sampleRate();
    return avfaudio::AVAudioFormat::initWithStreamDescription(&description, format.channelLayout());
}

std::shared_ptr<avfaudio::AVAudioFormat>
LXPlayer::busFormatOrLog(const std::shared_ptr<avfaudio::AVAudioFormat> &format) const {
    std::shared_ptr<avfaudio::AVAudioFormat> bus = format ? busFormat(*format) : nullptr;
    if (!bus) {
        log().error("Unable to determine bus format: source node output format = %{public}@, main mixer output "
                    "format = %{public}@",
                    formatDescription(format), formatDescription(mainMixerNode()->outputFormatForBus(0)));
    }
    return bus;
}

void LXPlayer::connectConverterAndEqualizer(const std::shared_ptr<avfaudio::AVAudioEngine> &engine,
                                            const std::shared_ptr<avfaudio::AVAudioFormat> &bus) {
    const std::shared_ptr<avfaudio::AVAudioMixerNode> mixer = engine->mainMixerNode();
    // Disconnected first so the converter ends up feeding exactly one node after the connections
    // below.
    engine->disconnectNodeOutput(converter_);
    if (equalizer_) {
        engine->disconnectNodeOutput(equalizer_);
        engine->connect(equalizer_, mixer, bus);
        engine->connect(converter_, equalizer_, bus);
    } else {
        engine->connect(converter_, mixer, bus);
    }
}

void LXPlayer::insertConverterAndEqualizer(const std::shared_ptr<avfaudio::AVAudioEngine> &engine) {
    // An equalizer with no bands.
    equalizer_ = avfaudio::AVAudioUnitEQ::initWithNumberOfBands(0);
    const AudioComponentDescription description{kAudioUnitType_FormatConverter, kAudioUnitSubType_AUConverter,
                                                kAudioUnitManufacturer_Apple, 0, 0};
    // converter_ is read right after this call, so only a completion that has run by then puts the
    // converter into the graph.
    avfaudio::AVAudioUnit::instantiateWithComponentDescription(
        description, 0, [this](std::shared_ptr<avfaudio::AVAudioUnit> unit, const foundation::NSErrorPtr &error) {
            if (unit) {
                converter_ = std::move(unit);
            } else {
                log().error("Unable to instantiate AVAudioUnit(kAudioUnitType_FormatConverter, "
                            "kAudioUnitSubType_AUConverter, kAudioUnitManufacturer_Apple): %{public}@",
                            error);
            }
        });
    // Without a converter the graph stays as the engine built it, with the source node feeding the
    // mixer.
    if (!converter_) {
        return;
    }
    const std::shared_ptr<avfaudio::AVAudioFormat> sourceFormat = sourceNode()->outputFormatForBus(0);
    const std::shared_ptr<avfaudio::AVAudioFormat> bus = busFormatOrLog(sourceFormat);
    if (!bus) {
        return;
    }
    // Removes the source node's direct link to the mixer before the converter takes its place.
    engine->disconnectNodeInput(engine->mainMixerNode());
    engine->attachNode(converter_);
    if (equalizer_) {
        engine->attachNode(equalizer_);
    }
    connectConverterAndEqualizer(engine, bus);
    // The source keeps its own format up to the converter, which converts to the bus rate.
    engine->connect(sourceNode(), converter_, sourceFormat);
    engine->prepare();
    logProcessingGraphDescription(log(), oslog::Level::debug);
}

std::shared_ptr<avfaudio::AVAudioNode>
LXPlayer::audioPlayerReconfigureProcessingGraph(KMRAudioPlayer &,
                                                const std::shared_ptr<avfaudio::AVAudioEngine> &engine,
                                                const std::shared_ptr<avfaudio::AVAudioFormat> &format) {
    if (!converter_) {
        // With no converter, the source node feeds the mixer directly.
        return engine->mainMixerNode();
    }
    // When no bus format can be made, the old connections stay, but the converter is still
    // returned as the node that the source node feeds.
    if (const std::shared_ptr<avfaudio::AVAudioFormat> bus = busFormatOrLog(format)) {
        connectConverterAndEqualizer(engine, bus);
    }
    return converter_;
}

void LXPlayer::audioPlayerAudioEngineConfigurationChange(KMRAudioPlayer &, const foundation::Dictionary &) {
    // The engine stopped for the change.
    forgetScheduledPreGain(false);
    // Without a converter nothing of this player's is in the graph to reconnect.
    if (converter_) {
        modifyProcessingGraph([this](const std::shared_ptr<avfaudio::AVAudioEngine> &engine) {
            if (const std::shared_ptr<avfaudio::AVAudioFormat> bus =
                    busFormatOrLog(sourceNode()->outputFormatForBus(0))) {
                connectConverterAndEqualizer(engine, bus);
                engine->prepare();
                logProcessingGraphDescription(log(), oslog::Level::debug);
            }
        });
    }
    // Runs after the reconnection, so anything it plays goes through the rebuilt graph.
    outputDeviceReconfigured();
}
