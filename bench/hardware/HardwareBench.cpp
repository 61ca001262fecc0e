// The hardware model's property access against the raw calls of the hardware interface that it makes, over
// the virtual backend. Each benchmark times both sides in the same iterations and reports
// ratio = model time / raw time (target: at most 1.3).

#include "hardware/AudioDevice.h"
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
const AudioObjectPropertyAddress kClass{FourCC("clas"), kAudioObjectPropertyScopeGlobal,
                                        kAudioObjectPropertyElementMain};
const AudioObjectPropertyAddress kLeftVolume{FourCC("volm"), kAudioObjectPropertyScopeOutput, 1};

// A device with a rate, a left-channel volume and a list of 64 ids, and 64 devices that the system object
// lists, installed for the benchmark's lifetime.
class Hardware {
public:
    Hardware() {
        auto backend = std::make_shared<hal::VirtualBackend>();
        backend->addObject(kDevice, kAudioDeviceClassID, kAudioDeviceClassID);
        backend->setValue(kDevice, kNominalSampleRate, Float64{48000});
        backend->setValue(kDevice, kLeftVolume, Float32{0.5F});
        std::vector<AudioObjectID> ids(64);
        std::iota(ids.begin(), ids.end(), AudioObjectID{0x100});
        backend->setArray(kDevice, kDeviceList, std::span<const AudioObjectID>(ids));
        for (AudioObjectID id : ids)
            backend->addObject(id, kAudioDeviceClassID, kAudioDeviceClassID);
        backend->setArray(kAudioObjectSystemObject, kDeviceList, std::span<const AudioObjectID>(ids));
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

// The system's 64 devices as objects, against the size query, the read and each device's class read.
void DeviceList(benchmark::State &state) {
    const Hardware hardware;
    compare(
        state, [&] { benchmark::DoNotOptimize(AudioDevice::devices()); },
        [&] {
            UInt32 size = 0;
            if (AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &kDeviceList, 0, nullptr, &size) != 0)
                state.SkipWithError("the raw size query failed");
            std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
            if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &kDeviceList, 0, nullptr, &size, ids.data()) != 0)
                state.SkipWithError("the raw read failed");
            ids.resize(size / sizeof(AudioObjectID));
            for (AudioObjectID id : ids) {
                AudioClassID classID = 0;
                UInt32 classSize = sizeof classID;
                if (AudioObjectGetPropertyData(id, &kClass, 0, nullptr, &classSize, &classID) != 0)
                    state.SkipWithError("the raw class read failed");
                benchmark::DoNotOptimize(classID);
            }
            benchmark::DoNotOptimize(ids.data());
        });
}
BENCHMARK(DeviceList)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The left channel's volume through the device, against the read of 'volm'.
void VolumeScalarRead(benchmark::State &state) {
    const Hardware hardware;
    const auto device = AudioDevice::make(kDevice);
    compare(
        state, [&] { benchmark::DoNotOptimize(device->volumeScalar(1, PropertyScope::output)); },
        [&] {
            Float32 volume = 0;
            UInt32 size = sizeof volume;
            if (AudioObjectGetPropertyData(kDevice, &kLeftVolume, 0, nullptr, &size, &volume) != 0)
                state.SkipWithError("the raw read failed");
            benchmark::DoNotOptimize(volume);
        });
}
BENCHMARK(VolumeScalarRead)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
