// The hardware model's property access against the raw calls of the hardware interface that it makes, over
// the virtual backend. Each benchmark times both sides in the same iterations and reports
// ratio = model time / raw time (target: at most 1.3).

#include "hardware/AudioDevice.h"
#include "hardware/AudioObject.h"
#include "hardware/AudioPlugIn.h"
#include "platform/corefoundation/CFBridging.h"
#include "platform/coreaudio/hal/VirtualBackend.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <numeric>
#include <string>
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
const AudioObjectPropertyAddress kDataSources{FourCC("ssc#"), kAudioObjectPropertyScopeOutput,
                                              kAudioObjectPropertyElementMain};
const AudioObjectPropertyAddress kDataSourceName{FourCC("lscn"), kAudioObjectPropertyScopeOutput,
                                                 kAudioObjectPropertyElementMain};
const AudioObjectPropertyAddress kName{FourCC("lnam"), kAudioObjectPropertyScopeGlobal,
                                       kAudioObjectPropertyElementMain};
constexpr AudioObjectID kPlugIn = 0x10;
constexpr int kItems = 16;

// A device with a rate, a left-channel volume, a list of 64 ids and 16 named output data sources; 64
// devices that the system object lists; a plug-in with 16 named devices. Installed for the benchmark's
// lifetime.
class Hardware {
public:
    Hardware() {
        auto backend = std::make_shared<hal::VirtualBackend>();
        addDataSources(*backend);
        addPlugIn(*backend);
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

private:
    // Names of the sources 1 to 16, handed out as the interface does: one reference for the caller.
    void addDataSources(hal::VirtualBackend &backend) {
        std::vector<UInt32> sources(kItems);
        std::iota(sources.begin(), sources.end(), UInt32{1});
        backend.setArray(kDevice, kDataSources, std::span<const UInt32>(sources));
        for (UInt32 source : sources)
            names_.emplace(source, corefoundation::bridge("Source " + std::to_string(source)));
        hal::VirtualBackend::Accessors translation;
        translation.get = [this](std::span<const std::byte>, std::span<std::byte> data, UInt32 *written) {
            AudioValueTranslation record;
            std::memcpy(&record, data.data(), sizeof record);
            UInt32 source = 0;
            std::memcpy(&source, record.mInputData, sizeof source);
            const auto found = names_.find(source);
            if (found == names_.end())
                return kAudioHardwareIllegalOperationError;
            const CFTypeRef name = CFRetain(found->second.get());
            std::memcpy(record.mOutputData, &name, sizeof name);
            *written = sizeof record;
            return kAudioHardwareNoError;
        };
        backend.setAccessors(kDevice, kDataSourceName, translation);
    }

    void addPlugIn(hal::VirtualBackend &backend) {
        backend.addObject(kPlugIn, kAudioPlugInClassID, kAudioPlugInClassID);
        std::vector<AudioObjectID> devices(kItems);
        std::iota(devices.begin(), devices.end(), AudioObjectID{0x200});
        for (AudioObjectID device : devices) {
            backend.addObject(device, kAudioDeviceClassID, kAudioDeviceClassID, kPlugIn);
            backend.setCFValue(device, kName, corefoundation::bridge("Device " + std::to_string(device)).get());
        }
        backend.setArray(kPlugIn, kDeviceList, std::span<const AudioObjectID>(devices));
    }

    std::map<UInt32, corefoundation::CFReference<CFStringRef>> names_;
};

// The ids of a list: the size query, a vector and the read.
std::vector<UInt32> rawList(benchmark::State &state, AudioObjectID objectID,
                            const AudioObjectPropertyAddress &address) {
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(objectID, &address, 0, nullptr, &size) != 0)
        state.SkipWithError("the raw size query failed");
    std::vector<UInt32> ids(size / sizeof(UInt32));
    if (AudioObjectGetPropertyData(objectID, &address, 0, nullptr, &size, ids.data()) != 0)
        state.SkipWithError("the raw read failed");
    ids.resize(size / sizeof(UInt32));
    return ids;
}

// The text of a string the interface handed out, which is then released.
std::string takeText(CFStringRef string) {
    std::string text = corefoundation::toString(string);
    CFRelease(string);
    return text;
}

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

// The 16 output data sources as item values and the name of each, against the list read and one name
// translation per source (with the name's text, which is what a caller reads a name for).
void AvailableDataSources(benchmark::State &state) {
    const Hardware hardware;
    const auto device = AudioDevice::make(kDevice);
    compare(
        state,
        [&] {
            for (const auto &source : device->availableDataSources(PropertyScope::output))
                benchmark::DoNotOptimize(source.name());
        },
        [&] {
            for (UInt32 source : rawList(state, kDevice, kDataSources)) {
                CFStringRef name = nullptr;
                AudioValueTranslation translation{&source, sizeof source, &name, sizeof name};
                UInt32 size = sizeof translation;
                if (AudioObjectGetPropertyData(kDevice, &kDataSourceName, 0, nullptr, &size, &translation) != 0)
                    state.SkipWithError("the raw translation failed");
                benchmark::DoNotOptimize(takeText(name));
            }
        });
}
BENCHMARK(AvailableDataSources)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A plug-in's description with its 16 named devices, against the device list read and each device's class
// and name reads (with the name's text).
void PlugInDescription(benchmark::State &state) {
    const Hardware hardware;
    const auto plugIn = AudioPlugIn::make(kPlugIn);
    compare(
        state, [&] { benchmark::DoNotOptimize(plugIn->debugDescription()); },
        [&] {
            for (AudioObjectID device : rawList(state, kPlugIn, kDeviceList)) {
                AudioClassID classID = 0;
                UInt32 size = sizeof classID;
                if (AudioObjectGetPropertyData(device, &kClass, 0, nullptr, &size, &classID) != 0)
                    state.SkipWithError("the raw class read failed");
                benchmark::DoNotOptimize(classID);
                CFStringRef name = nullptr;
                size = sizeof name;
                if (AudioObjectGetPropertyData(device, &kName, 0, nullptr, &size, &name) != 0)
                    state.SkipWithError("the raw name read failed");
                benchmark::DoNotOptimize(takeText(name));
            }
        });
}
BENCHMARK(PlugInDescription)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
