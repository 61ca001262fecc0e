// The hardware model's property access against the raw calls of the hardware interface that it makes, over
// the virtual backend. Each benchmark times both sides in the same iterations and reports
// ratio = model time / raw time (target: at most 1.3).

#include "hardware/AudioObject.h"
#include "platform/coreaudio/hal/VirtualBackend.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <numeric>
#include <vector>

namespace {

using namespace halvoria;
using Clock = std::chrono::steady_clock;

constexpr AudioObjectID kDevice = 0x20;
constexpr int kBatch = 1'000;
const AudioObjectPropertyAddress kNominalSampleRate{FourCC("nsrt"), kAudioObjectPropertyScopeGlobal,
                                                    kAudioObjectPropertyElementMain};
const AudioObjectPropertyAddress kDeviceList{FourCC("dev#"), kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMain};

// A device with a rate and a list of 64 ids, installed for the benchmark's lifetime.
class Hardware {
public:
    Hardware() {
        auto backend = std::make_shared<hal::VirtualBackend>();
        backend->addObject(kDevice, kAudioDeviceClassID, kAudioDeviceClassID);
        backend->setValue(kDevice, kNominalSampleRate, Float64{48000});
        std::vector<AudioObjectID> ids(64);
        std::iota(ids.begin(), ids.end(), AudioObjectID{0x100});
        backend->setArray(kDevice, kDeviceList, std::span<const AudioObjectID>(ids));
        hal::setBackend(backend);
    }
    ~Hardware() { hal::setBackend(nullptr); }
};

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

template <typename Model, typename Raw>
void compare(benchmark::State &state, Model model, Raw raw) {
    double modelTotal = 0, rawTotal = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            model();
        const double elapsed = seconds(Clock::now() - start);
        modelTotal += elapsed;
        state.SetIterationTime(elapsed);
        start = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            raw();
        rawTotal += seconds(Clock::now() - start);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["ratio"] = rawTotal > 0 ? modelTotal / rawTotal : 0;
}

// One Float64 through the typed read, against AudioObjectGetPropertyData into a local.
void TypedNumericRead(benchmark::State &state) {
    const Hardware hardware;
    const auto device = AudioObject::make(kDevice);
    const PropertyAddress rate(kNominalSampleRate);
    compare(
        state, [&] { benchmark::DoNotOptimize(device->getProperty<Float64>(rate)); },
        [&] {
            Float64 value = 0;
            UInt32 size = sizeof value;
            if (AudioObjectGetPropertyData(kDevice, &kNominalSampleRate, 0, nullptr, &size, &value) != 0)
                state.SkipWithError("the raw read failed");
            benchmark::DoNotOptimize(value);
        });
}
BENCHMARK(TypedNumericRead)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 64 ids through the list read, against the size query, a vector and the read.
void ListRead(benchmark::State &state) {
    const Hardware hardware;
    const auto device = AudioObject::make(kDevice);
    const PropertyAddress list(kDeviceList);
    compare(
        state, [&] { benchmark::DoNotOptimize(device->getProperty(list, elementType<AudioObjectID>)); },
        [&] {
            UInt32 size = 0;
            if (AudioObjectGetPropertyDataSize(kDevice, &kDeviceList, 0, nullptr, &size) != 0)
                state.SkipWithError("the raw size query failed");
            std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
            if (AudioObjectGetPropertyData(kDevice, &kDeviceList, 0, nullptr, &size, ids.data()) != 0)
                state.SkipWithError("the raw read failed");
            ids.resize(size / sizeof(AudioObjectID));
            benchmark::DoNotOptimize(ids.data());
        });
}
BENCHMARK(ListRead)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
