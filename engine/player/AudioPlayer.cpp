/*
 * Builds and tears down the player's core. It allocates an audio ring buffer and two event ring
 * buffers, starts a decoding thread and an event thread, and sets up the AVAudioEngine with a
 * source node whose render block pulls audio from the player. Decoders wait in queuedDecoders_
 * under queueLock_ and are tracked as active states under activeDecodersLock_. Cancelling sets a
 * flag on each active state, bumps discontinuities_ and signals the decoding semaphore to wake
 * that thread. Changes to playback state and now-playing reach the delegate one at a time under
 * their own locks, so the last message told matches the player.
 */
#include "engine/player/AudioPlayer.h"

#include "engine/decoding/KMRFormatDescriptions.h"
#include "engine/player/AudioPlayerDecoderState.h"
#include "engine/player/AudioPlayerInternal.h"
#include "engine/player/host_time.h"
#include "platform/foundation/Assertion.h"
#include "platform/foundation/StringFormat.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace kmr {

namespace {

// Marks cancellation on the decoder itself, so the mark can still be read after its state has left
// activeDecoders_.
const KMRAttachmentKey canceledKey(KMR_AUDIO_ENGINE_IDENTIFIER("AudioPlayer.Canceled"));

constexpr std::size_t kDecodingEventsBytes = 2048;
constexpr std::size_t kRenderingEventsBytes = 4096;

} // namespace

void NameCurrentThread(const char *name) noexcept {
    // The name is cut to 15 characters. The zero-filled array keeps it terminated even when
    // strncpy fills all 15.
    char truncated[16] = {};
    std::strncpy(truncated, name, sizeof truncated - 1);
    pthread_setname_np(pthread_self(), truncated);
}

std::string FormatDescription(const avfaudio::AVAudioFormat *format) {
    if (format == nullptr)
        return "(null)";
    const auto layout = format->channelLayout();
    // A format without a channel layout passes null, and a null description takes the "[no channel
    // layout]" branch.
    const std::optional<std::string> layoutText = KMRChannelLayoutDescription(layout ? layout->layout() : nullptr);
    const std::optional<std::string> streamText = KMRStreamDescriptionDescription(format->streamDescription());
    if (!layoutText)
        return foundation::stringWithFormat("<AVAudioFormat %p: %@ [no channel layout]>", format, streamText);
    return foundation::stringWithFormat("<AVAudioFormat %p: %@ [%@]>", format, streamText, layoutText);
}

foundation::NSErrorPtr InternalError() {
    return foundation::NSError::make(KMRAudioPlayerErrorDomain,
                                     static_cast<std::int64_t>(KMRAudioPlayerErrorCode::internalError));
}

void MarkCanceled(KMRPCMDecoding &decoder) {
    decoder.setAttachment(canceledKey, true);
}

bool IsMarkedCanceled(const KMRPCMDecoding &decoder) {
    // A decoder that was never marked has no attachment, which reads as false.
    return decoder.attachment(canceledKey).asBool().value_or(false);
}

AudioPlayer::AudioPlayer() {
    decodingSemaphore_ = dispatch::DispatchSemaphore::create(0);
    eventSemaphore_ = dispatch::DispatchSemaphore::create(0);

    // One fixed 44.1 kHz stereo format sizes the ring buffer and connects the source node below.
    const auto format = avfaudio::AVAudioFormat::initStandardFormatWithSampleRate(44100, 2);
    if (!format) {
        PlayerLog().error("Unable to create AVAudioFormat for 44.1 kHz stereo");
        throw std::runtime_error("Unable to create AVAudioFormat");
    }

    // No thread is running yet, so each allocation failure can simply throw.
    if (!audioRingBuffer_.allocate(*format->streamDescription(), kAudioRingFrames)) {
        PlayerLog().error("Unable to create audio ring buffer: spsc::AudioRingBuffer::allocate failed with format "
                          "%{public}@ and capacity %zu",
                          KMRStreamDescriptionDescription(format->streamDescription()), kAudioRingFrames);
        throw std::runtime_error("spsc::AudioRingBuffer::allocate failed");
    }
    if (!decodingEvents_.allocate(kDecodingEventsBytes)) {
        PlayerLog().error("Unable to create decoding event ring buffer: kmr::RingBuffer::allocate failed with "
                          "capacity %zu",
                          kDecodingEventsBytes);
        throw std::runtime_error("spsc::RingBuffer::allocate failed");
    }
    if (!renderingEvents_.allocate(kRenderingEventsBytes)) {
        PlayerLog().error("Unable to create rendering event ring buffer: kmr::RingBuffer::allocate failed with "
                          "capacity %zu",
                          kRenderingEventsBytes);
        throw std::runtime_error("spsc::RingBuffer::allocate failed");
    }

    eventQueue_ = dispatch::DispatchQueue::create("AudioPlayer.Events", dispatch::DispatchQoS::userInitiated);
    // The timebase is read once, here rather than on the render thread's first use of it.
    host_time::from_nanoseconds(0);

    try {
        // The decoding thread starts first. If the event thread then fails to start, only the
        // decoding thread needs stopping, because stopThread skips a thread that is not joinable.
        decodingThread_ = std::jthread([this](std::stop_token stopToken) { processDecoders(std::move(stopToken)); });
        eventThread_ =
            std::jthread([this](std::stop_token stopToken) { sequenceAndProcessEvents(std::move(stopToken)); });
    } catch (const std::system_error &error) {
        PlayerLog().error("Unable to create thread: %{public}s", error.what());
        stopThread(decodingThread_, decodingSemaphore_, "Unable to join decoding thread: %{public}s");
        throw;
    }

    // Both threads run from here on, so any failure below stops both of them before the exception
    // goes on.
    try {
        engine_ = avfaudio::AVAudioEngine::init();
        sourceNode_ = avfaudio::AVAudioSourceNode::initWithRenderBlock(
            [this](bool *isSilence, const AudioTimeStamp *timeStamp, avfaudio::AVAudioFrameCount frameCount,
                   AudioBufferList *outputData) { return render(*isSilence, *timeStamp, frameCount, outputData); });
        if (!sourceNode_)
            throw std::runtime_error("Unable to create AVAudioSourceNode instance");
        engine_->attachNode(sourceNode_);
        engine_->connect(sourceNode_, engine_->mainMixerNode(), format);
        engine_->prepare();

        configurationChangeObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
            avfaudio::AVAudioEngineConfigurationChangeNotification, engine_.get(),
            [this](const foundation::Notification &notification) {
                handleAudioEngineConfigurationChange(notification.object, notification.userInfo);
            });
        overloadObserver_ = ::coreaudio::AudioDeviceRegistry::shared().addObserver(
            [this](const ::coreaudio::DeviceNotification &notification) {
                // Only overload notifications are handled here. Other device changes are ignored.
                if (notification.change == ::coreaudio::DeviceChange::overload)
                    handleOutputDeviceOverload(notification.device);
            });
    } catch (...) {
        // Dropped first so that no configuration change calls into a player that is being unwound.
        configurationChangeObserver_.reset();
        stopThread(decodingThread_, decodingSemaphore_, "Unable to join decoding thread: %{public}s");
        stopThread(eventThread_, eventSemaphore_, "Unable to join event processing thread: %{public}s");
        throw;
    }
}

// Teardown order matters. Observers go first so no callback lands mid-teardown. The engine stops
// so render stops pulling, decoders are cancelled so the threads can finish, and the threads are
// joined before the decoder states they use are cleared.
AudioPlayer::~AudioPlayer() {
    ::coreaudio::AudioDeviceRegistry::shared().removeObserver(overloadObserver_);
    configurationChangeObserver_.reset();
    {
        std::lock_guard lock(engineLock_);
        engine_->stop();
        // Both bits are cleared together, so playbackState never sees isPlaying without
        // engineIsRunning.
        flags_.fetch_and(~std::uint32_t(Flags::engineIsRunning | Flags::isPlaying), std::memory_order_acq_rel);
    }
    clearQueueAndCancelActiveDecoders();
    stopThread(decodingThread_, decodingSemaphore_, "Unable to join decoding thread: %{public}s");
    stopThread(eventThread_, eventSemaphore_, "Unable to join event processing thread: %{public}s");
    activeDecoders_.clear();
    PlayerLog().debug("<AudioPlayer: %p> destroyed", this);
}

void AudioPlayer::stopThread(std::jthread &thread, const std::shared_ptr<dispatch::DispatchSemaphore> &semaphore,
                             const char *failureMessage) {
    // A thread that never started, or was already joined or detached, is skipped.
    if (!thread.joinable())
        return;
    // The thread may be sleeping on its semaphore for up to half a second.
    std::stop_callback wake(thread.get_stop_token(), [&semaphore] { semaphore->signal(); });
    // The stop callback is registered before the request, so the request itself runs it and wakes
    // the thread's semaphore.
    thread.request_stop();
    try {
        // join throws system_error when it cannot join, for instance when called from that same
        // thread. The thread is then detached, so the jthread's destructor does not terminate the
        // program.
        thread.join();
    } catch (const std::system_error &error) {
        PlayerLog().error(failureMessage, error.what());
        // It can no longer be waited for.
        thread.detach();
    }
}

void AudioPlayer::setOwner(std::weak_ptr<KMRAudioPlayer> owner) {
    std::lock_guard lock(ownerMutex_);
    owner_ = std::move(owner);
}

std::shared_ptr<KMRAudioPlayer> AudioPlayer::owner() const {
    std::lock_guard lock(ownerMutex_);
    // Null once the owner is gone.
    return owner_.lock();
}

// A change made by the caller and one made by the event thread (a decoding failure that left nothing to
// play) each tell of themselves after the engine lock is released: sent as they were made, the two
// messages could arrive in the other order, and the delegate would hear last that the player plays when it
// has stopped. Told one at a time, each as the player is when it is told, the last one told is the state.
void AudioPlayer::tellPlaybackState() {
    // Serialises tellers, so reading the state, comparing it with the last one told, and notifying
    // happen as one step per caller.
    std::lock_guard tell(playbackStateTellLock_);
    KMRAudioPlayerPlaybackState state;
    {
        std::lock_guard lock(engineLock_);
        state = playbackState();
    }
    // A state equal to the one last told is not told again, so repeated calls stay silent.
    if (state == toldPlaybackState_.load(std::memory_order_acquire))
        return;
    toldPlaybackState_.store(state, std::memory_order_release);
    notifyDelegate(KMRAudioPlayerDelegate::PlaybackStateChanged,
                   [state](KMRAudioPlayerDelegate &delegate, KMRAudioPlayer &player) {
                       delegate.audioPlayerPlaybackStateChanged(player, state);
                   });
    // Items without audio waited for the delegate to hear that the player plays.
    if (state == KMRAudioPlayerPlaybackState::playing)
        eventSemaphore_->signal();
}

bool AudioPlayer::isOwnThread() const noexcept {
    // True on the decoding thread, on the event thread, or while running on the events queue.
    const auto self = std::this_thread::get_id();
    return self == decodingThread_.get_id() || self == eventThread_.get_id() ||
           dispatch::currentThreadHolds(*eventQueue_);
}

// MARK: The queue

bool AudioPlayer::enqueueDecoder(Decoder decoder, bool forImmediatePlayback, foundation::NSErrorPtr *error) {
    // The decoder is opened outside the locks, and an already open one is not opened again. A
    // failed open leaves the queue untouched.
    if (!decoder->isOpen() && !decoder->open(error))
        return false;
    // Decoders swapped out here are released when dropped goes out of scope, after the locks are
    // gone.
    std::deque<Decoder> dropped;
    {
        // Both locks, as a stop takes them: a completion's enqueue of what followed the decoders an immediate
        // enqueue cancels either comes first and is cleared, or finds them canceled (enqueueDecoderAfter).
        std::scoped_lock lock(queueLock_, activeDecodersLock_);
        // Immediate playback discards everything still waiting in the queue.
        if (forImmediatePlayback)
            dropped.swap(queuedDecoders_);
        if (!pushDecoderLocked(decoder, error))
            return false;
        if (forImmediatePlayback) {
            // Counts a break in the audio, even when no decoder was active to cancel.
            discontinuities_.fetch_add(1, std::memory_order_acq_rel);
            cancelActiveDecodersLocked();
            // Silent until the new decoder's audio is there; a start already scheduled was for other audio.
            std::uint32_t flags = flags_.load(std::memory_order_acquire);
            // One atomic step sets isMuted and clears readyToStart and startTold. The loop retries
            // when another thread changes flags_ in between.
            while (!flags_.compare_exchange_weak(
                flags, (flags | Flags::isMuted) & ~(Flags::readyToStart | Flags::startTold), std::memory_order_acq_rel))
                ;
        }
    }
    PlayerLog().info("Enqueued %{public}@", decoder);
    decodingSemaphore_->signal();
    return true;
}

bool AudioPlayer::enqueueDecoderAfter(Decoder decoder, const Decoder &completed, foundation::NSErrorPtr *error) {
    if (!decoder->isOpen() && !decoder->open(error))
        return false;
    {
        std::scoped_lock lock(queueLock_, activeDecodersLock_);
        // If the completed decoder was cancelled, what follows it is dropped: false with no error
        // set.
        if (decoderWasCanceledLocked(*completed)) {
            PlayerLog().debug("Not enqueuing %{public}@: %{public}@ was canceled", decoder, completed);
            return false;
        }
        if (!pushDecoderLocked(decoder, error))
            return false;
    }
    PlayerLog().info("Enqueued %{public}@", decoder);
    decodingSemaphore_->signal();
    return true;
}

bool AudioPlayer::pushDecoderLocked(const Decoder &decoder, foundation::NSErrorPtr *error) {
    try {
        queuedDecoders_.push_back(decoder);
        // Counts every push ever made. The emptiness checks below hand it back so callers can see
        // whether something was enqueued between two checks.
        decodersEnqueued_.fetch_add(1, std::memory_order_acq_rel);
    } catch (const std::exception &exception) {
        PlayerLog().error("Error pushing %{public}@ to queuedDecoders_: %{public}s", decoder, exception.what());
        if (error)
            *error = foundation::NSError::make(foundation::NSPOSIXErrorDomain, ENOMEM);
        return false;
    }
    return true;
}

bool AudioPlayer::decoderWasCanceled(const Decoder &decoder) const {
    std::lock_guard lock(activeDecodersLock_);
    return decoderWasCanceledLocked(*decoder);
}

// Matches states by the decoder's address. A decoder that is no longer active is judged by its
// attachment mark.
bool AudioPlayer::decoderWasCanceledLocked(const KMRPCMDecoding &decoder) const {
    const auto found = std::find_if(activeDecoders_.begin(), activeDecoders_.end(),
                                    [&](const auto &state) { return state->decoder.get() == &decoder; });
    if (found == activeDecoders_.end())
        return IsMarkedCanceled(decoder);
    // A requested cancel already counts as cancelled, before the decoding thread acts on it.
    return (*found)->isSet(DecoderState::cancelRequested | DecoderState::isCanceled);
}

void AudioPlayer::cancelActiveDecoders() {
    bool marked;
    {
        std::lock_guard lock(activeDecodersLock_);
        marked = cancelActiveDecodersLocked();
    }
    // Signalled after the lock is released, and only when some decoder was newly asked to cancel.
    if (marked)
        decodingSemaphore_->signal();
}

bool AudioPlayer::cancelActiveDecodersLocked() {
    bool marked = false;
    for (const auto &state : activeDecoders_) {
        // Fully cancelled states are left alone. A state with a cancel already requested is asked
        // again and still sets marked.
        if (!state->isSet(DecoderState::isCanceled)) {
            state->flags.fetch_or(DecoderState::cancelRequested, std::memory_order_acq_rel);
            marked = true;
        }
    }
    // One discontinuity per call that marked anything, not one per decoder.
    if (marked)
        discontinuities_.fetch_add(1, std::memory_order_acq_rel);
    return marked;
}

void AudioPlayer::clearQueue() {
    // Only the queue is cleared. Active decoders play on.
    std::deque<Decoder> dropped;
    {
        std::lock_guard lock(queueLock_);
        dropped.swap(queuedDecoders_);
    }
}

void AudioPlayer::clearQueueAndCancelActiveDecoders() {
    std::deque<Decoder> dropped;
    bool marked;
    {
        std::scoped_lock lock(queueLock_, activeDecodersLock_);
        dropped.swap(queuedDecoders_);
        marked = cancelActiveDecodersLocked();
    }
    if (marked)
        decodingSemaphore_->signal();
}

bool AudioPlayer::queueIsEmpty() const {
    std::lock_guard lock(queueLock_);
    return queuedDecoders_.empty();
}

// Read under activeDecodersLock_ by its callers here. A state whose cancel is only requested still
// counts as active.
std::shared_ptr<AudioPlayer::DecoderState> AudioPlayer::firstActiveDecoderState() const {
    const auto found = std::find_if(activeDecoders_.begin(), activeDecoders_.end(),
                                    [](const auto &state) { return !state->isSet(DecoderState::isCanceled); });
    return found != activeDecoders_.end() ? *found : nullptr;
}

// Null when no active state has that sequence number.
std::shared_ptr<AudioPlayer::DecoderState> AudioPlayer::decoderStateWithSequenceNumber(std::uint64_t number) const {
    const auto found = std::find_if(activeDecoders_.begin(), activeDecoders_.end(),
                                    [number](const auto &state) { return state->sequenceNumber == number; });
    return found != activeDecoders_.end() ? *found : nullptr;
}

bool AudioPlayer::queueAndDecoderStatesAreEmpty(std::uint64_t &enqueued) {
    std::scoped_lock lock(queueLock_, activeDecodersLock_);
    // Read under the same locks as the emptiness check, so the count and the answer belong
    // together.
    enqueued = decodersEnqueued_.load(std::memory_order_acquire);
    return queuedDecoders_.empty() && activeDecoders_.empty();
}

bool AudioPlayer::nothingIsLeftToHear(std::uint64_t &enqueued) {
    std::scoped_lock lock(queueLock_, activeDecodersLock_);
    enqueued = decodersEnqueued_.load(std::memory_order_acquire);
    // Also waits until no completion is left for the delegate to hear.
    return queuedDecoders_.empty() && activeDecoders_.empty() &&
           completionsToHear_.load(std::memory_order_acquire) == 0;
}

AudioPlayer::Decoder AudioPlayer::currentDecoder() const {
    std::lock_guard lock(activeDecodersLock_);
    const auto state = firstActiveDecoderState();
    return state ? state->decoder : nullptr;
}

bool AudioPlayer::isReady() const {
    std::lock_guard lock(activeDecodersLock_);
    return firstActiveDecoderState() != nullptr;
}

AudioPlayer::Decoder AudioPlayer::nowPlaying() const {
    std::lock_guard lock(nowPlayingLock_);
    return nowPlaying_;
}

// The start of a decoder, heard on the events queue, can meet the report of its cancellation on the event
// thread: checked and changed under one lock that the cancellation's change of what plays also takes, after
// it marked the decoder, the start either comes first or sees the mark, and the delegate hears the changes
// in the order they were made.
void AudioPlayer::setNowPlaying(const Decoder &nowPlaying) {
    std::lock_guard change(nowPlayingChangeLock_);
    // A decoder marked cancelled never becomes now playing. Null is always accepted.
    if (nowPlaying && IsMarkedCanceled(*nowPlaying))
        return;
    Decoder previous;
    {
        std::lock_guard lock(nowPlayingLock_);
        // An unchanged decoder sends no notification.
        if (nowPlaying_ == nowPlaying)
            return;
        // The old decoder is held in previous, so its last reference is dropped only at the end of
        // the function, outside nowPlayingLock_.
        previous = std::exchange(nowPlaying_, nowPlaying);
    }
    PlayerLog().debug("Now playing changed to %{public}@", nowPlaying);
    notifyDelegate(KMRAudioPlayerDelegate::NowPlayingChanged,
                   [&](KMRAudioPlayerDelegate &delegate, KMRAudioPlayer &player) {
                       delegate.audioPlayerNowPlayingChanged(player, nowPlaying);
                   });
}

bool AudioPlayer::engineIsRunning() const {
    return engine_->isRunning();
}

KMRAudioPlayerPlaybackState AudioPlayer::playbackState() const {
    // The two flag bits are cast straight to the playback state. isPlaying without engineIsRunning
    // is asserted never to happen.
    const std::uint32_t state = loadFlags() & (Flags::engineIsRunning | Flags::isPlaying);
    NSAssert(state != Flags::isPlaying, "!bits::is_set_without(state, Flags::isPlaying, Flags::engineIsRunning)");
    return static_cast<KMRAudioPlayerPlaybackState>(state);
}

} // namespace kmr
