// Ten minutes of 44.1 kHz stereo rendered on the stepped virtual device through the application's
// player (source node, converter, equalizer, main mixer) and through the engine player's own graph
// (source node, main mixer), at equal rates, in one run. Only the device's cycles are timed; between
// rounds the decoding thread refills the ring. Nine runs of each; lxplayer_ratio compares their
// medians. Target: at most 1.25.

#include "playback/player/LXPlayer.h"

#include "engine/player/KMRAudioPlayer.h"
#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "platform/coreaudio/VirtualOutputDevice.h"
#include "tests/engine/player/AudioPlayerProbe.h"
#include "tests/engine/player/TestDecoder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr UInt32 kCycle = 512;
constexpr double kRate = 44100;
constexpr std::int64_t kFrames = std::int64_t(kRate) * 600;
constexpr int kCyclesPerRound = 24;

struct Run {
    double seconds = 0;
    // How far the player got in its decoder: every frame rendered came through the graph.
    std::int64_t framesPlayed = 0;
};

// Renders ten minutes through the player on a device of its own.
Run TenMinutesThrough(const std::function<std::shared_ptr<KMRAudioPlayer>()> &makePlayer) {
    const auto device = coreaudio::VirtualOutputDevice::make({.format = {kRate, 2, 0}, .recordingCapacity = 0});
    auto &registry = coreaudio::AudioDeviceRegistry::shared();
    registry.addDevice(device);
    registry.setDefaultOutputDevice(device->objectID());
    Run run;
    {
        std::shared_ptr<KMRAudioPlayer> player = makePlayer();
        auto &core = kmr::AudioPlayerProbe::player(*player);
        auto &ring = kmr::AudioPlayerProbe::audioRing(core);
        auto &records = kmr::AudioPlayerProbe::renderingEvents(core);
        player->playReturningError();
        player->enqueueDecoder(player_tests::TestDecoder::make({.frames = kFrames + kCycle * kCyclesPerRound}));
        for (std::int64_t rendered = 0; rendered < kFrames; rendered += kCycle * kCyclesPerRound) {
            kmr::AudioPlayerProbe::signalDecodingThread(core);
            kmr::AudioPlayerProbe::signalEventThread(core);
            while (ring.availableFrames() < kCyclesPerRound * kCycle || records.freeSpace() != records.capacity())
                std::this_thread::yield();
            const auto start = Clock::now();
            device->runCycles(kCyclesPerRound);
            run.seconds += std::chrono::duration<double>(Clock::now() - start).count();
        }
        run.framesPlayed = player->playbackPosition().framePosition;
        player->stop();
        while (player.use_count() > 1)
            std::this_thread::yield();
    }
    registry.removeDevice(device->objectID());
    return run;
}

double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

void TenMinutesThroughTheApplicationGraph(benchmark::State &state) {
    Run engine, application;
    std::vector<double> engineSeconds, applicationSeconds;
    for (auto _ : state) {
        engine = TenMinutesThrough([] { return KMRAudioPlayer::init(); });
        application = TenMinutesThrough([] { return LXPlayer::create(); });
        engineSeconds.push_back(engine.seconds);
        applicationSeconds.push_back(application.seconds);
        state.SetIterationTime(application.seconds);
    }
    // Medians, since a shared machine stretches single runs of a few dozen milliseconds.
    const double engineMedian = Median(engineSeconds), applicationMedian = Median(applicationSeconds);
    state.counters["engine_graph_s"] = engineMedian;
    state.counters["lxplayer_graph_s"] = applicationMedian;
    state.counters["lxplayer_ratio"] = engineMedian > 0 ? applicationMedian / engineMedian : 0;
    state.counters["engine_frames"] = double(engine.framesPlayed);
    state.counters["lxplayer_frames"] = double(application.framesPlayed);
}
BENCHMARK(TenMinutesThroughTheApplicationGraph)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

} // namespace
