// The player's render path against the least it must do, in the same iterations:
// - the render callback for a 512-frame stereo cycle (flags, ring read, frames-rendered record)
//   against a bare spsc::AudioRingBuffer read of the same frames (target: ratio at most 1.3);
// - the whole cycle through the graph (source node, main mixer, output node into a stepped virtual
//   device), as a share of the cycle's duration (cycle_share);
// - the join of two decoders of one format on a capture of what the device played: the frames
//   between the first's last and the second's first (join_gap_samples, 0) and the samples that
//   differ from the two decoders' own (mismatched_samples, 0).

#include "engine/player/KMRAudioPlayer.h"
#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "platform/coreaudio/VirtualOutputDevice.h"
#include "tests/engine/player/AudioPlayerProbe.h"
#include "tests/engine/player/TestDecoder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using player_tests::TestDecoder;

constexpr UInt32 kCycle = 512;
constexpr double kRate = 44100;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

template <typename Condition>
void WaitFor(Condition condition) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!condition() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Planar stereo float with a buffer list over it.
struct Planar {
    explicit Planar(std::size_t frames) : samples(2, std::vector<float>(frames)), memory(AudioBufferListByteSize(2)) {
        auto &list = this->list();
        list.mNumberBuffers = 2;
        for (UInt32 c = 0; c < 2; ++c)
            list.mBuffers[c] = {1, UInt32(frames * sizeof(float)), samples[c].data()};
    }
    AudioBufferList &list() { return *reinterpret_cast<AudioBufferList *>(memory.data()); }
    std::vector<std::vector<float>> samples;
    std::vector<std::byte> memory;
};

// A player on a stepped virtual device of its own, made the default while it lives.
struct Stage {
    Stage() {
        device = coreaudio::VirtualOutputDevice::make({.format = {kRate, 2, 0}, .recordingCapacity = 200'000});
        auto &registry = coreaudio::AudioDeviceRegistry::shared();
        registry.addDevice(device);
        registry.setDefaultOutputDevice(device->objectID());
        player = KMRAudioPlayer::init();
    }
    ~Stage() {
        player.reset();
        coreaudio::AudioDeviceRegistry::shared().removeDevice(device->objectID());
    }
    kmr::AudioPlayer &core() { return kmr::AudioPlayerProbe::player(*player); }

    std::shared_ptr<coreaudio::VirtualOutputDevice> device;
    std::shared_ptr<KMRAudioPlayer> player;
};

void RenderCallbackAgainstABareRingRead(benchmark::State &state) {
    Stage stage;
    auto &core = stage.core();
    auto &ring = kmr::AudioPlayerProbe::audioRing(core);
    auto &records = kmr::AudioPlayerProbe::renderingEvents(core);
    spsc::AudioRingBuffer bare;
    bare.allocate(ring.format(), ring.capacity());
    // Nothing is queued, so the decoding thread leaves the ring to the benchmark.
    kmr::AudioPlayerProbe::setFlags(core,
                                    kmr::AudioPlayer::Flags::engineIsRunning | kmr::AudioPlayer::Flags::isPlaying);

    Planar noise(ring.capacity());
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1, 1);
    for (auto &channel : noise.samples)
        for (float &s : channel)
            s = sample(random);
    Planar out(kCycle);
    AudioTimeStamp time{};
    time.mRateScalar = 1;
    time.mFlags = kAudioTimeStampHostTimeValid | kAudioTimeStampRateScalarValid;
    constexpr int kCycles = 24; // 12,288 frames of the ring; 24 records of the rendering ring's 128

    double ours = 0, reference = 0;
    for (auto _ : state) {
        // Each ring refilled right before its round, so that both read what was written as lately;
        // the event thread takes the records away.
        kmr::AudioPlayerProbe::signalEventThread(core);
        WaitFor([&] { return records.freeSpace() == records.capacity(); });
        ring.write(&noise.list(), ring.freeSpace());

        auto start = Clock::now();
        for (int k = 0; k < kCycles; ++k) {
            bool isSilence = false;
            time.mHostTime += 11'609'977;
            core.render(isSilence, time, kCycle, &out.list());
            benchmark::DoNotOptimize(out.samples[0].data());
        }
        const double elapsed = Seconds(Clock::now() - start);
        ours += elapsed;
        state.SetIterationTime(elapsed);

        bare.write(&noise.list(), bare.freeSpace());
        start = Clock::now();
        for (int k = 0; k < kCycles; ++k) {
            bare.read(&out.list(), kCycle);
            benchmark::DoNotOptimize(out.samples[0].data());
        }
        reference += Seconds(Clock::now() - start);
    }
    kmr::AudioPlayerProbe::setFlags(core, 0);
    state.counters["ratio"] = reference > 0 ? ours / reference : 0;
}
BENCHMARK(RenderCallbackAgainstABareRingRead)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

void CycleThroughTheGraph(benchmark::State &state) {
    Stage stage;
    auto &core = stage.core();
    auto &ring = kmr::AudioPlayerProbe::audioRing(core);
    stage.player->playReturningError();
    stage.player->enqueueDecoder(TestDecoder::make({.frames = std::int64_t(1) << 40}));
    constexpr int kCycles = 24;
    double total = 0;
    auto &records = kmr::AudioPlayerProbe::renderingEvents(core);
    for (auto _ : state) {
        kmr::AudioPlayerProbe::signalDecodingThread(core);
        kmr::AudioPlayerProbe::signalEventThread(core);
        WaitFor(
            [&] { return ring.availableFrames() >= kCycles * kCycle && records.freeSpace() == records.capacity(); });
        const auto start = Clock::now();
        stage.device->runCycles(kCycles);
        const double elapsed = Seconds(Clock::now() - start);
        total += elapsed;
        state.SetIterationTime(elapsed);
    }
    state.counters["cycle_share"] = total / (double(state.iterations()) * kCycles) / (kCycle / kRate);
}
BENCHMARK(CycleThroughTheGraph)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

void JoinOfTwoDecoders(benchmark::State &state) {
    for (auto _ : state) {
        Stage stage;
        auto &core = stage.core();
        auto &ring = kmr::AudioPlayerProbe::audioRing(core);
        const auto a = TestDecoder::make({.frames = 30000, .seed = 1});
        const auto b = TestDecoder::make({.frames = 30000, .seed = 2});
        stage.player->playReturningError();
        stage.player->enqueueDecoder(a);
        stage.player->enqueueDecoder(b);
        // Each cycle once the ring holds more than it pulls, or the rest is decoded.
        for (std::size_t cycle = 0; cycle < 60000 / kCycle + 2; ++cycle) {
            WaitFor([&] { return ring.availableFrames() >= 4096 || kmr::AudioPlayerProbe::decodingIsDone(core); });
            stage.device->runCycles(1);
        }
        const auto played = stage.device->recordedFrames();
        const auto expected = a->samples(0, 30000);
        const auto second = b->samples(0, 30000);
        std::size_t start = 30000;
        while (start < played[0].size() && played[0][start] != second[0][0])
            ++start;
        std::size_t mismatched = 0;
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < 60000; ++i) {
                const float want = i < 30000 ? expected[c][i] : second[c][i - 30000];
                mismatched += i >= played[c].size() || played[c][i] != want;
            }
        state.counters["join_gap_samples"] = double(start - 30000);
        state.counters["mismatched_samples"] = double(mismatched);
    }
}
BENCHMARK(JoinOfTwoDecoders)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
