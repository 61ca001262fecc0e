/*
 * Provides a front object that owns a kmr::AudioPlayer and forwards queue, transport, state,
 * position, seeking, output and graph calls to it. Instances come from init: the constructor
 * builds the inner player, turning any std::exception into CreationFailed, which init reports as
 * nullptr. Only then does adopt give the inner player a weak reference to this wrapper, which
 * requires the shared_ptr to exist first. The URL entry points build a decoder and hand it to the
 * decoder entry points. The delegate is held weakly behind a mutex, and the destructor moves the
 * inner player off one of its own threads before it is destroyed.
 */
#include "engine/player/KMRAudioPlayer.h"

#include "engine/KMRErrorDescriptions.h"
#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/player/AudioPlayer.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Assertion.h"

namespace {

// Registers the descriptions for error codes 0 and 1 of the player's domain during static
// initialization. The comma operator yields true so the call can initialize a variable.
[[maybe_unused]] const bool errorDescriptionsInstalled =
    (kmr::installErrorDescriptions(KMRAudioPlayerErrorDomain,
                                   {
                                       {0, "An internal audio player error occurred.", "Internal player error"},
                                       {1, "The format is invalid, unknown, or unsupported.", "Unsupported format"},
                                   }),
     true);

} // namespace

// Failure to build the inner player is logged with the exception's text and rethrown as
// CreationFailed, so callers see a single exception type.
KMRAudioPlayer::KMRAudioPlayer() {
    try {
        _player = std::make_unique<kmr::AudioPlayer>();
    } catch (const std::exception &exception) {
        kmr::log::audioPlayer().error("Unable to create std::unique_ptr<AudioPlayer>: %{public}s", exception.what());
        throw CreationFailed{};
    }
}

// Only CreationFailed is turned into nullptr; any other exception thrown while constructing
// propagates to the caller.
std::shared_ptr<KMRAudioPlayer> KMRAudioPlayer::init() {
    std::shared_ptr<KMRAudioPlayer> player;
    try {
        player.reset(new KMRAudioPlayer);
    } catch (const CreationFailed &) {
        return nullptr;
    }
    // adopt must run after the shared_ptr owns the object, because weak_from_this is empty before
    // that.
    player->adopt();
    return player;
}

void KMRAudioPlayer::adopt() {
    // A weak reference lets the inner player reach its owner without keeping it alive.
    _player->setOwner(weak_from_this());
}

// When this runs on one of the player's threads, the inner player is moved into an empty block on
// the global queue and destroyed there when the block is released. Otherwise it is destroyed here
// along with the member.
KMRAudioPlayer::~KMRAudioPlayer() {
    // A thread of the player cannot wait for itself to end.
    if (_player && _player->isOwnThread())
        dispatch::DispatchQueue::global()->async([player = std::move(_player)] {});
}

// MARK: The queue

bool KMRAudioPlayer::playURL(const foundation::URL &url, foundation::NSErrorPtr *error) {
    // If the decoder cannot be created, the error is left in error and the queue is not touched,
    // because && short-circuits.
    const auto decoder = KMRAudioDecoder::initWithURL(url, error);
    return decoder && playDecoder(decoder, error);
}

bool KMRAudioPlayer::playDecoder(Decoder decoder, foundation::NSErrorPtr *error) {
    NSParameterAssert(decoder != nullptr);
    return _player->playDecoder(std::move(decoder), error);
}

bool KMRAudioPlayer::enqueueURL(const foundation::URL &url, foundation::NSErrorPtr *error) {
    // The overloads without a flag pass forImmediatePlayback as false.
    return enqueueURL(url, false, error);
}

bool KMRAudioPlayer::enqueueURL(const foundation::URL &url, bool forImmediatePlayback, foundation::NSErrorPtr *error) {
    const auto decoder = KMRAudioDecoder::initWithURL(url, error);
    return decoder && enqueueDecoder(decoder, forImmediatePlayback, error);
}

bool KMRAudioPlayer::enqueueDecoder(Decoder decoder, foundation::NSErrorPtr *error) {
    return enqueueDecoder(std::move(decoder), false, error);
}

bool KMRAudioPlayer::enqueueDecoder(Decoder decoder, bool forImmediatePlayback, foundation::NSErrorPtr *error) {
    NSParameterAssert(decoder != nullptr);
    return _player->enqueueDecoder(std::move(decoder), forImmediatePlayback, error);
}

bool KMRAudioPlayer::enqueueDecoderAfter(Decoder decoder, const Decoder &completed, foundation::NSErrorPtr *error) {
    // Both the new decoder and the completed one must be non-null.
    NSParameterAssert(decoder != nullptr && completed != nullptr);
    return _player->enqueueDecoderAfter(std::move(decoder), completed, error);
}

bool KMRAudioPlayer::decoderWasCanceled(const Decoder &decoder) const {
    NSParameterAssert(decoder != nullptr);
    return _player->decoderWasCanceled(decoder);
}

bool KMRAudioPlayer::formatWillBeGaplessIfEnqueued(const std::shared_ptr<avfaudio::AVAudioFormat> &format) const {
    NSParameterAssert(format != nullptr);
    // The assertion guards the dereference; the inner player takes the format by reference.
    return _player->formatWillBeGaplessIfEnqueued(*format);
}

void KMRAudioPlayer::clearQueue() {
    _player->clearQueue();
}

bool KMRAudioPlayer::queueIsEmpty() const {
    return _player->queueIsEmpty();
}

// MARK: Transport

bool KMRAudioPlayer::playReturningError(foundation::NSErrorPtr *error) {
    return _player->play(error);
}

bool KMRAudioPlayer::pause() {
    return _player->pause();
}

bool KMRAudioPlayer::resume() {
    return _player->resume();
}

void KMRAudioPlayer::stop() {
    _player->stop();
}

bool KMRAudioPlayer::stopAtEndOfAudio() {
    return _player->stopAtEndOfAudio();
}

bool KMRAudioPlayer::togglePlayPauseReturningError(foundation::NSErrorPtr *error) {
    return _player->togglePlayPause(error);
}

bool KMRAudioPlayer::playLoadedReturningError(foundation::NSErrorPtr *error) {
    return _player->playLoaded(error);
}

bool KMRAudioPlayer::togglePlayPauseLoadedReturningError(foundation::NSErrorPtr *error) {
    return _player->togglePlayPauseLoaded(error);
}

void KMRAudioPlayer::reset() {
    _player->reset();
}

// MARK: State

bool KMRAudioPlayer::engineIsRunning() const {
    return _player->engineIsRunning();
}

KMRAudioPlayerPlaybackState KMRAudioPlayer::playbackState() const {
    return _player->playbackState();
}

bool KMRAudioPlayer::isPlaying() const {
    // The flags are read once, so both bits come from the same snapshot: playing means the engine
    // is running and the playing flag is set.
    const std::uint32_t both = kmr::AudioPlayer::Flags::engineIsRunning | kmr::AudioPlayer::Flags::isPlaying;
    return (_player->loadFlags() & both) == both;
}

bool KMRAudioPlayer::isPaused() const {
    const std::uint32_t both = kmr::AudioPlayer::Flags::engineIsRunning | kmr::AudioPlayer::Flags::isPlaying;
    // Paused means the engine is running with the playing flag clear.
    return (_player->loadFlags() & both) == kmr::AudioPlayer::Flags::engineIsRunning;
}

bool KMRAudioPlayer::isStopped() const {
    // Stopped depends only on the engine flag, whatever the playing flag says.
    return (_player->loadFlags() & kmr::AudioPlayer::Flags::engineIsRunning) == 0;
}

bool KMRAudioPlayer::isReady() const {
    return _player->isReady();
}

KMRAudioPlayer::Decoder KMRAudioPlayer::currentDecoder() const {
    return _player->currentDecoder();
}

KMRAudioPlayer::Decoder KMRAudioPlayer::nowPlaying() const {
    return _player->nowPlaying();
}

// MARK: Position and time

KMRPlaybackPosition KMRAudioPlayer::playbackPosition() const {
    return _player->playbackPosition();
}

KMRPlaybackTime KMRAudioPlayer::playbackTime() const {
    return _player->playbackTime();
}

bool KMRAudioPlayer::getPlaybackPosition(KMRPlaybackPosition *playbackPosition, KMRPlaybackTime *playbackTime) const {
    return _player->getPlaybackPositionAndTime(playbackPosition, playbackTime);
}

bool KMRAudioPlayer::supportsSeeking() const {
    return _player->supportsSeeking();
}

std::optional<avfaudio::AVAudioFramePosition> KMRAudioPlayer::framePosition() const {
    // framePosition and frameLength each take a fresh snapshot, so calling both may reflect two
    // different moments.
    return playbackPosition().current();
}

std::optional<avfaudio::AVAudioFramePosition> KMRAudioPlayer::frameLength() const {
    return playbackPosition().total();
}

std::optional<KMRPlaybackPosition> KMRAudioPlayer::position() const {
    const KMRPlaybackPosition position = playbackPosition();
    // Yields nothing unless the position is at least partially valid.
    return position.isPartiallyValid() ? std::optional(position) : std::nullopt;
}

std::optional<double> KMRAudioPlayer::currentTime() const {
    return playbackTime().current();
}

std::optional<double> KMRAudioPlayer::totalTime() const {
    return playbackTime().total();
}

std::optional<KMRPlaybackTime> KMRAudioPlayer::time() const {
    const KMRPlaybackTime time = playbackTime();
    return time.isPartiallyValid() ? std::optional(time) : std::nullopt;
}

std::optional<std::pair<KMRPlaybackPosition, KMRPlaybackTime>> KMRAudioPlayer::positionAndTime() const {
    KMRPlaybackPosition position;
    KMRPlaybackTime time;
    // Position and time are fetched in one call, and nothing is returned when that call fails.
    if (!getPlaybackPosition(&position, &time))
        return std::nullopt;
    return std::pair(position, time);
}

// MARK: Seeking

bool KMRAudioPlayer::seekForward(double secondsToSkip) {
    return _player->seekInTime(secondsToSkip);
}

bool KMRAudioPlayer::seekBackward(double secondsToSkip) {
    // The amount is negated, so a negative argument seeks forward.
    return _player->seekInTime(-secondsToSkip);
}

bool KMRAudioPlayer::seekToTime(double timeInSeconds) {
    return _player->seekToTime(timeInSeconds);
}

bool KMRAudioPlayer::seekToPosition(double position) {
    return _player->seekToPosition(position);
}

bool KMRAudioPlayer::seekToFrame(avfaudio::AVAudioFramePosition frame) {
    return _player->seekToFrame(frame);
}

// MARK: Output

float KMRAudioPlayer::volume() const {
    // The single-volume forms act on channel 0.
    return volumeForChannel(0);
}

bool KMRAudioPlayer::setVolume(float volume, foundation::NSErrorPtr *error) {
    return setVolume(volume, 0, error);
}

float KMRAudioPlayer::volumeForChannel(UInt32 channel) const {
    return _player->volumeForChannel(channel);
}

bool KMRAudioPlayer::setVolume(float volume, UInt32 channel, foundation::NSErrorPtr *error) {
    return _player->setVolumeForChannel(volume, channel, error);
}

AudioObjectID KMRAudioPlayer::outputDeviceID() const {
    return _player->outputDeviceID();
}

bool KMRAudioPlayer::setOutputDeviceID(AudioObjectID outputDeviceID, foundation::NSErrorPtr *error) {
    return _player->setOutputDeviceID(outputDeviceID, error);
}

// MARK: The graph

std::shared_ptr<avfaudio::AVAudioSourceNode> KMRAudioPlayer::sourceNode() const {
    return _player->sourceNode();
}

std::shared_ptr<avfaudio::AVAudioMixerNode> KMRAudioPlayer::mainMixerNode() const {
    return _player->mainMixerNode();
}

std::shared_ptr<avfaudio::AVAudioOutputNode> KMRAudioPlayer::outputNode() const {
    return _player->outputNode();
}

void KMRAudioPlayer::modifyProcessingGraph(const GraphBlock &block) {
    NSParameterAssert(block != nullptr);
    _player->modifyProcessingGraph(block);
}

void KMRAudioPlayer::logProcessingGraphDescription(const oslog::Logger &log, oslog::Level type) const {
    _player->logProcessingGraphDescription(log, type);
}

std::shared_ptr<KMRAudioPlayerDelegate> KMRAudioPlayer::delegate() const {
    // The mutex guards the weak pointer itself; lock() returns null once the delegate has been
    // destroyed.
    std::lock_guard lock(delegateMutex_);
    return _delegate.lock();
}

void KMRAudioPlayer::setDelegate(const std::shared_ptr<KMRAudioPlayerDelegate> &delegate) {
    std::lock_guard lock(delegateMutex_);
    // Only a weak reference is stored, so the player never keeps its delegate alive.
    _delegate = delegate;
}
