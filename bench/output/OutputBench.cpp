// The PulseAudio output's write cycle against the least a cycle must do, in the same iterations, on
// one playback stream to a null sink of a private server:
// - a 480-frame (10 ms) stereo 48 kHz cycle of the device's write callback: rendering the engine's
//   prepared graph (source node, main mixer, output node), interleaving into the memory of
//   pa_stream_begin_write and committing it with pa_stream_write;
// - against pa_stream_write of the same number of prepared interleaved bytes (target: ratio at most 2).
// Each iteration writes 64 cycles each way, the two taking turns at going first, then drops what it
// queued. cycle_share is our cycle's cost as a share of the cycle's duration.
//
// Drop-outs under load: two streams made as the device makes its own, one 50 ms ahead (10 ms minimum
// request, the reference) and one at the device's target length (200 ms, 20 ms minimum request), each
// rendering the engine's graph of noise from its write callback, play side by side for 30 s to two pipe
// sinks while eight busy threads load the machine. For each: the stream's underflows and the frames of
// silence the sink inserted into the noise (target: none at 200 ms).
//
// Without a server that can start, the benchmark prints a note and measures nothing.

#include "platform/avfaudio/AVAudioEngine.h"
#include "platform/avfaudio/AVAudioSourceNode.h"
#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "platform/coreaudio/pulse/Operation.h"
#include "platform/coreaudio/pulse/PulseOutputDevice.h"
#include "platform/coreaudio/pulse/Stream.h"
#include "platform/coreaudio/pulse/StreamRenderer.h"
#include "platform/os/MachTime.h"
#include "bench/output/BenchServer.h"

#include <benchmark/benchmark.h>
#include <pulse/timeval.h>
#include <pulse/volume.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace avfaudio;
using namespace coreaudio::pulse;
using namespace output_bench;
using Clock = std::chrono::steady_clock;

constexpr UInt32 kCycle = 480;
constexpr int kCyclesPerIteration = 64;
constexpr auto kLoadedPlayTime = std::chrono::seconds(30);
constexpr int kBusyThreads = 8;

// A device that runs no cycles of its own: it keeps the render procedure an engine starts it with,
// so that the benchmark renders the engine's prepared graph when it chooses.
class HeldDevice final : public coreaudio::AudioOutputDevice {
public:
    std::string name() const override { return "Held"; }
    std::string uid() const override { return "org.lyrafon.bench.Held"; }
    coreaudio::DeviceFormat format() const override { return {kRate, 2, kAudioChannelLayoutTag_Stereo}; }
    Float64 nominalSampleRate() const override { return kRate; }
    OSStatus setNominalSampleRate(Float64 rate) override {
        return rate == kRate ? kAudioHardwareNoError : kAudioHardwareIllegalOperationError;
    }
    std::vector<AudioValueRange> availableNominalSampleRates() const override { return {{kRate, kRate}}; }
    UInt32 bufferFrameSize() const override { return kCycle; }
    UInt32 latency() const override { return 0; }
    OSStatus start(coreaudio::DeviceRenderProcedure render, void *renderContext) override {
        procedure = render;
        context = renderContext;
        return kAudioHardwareNoError;
    }
    OSStatus stop(const void *) override {
        stopAllIO();
        return kAudioHardwareNoError;
    }
    void stopAllIO() override { procedure = nullptr; }
    bool isRunning(const void *renderContext) const override { return isRunning() && context == renderContext; }
    bool isRunning() const override { return procedure != nullptr; }

    coreaudio::DeviceRenderProcedure procedure = nullptr;
    void *context = nullptr;
};

// A second of stereo noise, planar, looping.
struct Noise {
    Noise() {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> sample(-1, 1);
        for (auto &channel : channels) {
            channel.resize(static_cast<std::size_t>(kRate));
            for (float &s : channel)
                s = sample(random);
        }
    }
    // The next frames of each channel, wrapping around.
    void read(const AudioBufferList &output, std::size_t count) {
        const std::size_t frames = channels[0].size();
        for (UInt32 c = 0; c < 2; ++c) {
            auto *samples = static_cast<float *>(output.mBuffers[c].mData);
            for (std::size_t done = 0, at = position; done < count;) {
                const std::size_t n = std::min(count - done, frames - at);
                std::memcpy(samples + done, channels[c].data() + at, n * sizeof(float));
                done += n;
                at = (at + n) % frames;
            }
        }
        position = (position + count) % frames;
    }
    std::vector<float> channels[2];
    std::size_t position = 0;
};

// An engine playing the noise into the held device: its render procedure renders the prepared graph.
struct Graph {
    Graph() {
        device = std::make_shared<HeldDevice>();
        coreaudio::AudioDeviceRegistry::shared().addDevice(device);
        engine = AVAudioEngine::init();
        engine->setOutputDeviceID(device->objectID());
        auto source = AVAudioSourceNode::initWithRenderBlock(
            [this](bool *, const AudioTimeStamp *, AVAudioFrameCount frames, AudioBufferList *output) {
                noise.read(*output, frames);
                return noErr;
            });
        engine->attachNode(source);
        engine->connect(source, engine->mainMixerNode(),
                        AVAudioFormat::initStandardFormatWithSampleRate(
                            kRate, AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo)));
        engine->prepare();
        engine->startAndReturnError();
    }
    ~Graph() {
        engine->stop();
        coreaudio::AudioDeviceRegistry::shared().removeDevice(device->objectID());
    }
    Noise noise;
    std::shared_ptr<HeldDevice> device;
    std::shared_ptr<AVAudioEngine> engine;
};

void Signal(void *loop) noexcept {
    static_cast<ThreadedMainloop *>(loop)->signal();
}

// A playback stream on the sink, made as the device makes its own (with its target length and minimum
// request unless others are given); prepare sets the stream's callbacks before it connects.
struct Playback {
    explicit Playback(const char *sink = kSink, pa_usec_t targetLength = PulseOutputDevice::kTargetLength,
                      pa_usec_t minimumRequest = PulseOutputDevice::kMinimumRequest,
                      const std::function<void(pa_stream *)> &prepare = nullptr) {
        loop = ThreadedMainloop::make();
        ThreadedMainloop::Lock lock(*loop);
        context = Context::make(*loop, "Lyrafon benchmark");
        pa_context_set_state_callback(
            context->get(), [](pa_context *, void *userdata) noexcept { Signal(userdata); }, loop.get());
        context->connect(PA_CONTEXT_NOAUTOSPAWN);
        loop->waitFor([&] { return !PA_CONTEXT_IS_GOOD(context->state()) || context->state() == PA_CONTEXT_READY; },
                      std::chrono::seconds(5));
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(kRate), 2};
        pa_channel_map map;
        pa_channel_map_init_stereo(&map);
        stream = Stream::make(*context, "Benchmark", spec, map);
        pa_stream_set_state_callback(
            stream->get(), [](pa_stream *, void *userdata) noexcept { Signal(userdata); }, loop.get());
        // The device's start length is two minimum requests.
        pa_buffer_attr attributes = PulseOutputDevice::bufferAttributes(spec);
        attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(targetLength, &spec));
        attributes.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(minimumRequest, &spec));
        attributes.prebuf = 2 * attributes.minreq;
        pa_cvolume volume;
        pa_cvolume_reset(&volume, 2);
        if (prepare)
            prepare(stream->get());
        stream->connectPlayback(sink, attributes, PulseOutputDevice::kStreamFlags, volume);
        loop->waitFor([&] { return stream->state() != PA_STREAM_CREATING; }, std::chrono::seconds(5));
    }
    ~Playback() {
        ThreadedMainloop::Lock lock(*loop);
        stream.reset();
        context.reset();
    }

    bool ready() const { return stream && stream->state() == PA_STREAM_READY; }

    // Drops what the iterations queued ahead of the sink, which plays far slower than they write.
    void flush() {
        ThreadedMainloop::Lock lock(*loop);
        Operation flushing(
            pa_stream_flush(
                stream->get(), [](pa_stream *, int, void *userdata) noexcept { Signal(userdata); }, loop.get()),
            "pa_stream_flush", context->get());
        loop->waitFor([&] { return flushing.state() != PA_OPERATION_RUNNING; }, std::chrono::seconds(5));
    }

    std::unique_ptr<ThreadedMainloop> loop;
    std::unique_ptr<Context> context;
    std::unique_ptr<Stream> stream;
};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void WriteCycle(benchmark::State &state) {
    Graph graph;
    Playback playback;
    if (!playback.ready() || graph.device->procedure == nullptr) {
        state.SkipWithError("The playback stream or the engine could not start");
        return;
    }
    StreamRenderer renderer(graph.device->procedure, graph.device->context, 2, kRate,
                            static_cast<std::size_t>(kRate * PulseOutputDevice::kStartLength / 1e6));
    std::vector<float> prepared(2 * kCycle);
    for (std::size_t i = 0; i < kCycle; ++i) {
        prepared[2 * i] = graph.noise.channels[0][i];
        prepared[2 * i + 1] = graph.noise.channels[1][i];
    }
    auto ours = [&](pa_stream *stream) {
        for (int k = 0; k < kCyclesPerIteration; ++k) {
            if (renderer.writeCycle(stream, kCycle, mach_absolute_time()) != kCycle)
                state.SkipWithError("pa_stream_write failed");
        }
    };
    auto reference = [&](pa_stream *stream) {
        for (int k = 0; k < kCyclesPerIteration; ++k) {
            if (pa_stream_write(stream, prepared.data(), prepared.size() * sizeof(float), nullptr, 0,
                                PA_SEEK_RELATIVE) < 0)
                state.SkipWithError("pa_stream_write failed");
        }
    };
    double oursTotal = 0, referenceTotal = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        {
            ThreadedMainloop::Lock lock(*playback.loop);
            pa_stream *stream = playback.stream->get();
            // Taking turns at going first after the flush, when the server has to be woken up.
            double oursElapsed = 0;
            for (int turn = 0; turn < 2; ++turn) {
                const bool isOurs = (turn == 0) == oursFirst;
                const auto start = Clock::now();
                isOurs ? ours(stream) : reference(stream);
                const double elapsed = Seconds(Clock::now() - start);
                (isOurs ? oursElapsed : referenceTotal) += elapsed;
            }
            oursTotal += oursElapsed;
            state.SetIterationTime(oursElapsed);
            oursFirst = !oursFirst;
        }
        playback.flush();
    }
    state.counters["ratio"] = referenceTotal > 0 ? oursTotal / referenceTotal : 0;
    state.counters["cycle_share"] = oursTotal / (double(state.iterations()) * kCyclesPerIteration) / (kCycle / kRate);
}
BENCHMARK(WriteCycle)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The engine's graph of noise played to a sink from the stream's write callback, as the device plays it,
// counting the stream's underflows.
struct RenderedPlayback {
    RenderedPlayback(const char *sink, pa_usec_t targetLength, pa_usec_t minimumRequest)
        : renderer(graph.device->procedure, graph.device->context, 2, kRate,
                   static_cast<std::size_t>(kRate * 2 * minimumRequest / 1e6)),
          playback(sink, targetLength, minimumRequest, [this](pa_stream *stream) {
              pa_stream_set_write_callback(
                  stream,
                  [](pa_stream *s, std::size_t bytes, void *userdata) noexcept {
                      static_cast<StreamRenderer *>(userdata)->writeRequested(s, bytes);
                  },
                  &renderer);
              pa_stream_set_underflow_callback(
                  stream,
                  [](pa_stream *, void *userdata) noexcept {
                      static_cast<std::atomic<int> *>(userdata)->fetch_add(1, std::memory_order_relaxed);
                  },
                  &underflows);
          }) {}

    // Disconnects the stream; what it holds unplayed goes.
    void end() {
        ThreadedMainloop::Lock lock(*playback.loop);
        playback.stream.reset();
    }

    Graph graph;
    StreamRenderer renderer;
    std::atomic<int> underflows{0};
    Playback playback;
};

// Frames of a stereo capture that are silent between its first and last sound: silence the sink played
// while the stream had nothing for it (the noise is never silent).
std::size_t InsertedSilence(const std::vector<float> &captured) {
    const auto silent = [&](std::size_t frame) {
        return captured[2 * frame] == 0.0f && captured[2 * frame + 1] == 0.0f;
    };
    std::size_t first = 0, end = captured.size() / 2;
    while (first < end && silent(first))
        ++first;
    while (end > first && silent(end - 1))
        --end;
    std::size_t count = 0;
    for (std::size_t frame = first; frame < end; ++frame)
        count += silent(frame);
    return count;
}

void LoadedUnderflows(benchmark::State &state) {
    for (auto _ : state) {
        RenderedPlayback reference(kShortSink, 50'000, 10'000);
        RenderedPlayback ours(kLongSink, PulseOutputDevice::kTargetLength, PulseOutputDevice::kMinimumRequest);
        if (!reference.playback.ready() || !ours.playback.ready()) {
            state.SkipWithError("The playback streams could not start");
            return;
        }
        std::atomic<bool> loaded{true};
        std::vector<std::thread> busy;
        for (int i = 0; i < kBusyThreads; ++i) {
            busy.emplace_back([&loaded] {
                double x = 1.0;
                while (loaded.load(std::memory_order_relaxed))
                    benchmark::DoNotOptimize(x = x * 1.0000001 + 1e-9);
            });
        }
        const auto start = Clock::now();
        std::this_thread::sleep_for(kLoadedPlayTime);
        loaded = false;
        for (auto &thread : busy)
            thread.join();
        reference.end();
        ours.end();
        state.SetIterationTime(Seconds(Clock::now() - start));

        const std::size_t referenceSilence = InsertedSilence(server->captured(kShortSink));
        const std::size_t ourSilence = InsertedSilence(server->captured(kLongSink));
        state.counters["underflows_50ms"] = reference.underflows.load();
        state.counters["silence_frames_50ms"] = double(referenceSilence);
        state.counters["underflows_200ms"] = ours.underflows.load();
        state.counters["silence_frames_200ms"] = double(ourSilence);
        state.counters["silence_ratio"] = referenceSilence > 0 ? double(ourSilence) / double(referenceSilence) : 0;
    }
}
BENCHMARK(LoadedUnderflows)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) {
    test_support::PulseAudioServer playServer({{kSink, "Lyrafon-A", static_cast<unsigned>(kRate), 2, false},
                                               {kShortSink, "Lyrafon-Short", static_cast<unsigned>(kRate), 2, true},
                                               {kLongSink, "Lyrafon-Long", static_cast<unsigned>(kRate), 2, true},
                                               {kPlaySink, "Lyrafon-Play", static_cast<unsigned>(kRate), 2, true}});
    server = &playServer;
    std::string failure;
    if (!playServer.start(&failure)) {
        std::printf("bench_output: no private PulseAudio server could start, nothing was measured: %s\n",
                    failure.c_str());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
