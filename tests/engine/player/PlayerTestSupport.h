#pragma once

#include "engine/player/KMRAudioPlayer.h"
#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "platform/coreaudio/VirtualOutputDevice.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/log/Logger.h"
#include "platform/os/MachTime.h"
#include "tests/engine/player/AudioPlayerProbe.h"
#include "tests/engine/player/TestDecoder.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace player_tests {

using namespace std::chrono_literals;
using Decoder = std::shared_ptr<KMRPCMDecoding>;
using Channels = std::vector<std::vector<float>>;

inline constexpr auto kTimeout = 20s;

// Waits until the condition holds or the timeout passes; answers whether it holds.
inline bool WaitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout = kTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

// One delegate message as it arrived.
struct Message {
    std::string name{};
    Decoder decoder{};
    std::uint64_t hostTime = 0;
    std::int64_t frames = 0;
    foundation::NSErrorPtr error{};
    KMRAudioPlayerPlaybackState state = KMRAudioPlayerPlaybackState::stopped;
    // "event thread", "events queue", "decoding thread" or "other thread".
    std::string context{};
};

// Records every message it implements, with where it came from.
class RecordingDelegate final : public KMRAudioPlayerDelegate {
public:
    explicit RecordingDelegate(Methods methods = AllMethods) : KMRAudioPlayerDelegate(methods) {}

    // Called with every message on the thread that sends it, before it is recorded; may be set
    // while messages come.
    void setOnMessage(std::function<void(const Message &)> onMessage) {
        std::lock_guard lock(mutex_);
        onMessage_ = std::move(onMessage);
    }
    // The answer to audioPlayerReconfigureProcessingGraph.
    std::function<std::shared_ptr<avfaudio::AVAudioNode>(const std::shared_ptr<avfaudio::AVAudioEngine> &,
                                                         const std::shared_ptr<avfaudio::AVAudioFormat> &)>
        reconfigure;
    // Where the player's messages come from.
    std::shared_ptr<dispatch::DispatchQueue> eventsQueue;
    std::thread::id eventThread, decodingThread;

    std::vector<Message> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<Message> messagesNamed(const std::string &name) const {
        std::vector<Message> found;
        for (const Message &message : messages())
            if (message.name == name)
                found.push_back(message);
        return found;
    }
    // The names in order, each with the decoder's index in the list (−1 for none or another).
    std::vector<std::string> names(const std::vector<Decoder> &decoders = {}) const {
        std::vector<std::string> names;
        for (const Message &message : messages()) {
            std::string name = message.name;
            for (std::size_t i = 0; i < decoders.size(); ++i)
                if (message.decoder == decoders[i])
                    name += " " + std::to_string(i);
            names.push_back(name);
        }
        return names;
    }
    // "name (context), ...", for failure messages.
    std::string describe() const {
        std::string text;
        for (const Message &message : messages())
            text += (text.empty() ? "" : ", ") + message.name + " (" + message.context + ")";
        return text;
    }
    bool waitFor(const std::string &name, const Decoder &decoder = nullptr, std::size_t count = 1) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kTimeout, [&] {
            return std::size_t(std::count_if(messages_.begin(), messages_.end(), [&](const Message &message) {
                       return message.name == name && (!decoder || message.decoder == decoder);
                   })) >= count;
        });
    }

    void audioPlayerDecodingStarted(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &decoder) override {
        record({.name = "decodingStarted", .decoder = decoder});
    }
    void audioPlayerDecodingComplete(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &decoder) override {
        record({.name = "decodingComplete", .decoder = decoder});
    }
    void audioPlayerRenderingWillStart(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &decoder,
                                       std::uint64_t hostTime) override {
        record({.name = "renderingWillStart", .decoder = decoder, .hostTime = hostTime});
    }
    void audioPlayerRenderingStarted(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &decoder) override {
        record({.name = "renderingStarted", .decoder = decoder});
    }
    void audioPlayerRenderingWillComplete(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &decoder,
                                          std::uint64_t hostTime) override {
        record({.name = "renderingWillComplete", .decoder = decoder, .hostTime = hostTime});
    }
    void audioPlayerRenderingComplete(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &decoder) override {
        record({.name = "renderingComplete", .decoder = decoder});
    }
    void audioPlayerNowPlayingChanged(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &nowPlaying) override {
        record({.name = "nowPlayingChanged", .decoder = nowPlaying});
    }
    void audioPlayerPlaybackStateChanged(KMRAudioPlayer &, KMRAudioPlayerPlaybackState state) override {
        record({.name = "playbackStateChanged", .state = state});
    }
    void audioPlayerEndOfAudio(KMRAudioPlayer &) override { record({.name = "endOfAudio"}); }
    void audioPlayerDecoderCanceled(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &decoder,
                                    std::int64_t frames) override {
        record({.name = "decoderCanceled", .decoder = decoder, .frames = frames});
    }
    void audioPlayerDecodingAborted(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &decoder,
                                    const foundation::NSErrorPtr &error, std::int64_t frames) override {
        record({.name = "decodingAborted", .decoder = decoder, .frames = frames, .error = error});
    }
    void audioPlayerEncounteredError(KMRAudioPlayer &, const foundation::NSErrorPtr &error) override {
        record({.name = "encounteredError", .error = error});
    }
    std::shared_ptr<avfaudio::AVAudioNode>
    audioPlayerReconfigureProcessingGraph(KMRAudioPlayer &, const std::shared_ptr<avfaudio::AVAudioEngine> &engine,
                                          const std::shared_ptr<avfaudio::AVAudioFormat> &format) override {
        record({.name = "reconfigureProcessingGraph"});
        return reconfigure ? reconfigure(engine, format) : nullptr;
    }
    void audioPlayerAudioEngineConfigurationChange(KMRAudioPlayer &, const foundation::Dictionary &) override {
        record({.name = "audioEngineConfigurationChange"});
    }
    void audioPlayerAudioProcessingOverload(KMRAudioPlayer &) override { record({.name = "audioProcessingOverload"}); }

private:
    void record(Message message) {
        const auto self = std::this_thread::get_id();
        if (eventsQueue && dispatch::currentThreadHolds(*eventsQueue))
            message.context = "events queue";
        else if (self == eventThread)
            message.context = "event thread";
        else if (self == decodingThread)
            message.context = "decoding thread";
        else
            message.context = "other thread";
        std::function<void(const Message &)> onMessage;
        {
            std::lock_guard lock(mutex_);
            onMessage = onMessage_;
        }
        if (onMessage)
            onMessage(message);
        {
            std::lock_guard lock(mutex_);
            messages_.push_back(std::move(message));
        }
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Message> messages_;
    std::function<void(const Message &)> onMessage_;
};

// A player on a stepped virtual output device, which the tests render cycle by cycle.
class PlayerTest : public ::testing::Test {
protected:
    static constexpr UInt32 kCycle = 512;
    static constexpr UInt32 kReadyFrames = 4096;

    void SetUp() override { device = addDevice({}); }

    void TearDown() override {
        releasePlayer();
        for (const AudioObjectID id : devices_)
            coreaudio::AudioDeviceRegistry::shared().removeDevice(id);
    }

    std::shared_ptr<coreaudio::VirtualOutputDevice>
    addDevice(coreaudio::VirtualOutputDevice::Configuration configuration) {
        auto added = coreaudio::VirtualOutputDevice::make(std::move(configuration));
        coreaudio::AudioDeviceRegistry::shared().addDevice(added);
        devices_.push_back(added->objectID());
        return added;
    }

    // Drops the player here, once no delegate call holds it, so that its engine stops now and not on
    // a global queue while the next player plays on the device.
    void releasePlayer() {
        if (player)
            WaitUntil([&] { return player.use_count() == 1; });
        player.reset();
    }

    // Makes a new device the default, for players made afterwards.
    void replaceDevice(coreaudio::VirtualOutputDevice::Configuration configuration) {
        device = addDevice(std::move(configuration));
        ASSERT_EQ(coreaudio::AudioDeviceRegistry::shared().setDefaultOutputDevice(device->objectID()), noErr);
    }

    // A stepped device whose host times lie ahead of the clock, so that timed messages wait for them.
    static coreaudio::VirtualOutputDevice::Configuration inTheFuture(std::chrono::milliseconds ahead,
                                                                     coreaudio::DeviceFormat format = {44100, 2, 0}) {
        return {.format = format,
                .steppedStartHostTime = mach_absolute_time() + std::uint64_t(ahead.count()) * 1'000'000};
    }

    void makePlayer(KMRAudioPlayerDelegate::Methods methods = KMRAudioPlayerDelegate::AllMethods) {
        player = KMRAudioPlayer::init();
        ASSERT_TRUE(player);
        delegate = std::make_shared<RecordingDelegate>(methods);
        delegate->eventsQueue = kmr::AudioPlayerProbe::eventQueue(core());
        delegate->eventThread = kmr::AudioPlayerProbe::eventThreadID(core());
        delegate->decodingThread = kmr::AudioPlayerProbe::decodingThreadID(core());
        player->setDelegate(delegate);
    }

    kmr::AudioPlayer &core() { return kmr::AudioPlayerProbe::player(*player); }
    std::uint32_t flags() { return core().loadFlags(); }

    // Whether the next cycle may render: the ring holds more than a cycle pulls of audio that is not
    // muted (a resampling mixer pulls more than the cycle's frames, the more at its start), a drain
    // is due, nothing is left to decode, or the next decoder waits for everything before it to be
    // heard and the ring or the graph still holds some of that. Underflow silence then never enters a gapless join,
    // and no silent cycles pile up while the decoding thread rebuilds the graph: stepped faster than
    // real time, they would run past the device's recording.
    bool readyToRender() {
        // Cycles stepped faster than real time must not outrun the event thread: it takes every record
        // before the next cycle, as it keeps up with a device in real time, so that what it tells ahead
        // of rendering comes ahead of it here too (the test thread renders, so it is that ring's
        // producer).
        auto &records = kmr::AudioPlayerProbe::renderingEvents(core());
        if (records.freeSpace() < records.capacity()) {
            kmr::AudioPlayerProbe::signalEventThread(core());
            return false;
        }
        const std::uint32_t f = flags();
        if ((f & kmr::AudioPlayer::Flags::drainRequired) != 0)
            return true;
        // Silent cycles lead up to the start of an immediate enqueue's decoder, once the event thread has
        // told of it, as it does within that lead in real time.
        if ((f & kmr::AudioPlayer::Flags::isMuted) != 0 && (f & kmr::AudioPlayer::Flags::readyToStart) != 0)
            return (f & kmr::AudioPlayer::Flags::startTold) != 0 || !kmr::AudioPlayerProbe::startIsScheduled(core());
        if ((f & kmr::AudioPlayer::Flags::isMuted) == 0 &&
            kmr::AudioPlayerProbe::audioRing(core()).availableFrames() >= kReadyFrames)
            return true;
        if (kmr::AudioPlayerProbe::decodingIsDone(core()))
            return true;
        if (kmr::AudioPlayerProbe::graphIsDraining(core()))
            return true;
        return kmr::AudioPlayerProbe::waitsForFormatChange(core()) &&
               kmr::AudioPlayerProbe::audioRing(core()).availableFrames() > 0;
    }

    std::string whyNotReady() {
        auto &player = core();
        return "flags " + std::to_string(flags()) + ", ring " +
               std::to_string(kmr::AudioPlayerProbe::audioRing(player).availableFrames()) + " frames, records free " +
               std::to_string(kmr::AudioPlayerProbe::renderingEvents(player).freeSpace()) + ", decoding done " +
               std::to_string(kmr::AudioPlayerProbe::decodingIsDone(player)) + ", listed " +
               std::to_string(kmr::AudioPlayerProbe::listedDecoders(player).size()) + ", queued " +
               std::to_string(kmr::AudioPlayerProbe::queuedDecoderCount(player)) + ", device running " +
               std::to_string(device->isRunning());
    }

    // Renders cycles, each once the player is ready to render and the engine runs (it may stop for
    // a while to rebuild the graph).
    void step(std::size_t cycles) {
        for (std::size_t ran = 0; ran < cycles;) {
            if (!WaitUntil([&] { return readyToRender() && device->isRunning(); })) {
                ADD_FAILURE() << "the player never became ready to render: " << whyNotReady();
                return;
            }
            ran += device->runCycles(1);
        }
    }

    // Renders until the condition holds (looked at before each cycle); false when it does not come
    // within the cycles.
    bool stepUntil(const std::function<bool()> &condition, std::size_t maximumCycles = 20000) {
        for (std::size_t cycles = 0; cycles < maximumCycles;) {
            if (condition())
                return true;
            if (!WaitUntil([&] { return condition() || (readyToRender() && device->isRunning()); }))
                return false;
            if (!condition())
                cycles += device->runCycles(1);
        }
        return condition();
    }

    // The host time of a device cycle.
    std::uint64_t cycleHostTime(std::size_t cycle, std::uint64_t start = 1'000'000'000, double rate = 44100) const {
        return start + static_cast<std::uint64_t>(std::llround(double(cycle) * kCycle * 1e9 / rate));
    }

    // Waits until the decoding thread has taken the decoder from the queue and prepared it.
    bool waitUntilPrepared(const Decoder &decoder) {
        const std::string line = "Dequeued " + decoder->description();
        return log_.waitFor([&](const oslog::Entry &entry) { return entry.message == line; });
    }

    bool enqueue(const Decoder &decoder, bool immediate = false) {
        foundation::NSErrorPtr error;
        const bool enqueued = player->enqueueDecoder(decoder, immediate, &error);
        EXPECT_TRUE(enqueued) << (error ? error->description() : "");
        return enqueued;
    }

    void play() {
        foundation::NSErrorPtr error;
        ASSERT_TRUE(player->playReturningError(&error)) << (error ? error->description() : "");
    }

    std::shared_ptr<coreaudio::VirtualOutputDevice> device;
    std::shared_ptr<KMRAudioPlayer> player;
    std::shared_ptr<RecordingDelegate> delegate;

private:
    std::vector<AudioObjectID> devices_;
    oslog::CaptureSink log_;
};

// The channels one after the other.
inline Channels Concatenated(std::initializer_list<Channels> parts) {
    Channels all;
    for (const Channels &part : parts) {
        all.resize(std::max(all.size(), part.size()));
        for (std::size_t c = 0; c < part.size(); ++c)
            all[c].insert(all[c].end(), part[c].begin(), part[c].end());
    }
    return all;
}

inline Channels Silence(std::size_t channels, std::size_t frames) {
    return Channels(channels, std::vector<float>(frames, 0.0f));
}

// Frames [from, to) of the recording.
inline Channels Slice(const Channels &recorded, std::size_t from, std::size_t to) {
    Channels slice;
    for (const auto &channel : recorded)
        slice.emplace_back(channel.begin() + std::ptrdiff_t(std::min(from, channel.size())),
                           channel.begin() + std::ptrdiff_t(std::min(to, channel.size())));
    return slice;
}

// Whether every sample of the frames [from, to) is 0.
inline bool IsSilent(const Channels &recorded, std::size_t from, std::size_t to) {
    for (const auto &channel : recorded)
        for (std::size_t i = from; i < std::min(to, channel.size()); ++i)
            if (channel[i] != 0.0f)
                return false;
    return true;
}

} // namespace player_tests
