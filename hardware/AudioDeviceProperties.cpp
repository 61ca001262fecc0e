// The device-wide and per-scope properties of a device: identity, state, timing and configuration.

#include "hardware/AudioDevice.h"
#include "hardware/AudioStream.h"
#include "hardware/HalvoriaLog.h"
#include "platform/corefoundation/CFBridging.h"

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

namespace halvoria {

namespace {

// Reported as a failed getPropertyData with kAudioHardwareBadPropertySizeError, like other read
// failures; it never returns.
[[noreturn]] void failBadSize(AudioObjectID objectID, const PropertyAddress &property) {
    detail::throwFailure(detail::PropertyCall::getPropertyData, objectID, property, kAudioHardwareBadPropertySizeError);
}

// Reads a structure of variable size into a block of the size the interface reports. Both that size and
// the bytes the read returns must cover the header, and the bytes the entries its counts announce
// (`neededBytes` of the header); otherwise the block is freed and the read fails with
// kAudioHardwareBadPropertySizeError, so that no one writes or reads past the block. `prepare` fills in the
// header before the read.
template <typename Block, typename NeededBytes, typename Prepare>
Block readStructure(AudioObjectID objectID, const PropertyAddress &property, std::size_t headerSize,
                    NeededBytes neededBytes, Prepare prepare) {
    using T = typename Block::element_type;
    // This is the size the interface reports now. It can change before the read, which is why the
    // read's byte count is checked again below.
    const std::int64_t size = AudioObject::propertyDataSize(objectID, property);
    // Sizes below the header are rejected before allocating, so the header fields that prepare and
    // neededBytes touch always lie inside the block.
    if (size < static_cast<std::int64_t>(headerSize))
        failBadSize(objectID, property);
    // Block owns the malloc'd memory. failBadSize throws after this point, and unwinding the block
    // is what frees it.
    Block block(static_cast<T *>(std::malloc(static_cast<std::size_t>(size))));
    if (!block)
        throw std::bad_alloc();
    // Runs before the read so that input fields, such as the IOProc for stream usage, reach the
    // interface with the request.
    prepare(*block);
    const std::int64_t read = AudioObject::readRawPropertyData(objectID, property, block.get(), size);
    // The counts come from the header the interface has just written. For example, a layout
    // announcing 3 descriptions needs AudioChannelLayoutByteSize(3) bytes, and a shorter read
    // fails.
    if (read < static_cast<std::int64_t>(headerSize) || static_cast<UInt64>(read) < neededBytes(*block))
        failBadSize(objectID, property);
    return block;
}

// The bound of a buffer-size range, truncated toward zero; one that is no finite 64-bit number fails the
// read.
std::int64_t frameBound(AudioObjectID objectID, const PropertyAddress &property, Float64 bound) {
    // 2^63 itself does not fit in int64, hence the strict upper test; -2^63 does, hence the
    // inclusive lower one.
    constexpr Float64 limit = 9223372036854775808.0; // 2^63
    // NaN fails both comparisons, so it is rejected here, as are the infinities.
    if (!(bound >= -limit && bound < limit))
        detail::throwFailure(detail::PropertyCall::getPropertyData, objectID, property, kAudioHardwareUnspecifiedError);
    // Truncates toward zero: 14.9 becomes 14 and -0.5 becomes 0.
    return static_cast<std::int64_t>(bound);
}

} // namespace

std::string AudioDevice::configurationApplication() const {
    return stringProperty(PropertyAddress(kAudioDevicePropertyConfigurationApplication));
}

std::string AudioDevice::modelUID() const {
    return stringProperty(PropertyAddress(kAudioDevicePropertyModelUID));
}

// The ids of the related devices, each turned into a shared AudioDevice by detail::makeDevices.
std::vector<std::shared_ptr<AudioDevice>> AudioDevice::relatedDevices() const {
    return detail::makeDevices(
        getProperty(PropertyAddress(kAudioDevicePropertyRelatedDevices), elementType<AudioObjectID>));
}

void AudioDevice::setIsRunning(bool running) const {
    setFlagProperty(PropertyAddress(kAudioDevicePropertyDeviceIsRunning), running);
}

bool AudioDevice::canBeDefault(PropertyScope scope) const {
    return flagProperty(PropertyAddress(kAudioDevicePropertyDeviceCanBeDefaultDevice, scope));
}

bool AudioDevice::canBeSystemDefault(PropertyScope scope) const {
    return flagProperty(PropertyAddress(kAudioDevicePropertyDeviceCanBeDefaultSystemDevice, scope));
}

// The UInt32 read is widened, so the result is never negative and at most 4294967295 frames.
std::int64_t AudioDevice::latency(PropertyScope scope) const {
    return getProperty<UInt32>(PropertyAddress(kAudioDevicePropertyLatency, scope));
}

std::int64_t AudioDevice::inputLatency() const {
    return latency(PropertyScope::input);
}

std::int64_t AudioDevice::outputLatency() const {
    return latency(PropertyScope::output);
}

// Streams of one scope; each id becomes an AudioStream object.
std::vector<std::shared_ptr<AudioStream>> AudioDevice::streams(PropertyScope scope) const {
    return detail::constructEach<AudioStream>(
        getProperty(PropertyAddress(kAudioDevicePropertyStreams, scope), elementType<AudioObjectID>));
}

// Widened from UInt32 as latency is, so it always lies in 0 to 4294967295.
std::int64_t AudioDevice::safetyOffset(PropertyScope scope) const {
    return getProperty<UInt32>(PropertyAddress(kAudioDevicePropertySafetyOffset, scope));
}

std::int64_t AudioDevice::inputSafetyOffset() const {
    return safetyOffset(PropertyScope::input);
}

std::int64_t AudioDevice::outputSafetyOffset() const {
    return safetyOffset(PropertyScope::output);
}

// The URL is converted while the reference from the read is still alive.
foundation::URL AudioDevice::icon() const {
    return corefoundation::toURL(getProperty<CFURLRef>(PropertyAddress(kAudioDevicePropertyIcon)).get());
}

bool AudioDevice::isHidden() const {
    return flagProperty(PropertyAddress(kAudioDevicePropertyIsHidden));
}

// The two channels the device prefers for stereo in the scope, read by detail::readChannelPair.
AudioDevice::ChannelPair AudioDevice::preferredStereoChannels(PropertyScope scope) const {
    return detail::readChannelPair(objectID(), PropertyAddress(kAudioDevicePropertyPreferredChannelsForStereo, scope));
}

void AudioDevice::setPreferredStereoChannels(const ChannelPair &channels, PropertyScope scope) const {
    detail::writeChannelPair(objectID(), PropertyAddress(kAudioDevicePropertyPreferredChannelsForStereo, scope),
                             channels);
}

AudioDevice::ChannelPair AudioDevice::preferredInputStereoChannels() const {
    return preferredStereoChannels(PropertyScope::input);
}

void AudioDevice::setPreferredInputStereoChannels(const ChannelPair &channels) const {
    setPreferredStereoChannels(channels, PropertyScope::input);
}

AudioDevice::ChannelPair AudioDevice::preferredOutputStereoChannels() const {
    return preferredStereoChannels(PropertyScope::output);
}

void AudioDevice::setPreferredOutputStereoChannels(const ChannelPair &channels) const {
    setPreferredStereoChannels(channels, PropertyScope::output);
}

// The header size is the offset of the description array, so a layout with zero descriptions
// passes; neededBytes then checks the announced count.
std::unique_ptr<omberlyn::AudioChannelLayoutWrapper> AudioDevice::preferredChannelLayout(PropertyScope scope) const {
    auto block = readStructure<AudioChannelLayoutPtr>(
        objectID(), PropertyAddress(kAudioDevicePropertyPreferredChannelLayout, scope),
        offsetof(AudioChannelLayout, mChannelDescriptions),
        [](const AudioChannelLayout &layout) -> UInt64 {
            // For example, 2 descriptions need the header plus room for two
            // AudioChannelDescription entries.
            return AudioChannelLayoutByteSize(layout.mNumberChannelDescriptions);
        },
        [](AudioChannelLayout &) {});
    return std::make_unique<omberlyn::AudioChannelLayoutWrapper>(std::move(block));
}

// layout is dereferenced to size the write, so it must be non-null and hold as many descriptions
// as its count says.
void AudioDevice::setPreferredChannelLayout(const AudioChannelLayout *layout, PropertyScope scope) const {
    writeRawPropertyData(objectID(), PropertyAddress(kAudioDevicePropertyPreferredChannelLayout, scope), layout,
                         static_cast<std::int64_t>(AudioChannelLayoutByteSize(layout->mNumberChannelDescriptions)));
}

SInt32 AudioDevice::plugIn() const {
    return getProperty<SInt32>(PropertyAddress(kAudioDevicePropertyPlugIn));
}

bool AudioDevice::isRunningSomewhere() const {
    return flagProperty(PropertyAddress(kAudioDevicePropertyDeviceIsRunningSomewhere));
}

// -1 means no process holds the device exclusively; any other value is the owner's process id.
pid_t AudioDevice::hogMode() const {
    return getProperty<pid_t>(PropertyAddress(kAudioDevicePropertyHogMode));
}

void AudioDevice::setHogMode(pid_t owner) const {
    setProperty(PropertyAddress(kAudioDevicePropertyHogMode), owner);
}

bool AudioDevice::isHogged() const {
    // Each of these reads the property afresh, so two calls in a row can disagree if ownership
    // changes between them.
    return hogMode() != -1;
}

bool AudioDevice::isHogModeOwner() const {
    return hogMode() == getpid();
}

// Reads the owner first so that the write is skipped when this process already holds the device.
void AudioDevice::takeHogMode() const {
    const pid_t owner = hogMode();
    if (owner == getpid()) {
        log().debug("Ignoring request to take hog mode on already-hogged device 0x%x", objectID());
        return;
    }
    // Another owner is only logged; the write still happens and the system settles the outcome.
    if (owner != -1)
        log().error("Device 0x%x is already hogged by pid %d", objectID(), owner);
    log().info("Taking hog mode for device 0x%x", objectID());
    // Not a process id: the system decides who owns the device after the write.
    setHogMode(1);
}

// The mirror of takeHogMode: a free device is left untouched, and a device held by another process
// is logged before the write.
void AudioDevice::releaseHogMode() const {
    const pid_t owner = hogMode();
    if (owner == -1) {
        log().debug("Ignoring request to release hog mode on non-hogged device 0x%x", objectID());
        return;
    }
    if (owner != getpid())
        log().error("Device 0x%x is hogged by pid %d", objectID(), owner);
    log().info("Releasing hog mode for device 0x%x", objectID());
    // As with the write in takeHogMode, the value written does not decide ownership; hogMode read
    // afterwards shows the result.
    setHogMode(-1);
}

std::int64_t AudioDevice::bufferFrameSize() const {
    return getProperty<UInt32>(PropertyAddress(kAudioDevicePropertyBufferFrameSize));
}

// The range is checked before the cast, so 4294967296 fails with kAudio_ParamError instead of
// wrapping to 0, and -1 fails instead of becoming 4294967295.
void AudioDevice::setBufferFrameSize(std::int64_t frames) const {
    if (frames < 0 || frames > std::numeric_limits<UInt32>::max())
        detail::throwStatus(kAudio_ParamError);
    setProperty(PropertyAddress(kAudioDevicePropertyBufferFrameSize), static_cast<UInt32>(frames));
}

ClosedRange<std::int64_t> AudioDevice::bufferFrameSizeRange() const {
    const PropertyAddress property(kAudioDevicePropertyBufferFrameSizeRange);
    // The bounds arrive as Float64 values in an AudioValueRange.
    const auto range = getProperty<AudioValueRange>(property);
    // Both bounds are checked before their order, so a NaN bound fails here rather than slipping
    // past the comparison below.
    const std::int64_t minimum = frameBound(objectID(), property, range.mMinimum);
    const std::int64_t maximum = frameBound(objectID(), property, range.mMaximum);
    // The Float64 values are compared, not the truncated ones: {15.7, 15.2} fails even though both
    // truncate to 15.
    if (range.mMaximum < range.mMinimum)
        detail::throwFailure(detail::PropertyCall::getPropertyData, objectID(), property,
                             kAudioHardwareUnspecifiedError);
    return {minimum, maximum};
}

// Returned as the raw UInt32, not turned into a flag.
UInt32 AudioDevice::usesVariableBufferFrameSizes() const {
    return getProperty<UInt32>(PropertyAddress(kAudioDevicePropertyUsesVariableBufferFrameSizes));
}

Float32 AudioDevice::ioCycleUsage() const {
    return getProperty<Float32>(PropertyAddress(kAudioDevicePropertyIOCycleUsage));
}

// The header is the buffer count, and every buffer it announces must be in the bytes read; for
// example, 2 buffers need AudioBufferListByteSize(2).
std::unique_ptr<omberlyn::AudioBufferListWrapper> AudioDevice::streamConfiguration(PropertyScope scope) const {
    auto block = readStructure<omberlyn::MallocBlock<AudioBufferList>>(
        objectID(), PropertyAddress(kAudioDevicePropertyStreamConfiguration, scope),
        offsetof(AudioBufferList, mBuffers),
        [](const AudioBufferList &list) -> UInt64 { return AudioBufferListByteSize(list.mNumberBuffers); },
        [](AudioBufferList &) {});
    return std::make_unique<omberlyn::AudioBufferListWrapper>(std::move(block));
}

std::unique_ptr<omberlyn::AudioBufferListWrapper> AudioDevice::inputStreamConfiguration() const {
    return streamConfiguration(PropertyScope::input);
}

std::unique_ptr<omberlyn::AudioBufferListWrapper> AudioDevice::outputStreamConfiguration() const {
    return streamConfiguration(PropertyScope::output);
}

std::unique_ptr<omberlyn::AudioHardwareIOProcStreamUsageWrapper>
AudioDevice::ioProcStreamUsage(void *ioProc, PropertyScope scope) const {
    auto block = readStructure<omberlyn::MallocBlock<AudioHardwareIOProcStreamUsage>>(
        objectID(), PropertyAddress(kAudioDevicePropertyIOProcStreamUsage, scope),
        offsetof(AudioHardwareIOProcStreamUsage, mStreamIsOn),
        [](const AudioHardwareIOProcStreamUsage &usage) -> UInt64 {
            // The header ends at mStreamIsOn and each stream adds one 4-byte flag, so 3 streams
            // need that offset plus 12 bytes.
            return offsetof(AudioHardwareIOProcStreamUsage, mStreamIsOn) + UInt64{4} * usage.mNumberStreams;
        },
        // The IOProc whose usage the interface is asked for.
        [ioProc](AudioHardwareIOProcStreamUsage &usage) { usage.mIOProc = ioProc; });
    return std::make_unique<omberlyn::AudioHardwareIOProcStreamUsageWrapper>(std::move(block));
}

void AudioDevice::setIOProcStreamUsage(const AudioHardwareIOProcStreamUsage *usage, PropertyScope scope) const {
    // Counts above this bound fail with kAudio_ParamError before the size is computed or anything
    // is written.
    if (usage->mNumberStreams > 0x3FFFFFFC)
        detail::throwStatus(kAudio_ParamError);
    // usage is dereferenced for its count, so it must be non-null and carry a flag for each stream
    // it counts.
    writeRawPropertyData(objectID(), PropertyAddress(kAudioDevicePropertyIOProcStreamUsage, scope), usage,
                         omberlyn::ioProcStreamUsageSizeInBytes(usage->mNumberStreams));
}

// The rate the device measures now, which can differ from its nominal rate.
Float64 AudioDevice::actualSampleRate() const {
    return getProperty<Float64>(PropertyAddress(kAudioDevicePropertyActualSampleRate));
}

std::string AudioDevice::clockDevice() const {
    return stringProperty(PropertyAddress(kAudioDevicePropertyClockDevice));
}

// The workgroup of the device's IO thread for the scope, returned in a counted reference.
corefoundation::CFReference<os_workgroup_t> AudioDevice::ioThreadOSWorkgroup(PropertyScope scope) const {
    return getProperty<os_workgroup_t>(PropertyAddress(kAudioDevicePropertyIOThreadOSWorkgroup, scope));
}

} // namespace halvoria
