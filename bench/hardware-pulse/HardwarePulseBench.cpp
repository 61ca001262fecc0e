// The hardware model's volume over a sink of a private PulseAudio server, against what a client of the
// server does at the least, on the same server in the same iterations:
// - a 'volm' read through the model (answered from the sink as the device layer last heard of it)
//   against a pa_context_get_sink_info_by_index round trip (target: ratio at most 0.05, 20 times faster);
// - setVolumeScalar through the model (the write, its answer, and the sink read back) against
//   pa_context_set_sink_volume_by_index and the wait for its answer (target: ratio at most 2.5).
// ratio = model time / raw time. Without a server that can start, the benchmark prints a note and
// measures nothing.

#include "hardware/AudioDevice.h"
#include "platform/coreaudio/pulse/Context.h"
#include "platform/coreaudio/pulse/Operation.h"
#include "platform/coreaudio/pulse/ThreadedMainloop.h"
#include "tests/support/PulseAudioServer.h"

#include <benchmark/benchmark.h>
#include <pulse/introspect.h>
#include <pulse/volume.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using namespace coreaudio::pulse;
using halvoria::AudioDevice;
using halvoria::PropertyElement;
using halvoria::PropertyScope;
using Clock = std::chrono::steady_clock;

constexpr char kSink[] = "lyrafon_a";
constexpr int kBatch = 100;
constexpr auto kTimeout = std::chrono::seconds(5);

void Signal(void *loop) noexcept {
    static_cast<ThreadedMainloop *>(loop)->signal();
}

// A connection of its own to the server, and the sink's index there.
struct Client {
    Client() {
        loop = ThreadedMainloop::make();
        if (!loop)
            return;
        ThreadedMainloop::Lock lock(*loop);
        context = Context::make(*loop, "Lyrafon benchmark");
        if (!context)
            return;
        pa_context_set_state_callback(
            context->get(), [](pa_context *, void *userdata) noexcept { Signal(userdata); }, loop.get());
        context->connect(PA_CONTEXT_NOAUTOSPAWN);
        loop->waitFor([&] { return !PA_CONTEXT_IS_GOOD(context->state()) || context->state() == PA_CONTEXT_READY; },
                      kTimeout);
        if (context->state() != PA_CONTEXT_READY)
            return;
        Operation lookUp(pa_context_get_sink_info_by_name(
                             context->get(), kSink,
                             [](pa_context *, const pa_sink_info *info, int, void *userdata) noexcept {
                                 if (info)
                                     static_cast<Client *>(userdata)->sink = info->index;
                                 Signal(static_cast<Client *>(userdata)->loop.get());
                             },
                             this),
                         "pa_context_get_sink_info_by_name", context->get());
        loop->waitFor([&] { return lookUp.state() != PA_OPERATION_RUNNING; }, kTimeout);
    }
    ~Client() {
        if (!loop)
            return;
        ThreadedMainloop::Lock lock(*loop);
        context.reset();
    }

    bool ready() const { return sink != PA_INVALID_INDEX; }

    // Waits for the operation's end; false when it failed or did not end in time.
    bool finish(pa_operation *operation, const char *call) {
        Operation running(operation, call, context->get());
        return running && loop->waitFor([&] { return running.state() != PA_OPERATION_RUNNING; }, kTimeout) &&
               running.state() == PA_OPERATION_DONE;
    }

    bool readVolume() {
        ThreadedMainloop::Lock lock(*loop);
        return finish(pa_context_get_sink_info_by_index(
                          context->get(), sink,
                          [](pa_context *, const pa_sink_info *info, int, void *userdata) noexcept {
                              if (info)
                                  benchmark::DoNotOptimize(pa_cvolume_max(&info->volume));
                              else
                                  Signal(userdata);
                          },
                          loop.get()),
                      "pa_context_get_sink_info_by_index");
    }

    bool writeVolume(pa_volume_t value) {
        ThreadedMainloop::Lock lock(*loop);
        pa_cvolume volume;
        pa_cvolume_set(&volume, 2, value);
        return finish(pa_context_set_sink_volume_by_index(
                          context->get(), sink, &volume,
                          [](pa_context *, int, void *userdata) noexcept { Signal(userdata); }, loop.get()),
                      "pa_context_set_sink_volume_by_index");
    }

    std::unique_ptr<ThreadedMainloop> loop;
    std::unique_ptr<Context> context;
    std::uint32_t sink = PA_INVALID_INDEX;
};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

template <typename Model, typename Raw>
void Compare(benchmark::State &state, Model model, Raw raw) {
    double modelTotal = 0, rawTotal = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            model(i);
        const double elapsed = Seconds(Clock::now() - start);
        modelTotal += elapsed;
        state.SetIterationTime(elapsed);
        start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            if (!raw(i))
                state.SkipWithError("the raw call failed");
        }
        rawTotal += Seconds(Clock::now() - start);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["ratio"] = rawTotal > 0 ? modelTotal / rawTotal : 0;
}

void VolumeRead(benchmark::State &state) {
    const auto device = AudioDevice::makeDevice(kSink);
    Client client;
    if (!device || !client.ready()) {
        state.SkipWithError("the sink is not there");
        return;
    }
    Compare(
        state,
        [&](int) { benchmark::DoNotOptimize(device->volumeScalar(PropertyElement::main, PropertyScope::output)); },
        [&](int) { return client.readVolume(); });
}
// A fixed count: the time measured is the model's, which is so short that the round trips would
// otherwise run for minutes.
BENCHMARK(VolumeRead)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

// Each write changes the volume, the two sides writing different values.
void VolumeWrite(benchmark::State &state) {
    const auto device = AudioDevice::makeDevice(kSink);
    Client client;
    if (!device || !client.ready()) {
        state.SkipWithError("the sink is not there");
        return;
    }
    Compare(
        state,
        [&](int i) { device->setVolumeScalar(i % 2 ? 0.5f : 0.25f, PropertyElement::main, PropertyScope::output); },
        [&](int i) { return client.writeVolume(i % 2 ? PA_VOLUME_NORM / 3 : PA_VOLUME_NORM / 5); });
}
BENCHMARK(VolumeWrite)->UseManualTime()->Iterations(30)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    // Null sinks: nothing plays, and nothing captures.
    test_support::PulseAudioServer server({{kSink, "Lyrafon-A", 48000, 2, false}});
    std::string failure;
    if (!server.start(&failure)) {
        std::printf("bench_hardware-pulse: no private PulseAudio server could start, nothing was measured: %s\n",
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
