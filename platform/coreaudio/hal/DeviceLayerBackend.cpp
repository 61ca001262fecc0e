/*
 * Answers the hardware interface's property calls from the device layer's registry, for the system
 * object, each registered output device and each device's single output stream. Every call first
 * turns the object id and address into a Target with find, which decides which properties exist at
 * which scope and element. Reads fill a Reply, which sizes and copies the answer by the
 * interface's size rules. Writes pass the decoded value to the device's rate, volume and mute
 * setters. The two volume-conversion properties skip Reply and convert the caller's value in
 * place. From construction to destruction the backend observes the registry and turns each device
 * notification into propertiesChanged calls for the affected addresses.
 */
#include "platform/coreaudio/hal/DeviceLayerBackend.h"

#include "platform/audiotoolbox/ChannelLayoutTable.h"
#include "platform/corefoundation/CFBridging.h"
#include "platform/coreaudio/hal/VolumeCurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hal {

namespace {

using coreaudio::AudioDeviceRegistry;
using coreaudio::AudioOutputDevice;
using coreaudio::DeviceChange;
using coreaudio::DeviceFormat;

// find maps a selector to one of these only when the address's scope and element fit that object;
// read and write switch on it afterwards.
enum class Property {
    // The system object's
    devices,
    defaultInputDevice,
    defaultOutputDevice,
    translateUIDToDevice,
    // Devices' and streams'
    baseClass,
    classID,
    owner,
    // Devices'
    isAlive,
    name,
    uid,
    streamConfiguration,
    streams,
    nominalSampleRate,
    availableNominalSampleRates,
    preferredStereoChannels,
    volumeScalar,
    volumeDecibels,
    volumeRangeDecibels,
    volumeScalarToDecibels,
    volumeDecibelsToScalar,
    mute,
    processorOverload,
    // Streams'
    direction,
    isActive,
    startingChannel,
    terminalType,
    format,
    availableFormats,
};

// A stream id is resolved through the device that owns it, so a stream Target also carries that
// device.
enum class Kind { system, device, stream };

// A property that exists: of which object, and at which scope and element.
struct Target {
    Kind kind = Kind::system;
    Property property = Property::devices;
    // The device of a device or stream object.
    std::shared_ptr<AudioOutputDevice> device;
    // The address's own scope and element, which the reads of stream configuration, streams,
    // volume and mute depend on.
    AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal;
    AudioObjectPropertyElement element = kAudioObjectPropertyElementMain;
};

// What a read answers: one value, which needs its whole size; the elements of an array, as many as fit;
// or a string, handed out as a new CFString.
class Reply {
public:
    // Stores the object's raw bytes. elementSize_ stays 0, so copy needs room for the whole value.
    template <typename T>
    void value(const T &value) {
        const auto bytes = std::as_bytes(std::span(&value, 1));
        bytes_.assign(bytes.begin(), bytes.end());
    }
    // Records the element size, so copy can cut the array down to the whole elements that fit.
    template <typename T>
    void array(std::span<const T> elements) {
        const auto bytes = std::as_bytes(elements);
        bytes_.assign(bytes.begin(), bytes.end());
        elementSize_ = sizeof(T);
    }
    // Raw bytes count as one value, so the caller needs room for all of them; this serves
    // variable-length data such as an AudioBufferList.
    void bytes(std::vector<std::byte> bytes) { bytes_ = std::move(bytes); }
    // The text becomes a CFString only in copy, so a size query never creates one.
    void string(std::string text) { string_ = std::move(text); }

    // A string's size is that of one CFStringRef, because the caller receives a reference and not
    // characters.
    UInt32 size() const noexcept { return string_ ? UInt32(sizeof(CFStringRef)) : static_cast<UInt32>(bytes_.size()); }

    // Example: an array of three 4-byte ids (12 bytes) with *ioDataSize 10 gives 10 / 4 * 4 = 8,
    // so two ids are copied and 8 is reported. A single 8-byte value with room for 4 fails with a
    // bad-size status and writes nothing.
    OSStatus copy(UInt32 *ioDataSize, void *outData) const {
        if (string_) {
            if (*ioDataSize < sizeof(CFStringRef))
                return kAudioHardwareBadPropertySizeError;
            // Handed out with its one reference, which the caller owns.
            const CFStringRef string = corefoundation::bridge(*string_).transfer();
            // Only the pointer is copied into outData; releasing the string falls to the caller.
            std::memcpy(outData, &string, sizeof string);
            *ioDataSize = sizeof string;
            return kAudioHardwareNoError;
        }
        UInt32 size = this->size();
        if (elementSize_ != 0)
            size = std::min(size, *ioDataSize / elementSize_ * elementSize_);
        else if (*ioDataSize < size)
            return kAudioHardwareBadPropertySizeError;
        // An empty array, or room too small for even one element, writes nothing and still
        // succeeds with size 0.
        if (size > 0)
            std::memcpy(outData, bytes_.data(), size);
        *ioDataSize = size;
        return kAudioHardwareNoError;
    }

private:
    std::vector<std::byte> bytes_;
    UInt32 elementSize_ = 0;
    std::optional<std::string> string_;
};

// The system's properties, the device's global ones and all stream properties are accepted only at
// this scope and element.
bool isGlobalMain(const AudioObjectPropertyAddress &address) noexcept {
    return address.mScope == kAudioObjectPropertyScopeGlobal && address.mElement == kAudioObjectPropertyElementMain;
}

// Stream configuration and streams are accepted at either direction; the input side answers empty.
bool isOutputOrInput(AudioObjectPropertyScope scope) noexcept {
    return scope == kAudioObjectPropertyScopeOutput || scope == kAudioObjectPropertyScopeInput;
}

bool contains(const std::vector<AudioObjectPropertyElement> &elements, AudioObjectPropertyElement element) {
    return std::find(elements.begin(), elements.end(), element) != elements.end();
}

// The label of each channel of the device's layout, in channel order; none when the layout is unknown.
std::vector<AudioChannelLabel> channelLabelsOf(const DeviceFormat &format) {
    // Labels given explicitly take precedence over the layout tag. When the tag is not in the
    // table, the result is empty.
    if (!format.channelLabels.empty())
        return format.channelLabels;
    std::vector<AudioChannelLabel> labels;
    if (const auto channels = audiotoolbox::ChannelsOfTag(format.layoutTag)) {
        for (const AudioChannelDescription &channel : *channels)
            labels.push_back(channel.mChannelLabel);
    }
    return labels;
}

// The 1-based channels that the device's layout labels left and right. A stereo device that names no
// layout is left then right, as the engine's graph takes it.
std::optional<std::pair<UInt32, UInt32>> leftAndRightChannels(const DeviceFormat &format) {
    // With no layout named, only a two-channel device gets an answer (1, 2); a mono or
    // multichannel device without a layout has none.
    if (format.layoutTag == 0 && format.channelLabels.empty())
        return format.channels == 2 ? std::optional(std::pair<UInt32, UInt32>{1, 2}) : std::nullopt;
    const auto labels = channelLabelsOf(format);
    // The labels must cover every channel exactly, so a tag describing six channels on a
    // two-channel device gives no answer.
    if (labels.size() != format.channels)
        return std::nullopt;
    // The first occurrence of the label gives its position, counted from 1: for labels {Center,
    // Left, Right}, left is 2 and right is 3.
    const auto positionOf = [&](AudioChannelLabel label) -> std::optional<UInt32> {
        const auto found = std::find(labels.begin(), labels.end(), label);
        if (found == labels.end())
            return std::nullopt;
        return static_cast<UInt32>(found - labels.begin()) + 1;
    };
    const auto left = positionOf(kAudioChannelLabel_Left);
    const auto right = positionOf(kAudioChannelLabel_Right);
    if (!left || !right)
        return std::nullopt;
    return std::pair{*left, *right};
}

// A device that offers more than one rate takes a new one.
bool nominalSampleRateIsSettable(const AudioOutputDevice &device) {
    // A single range from 44100 to 44100 is not settable, while 44100 to 96000 or two separate
    // rates are. An empty list is not settable either.
    const auto ranges = device.availableNominalSampleRates();
    return ranges.size() > 1 || (ranges.size() == 1 && ranges.front().mMinimum < ranges.front().mMaximum);
}

// Interleaved float32 at the device's rate and channels.
AudioStreamBasicDescription streamFormatOf(const DeviceFormat &format) {
    // Two channels give 8 bytes per frame and per packet; each channel is a packed native-endian
    // 32-bit float.
    AudioStreamBasicDescription description{};
    description.mSampleRate = format.sampleRate;
    description.mFormatID = kAudioFormatLinearPCM;
    description.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
    description.mBytesPerPacket = format.channels * UInt32(sizeof(float));
    description.mFramesPerPacket = 1;
    description.mBytesPerFrame = format.channels * UInt32(sizeof(float));
    description.mChannelsPerFrame = format.channels;
    description.mBitsPerChannel = 32;
    return description;
}

// The format for each of the device's rate ranges: at that rate for a single rate, at any rate (0) for
// a range of rates.
std::vector<AudioStreamRangedDescription> availableStreamFormatsOf(const AudioOutputDevice &device) {
    const AudioStreamBasicDescription current = streamFormatOf(device.format());
    std::vector<AudioStreamRangedDescription> formats;
    // Each entry keeps the current channel count and takes the range as its rate range. For
    // example, ranges {48000, 48000} and {8000, 192000} give formats at 48000 and at 0.
    for (const AudioValueRange &range : device.availableNominalSampleRates()) {
        AudioStreamRangedDescription format{current, range};
        format.mFormat.mSampleRate = range.mMinimum == range.mMaximum ? range.mMinimum : 0;
        formats.push_back(format);
    }
    return formats;
}

std::optional<Property> systemProperty(const AudioObjectPropertyAddress &address) {
    if (!isGlobalMain(address))
        return std::nullopt;
    // The default system output device is answered the same way as the default output device.
    switch (address.mSelector) {
    case kAudioHardwarePropertyDevices: return Property::devices;
    case kAudioHardwarePropertyDefaultInputDevice: return Property::defaultInputDevice;
    case kAudioHardwarePropertyDefaultOutputDevice:
    case kAudioHardwarePropertyDefaultSystemOutputDevice: return Property::defaultOutputDevice;
    case kAudioHardwarePropertyTranslateUIDToDevice: return Property::translateUIDToDevice;
    default: return std::nullopt;
    }
}

std::optional<Property> deviceProperty(const AudioOutputDevice &device, const AudioObjectPropertyAddress &address) {
    // when turns a condition into the property or into nothing, which find then reports as an
    // unknown property.
    const auto when = [](bool applies, Property property) { return applies ? std::optional(property) : std::nullopt; };
    const bool globalMain = isGlobalMain(address);
    const bool main = address.mElement == kAudioObjectPropertyElementMain;
    const bool output = address.mScope == kAudioObjectPropertyScopeOutput;
    switch (address.mSelector) {
    case kAudioObjectPropertyBaseClass: return when(globalMain, Property::baseClass);
    case kAudioObjectPropertyClass: return when(globalMain, Property::classID);
    case kAudioObjectPropertyOwner: return when(globalMain, Property::owner);
    case kAudioDevicePropertyDeviceIsAlive: return when(globalMain, Property::isAlive);
    // The name is accepted at the main element in any scope, unlike the uid, which also needs the
    // global scope.
    case kAudioObjectPropertyName: return when(main, Property::name);
    case kAudioDevicePropertyDeviceUID: return when(globalMain, Property::uid);
    case kAudioDevicePropertyStreamConfiguration:
        return when(main && isOutputOrInput(address.mScope), Property::streamConfiguration);
    case kAudioDevicePropertyStreams: return when(main && isOutputOrInput(address.mScope), Property::streams);
    case kAudioDevicePropertyNominalSampleRate: return when(globalMain, Property::nominalSampleRate);
    case kAudioDevicePropertyAvailableNominalSampleRates:
        return when(globalMain, Property::availableNominalSampleRates);
    case kAudioDevicePropertyPreferredChannelsForStereo:
        // The layout is checked during the look-up itself, so hasProperty for preferred stereo
        // channels follows format changes as they happen.
        return when(output && main && leftAndRightChannels(device.format()).has_value(),
                    Property::preferredStereoChannels);
    case kAudioDevicePropertyVolumeScalar:
    case kAudioDevicePropertyVolumeDecibels:
    case kAudioDevicePropertyVolumeRangeDecibels:
    case kAudioDevicePropertyVolumeScalarToDecibels:
    case kAudioDevicePropertyVolumeDecibelsToScalar: {
        // All five volume selectors, including the range and both conversions, exist only at
        // output scope and only on the elements the device lists for volume.
        if (!output || !contains(device.volumeElements(), address.mElement))
            return std::nullopt;
        switch (address.mSelector) {
        case kAudioDevicePropertyVolumeScalar: return Property::volumeScalar;
        case kAudioDevicePropertyVolumeDecibels: return Property::volumeDecibels;
        case kAudioDevicePropertyVolumeRangeDecibels: return Property::volumeRangeDecibels;
        case kAudioDevicePropertyVolumeScalarToDecibels: return Property::volumeScalarToDecibels;
        default: return Property::volumeDecibelsToScalar;
        }
    }
    case kAudioDevicePropertyMute:
        return when(output && contains(device.muteElements(), address.mElement), Property::mute);
    case kAudioDeviceProcessorOverload: return when(globalMain, Property::processorOverload);
    default: return std::nullopt;
    }
}

// Virtual and physical formats are answered by the same property, as are their available lists.
std::optional<Property> streamProperty(const AudioObjectPropertyAddress &address) {
    if (!isGlobalMain(address))
        return std::nullopt;
    switch (address.mSelector) {
    case kAudioObjectPropertyBaseClass: return Property::baseClass;
    case kAudioObjectPropertyClass: return Property::classID;
    case kAudioObjectPropertyOwner: return Property::owner;
    case kAudioStreamPropertyDirection: return Property::direction;
    case kAudioStreamPropertyIsActive: return Property::isActive;
    case kAudioStreamPropertyStartingChannel: return Property::startingChannel;
    case kAudioStreamPropertyTerminalType: return Property::terminalType;
    case kAudioStreamPropertyVirtualFormat:
    case kAudioStreamPropertyPhysicalFormat: return Property::format;
    case kAudioStreamPropertyAvailableVirtualFormats:
    case kAudioStreamPropertyAvailablePhysicalFormats: return Property::availableFormats;
    default: return std::nullopt;
    }
}

// The device whose stream has the id, or null.
std::shared_ptr<AudioOutputDevice> deviceOfStream(const AudioDeviceRegistry &registry, AudioObjectID streamID) {
    // Scans the registry's devices in order and returns the first whose stream id matches.
    for (auto &device : registry.devices()) {
        if (device->streamID() == streamID)
            return std::move(device);
    }
    return nullptr;
}

// The property at the address, or the status for an unknown object or property.
OSStatus find(const AudioDeviceRegistry &registry, AudioObjectID objectID, const AudioObjectPropertyAddress &address,
              Target *target) {
    // Scope and element are stored before the object is known. The object is tried as the system,
    // then as a device, then as a stream. An unknown id gives a bad-object status; a known object
    // with an address that does not fit gives an unknown-property status.
    target->scope = address.mScope;
    target->element = address.mElement;
    std::optional<Property> property;
    if (objectID == kAudioObjectSystemObject) {
        target->kind = Kind::system;
        property = systemProperty(address);
    } else if ((target->device = registry.device(objectID))) {
        target->kind = Kind::device;
        property = deviceProperty(*target->device, address);
    } else if ((target->device = deviceOfStream(registry, objectID))) {
        target->kind = Kind::stream;
        property = streamProperty(address);
    } else {
        return kAudioHardwareBadObjectError;
    }
    if (!property)
        return kAudioHardwareUnknownPropertyError;
    target->property = *property;
    return kAudioHardwareNoError;
}

bool isSettable(const Target &target) {
    // The rate is settable only on a device that offers more than one rate. Volume and mute are
    // always settable. Everything else is read-only, including both conversions, even though
    // reading them overwrites the caller's buffer.
    switch (target.property) {
    case Property::nominalSampleRate: return nominalSampleRateIsSettable(*target.device);
    case Property::volumeScalar:
    case Property::volumeDecibels:
    case Property::mute: return true;
    default: return false;
    }
}

// The device for a UID qualifier (a CFString reference), or the status for another qualifier.
OSStatus deviceForUID(const AudioDeviceRegistry &registry, std::span<const std::byte> qualifier,
                      AudioObjectID *deviceID) {
    CFTypeRef reference = nullptr;
    // The qualifier must hold exactly one reference's bytes. A null reference, or one that is not
    // a string, gives an illegal-operation status. An unknown UID still succeeds and answers
    // kAudioObjectUnknown.
    if (qualifier.size() != sizeof reference)
        return kAudioHardwareBadPropertySizeError;
    std::memcpy(&reference, qualifier.data(), sizeof reference);
    const CFStringRef uid = reference ? corefoundation::dynamicCast<CFStringRef>(reference) : nullptr;
    if (uid == nullptr)
        return kAudioHardwareIllegalOperationError;
    const auto device = registry.deviceWithUID(corefoundation::toString(uid));
    *deviceID = device ? device->objectID() : kAudioObjectUnknown;
    return kAudioHardwareNoError;
}

OSStatus readSystem(const AudioDeviceRegistry &registry, const Target &target, std::span<const std::byte> qualifier,
                    Reply &reply) {
    switch (target.property) {
    case Property::devices: {
        // Ids appear in the order the registry lists its devices.
        std::vector<AudioObjectID> ids;
        for (const auto &device : registry.devices())
            ids.push_back(device->objectID());
        reply.array(std::span<const AudioObjectID>(ids));
        return kAudioHardwareNoError;
    }
    // This backend has no input devices, so the default input device always reads as unknown.
    case Property::defaultInputDevice: reply.value(kAudioObjectUnknown); return kAudioHardwareNoError;
    case Property::defaultOutputDevice: reply.value(registry.defaultOutputDevice()); return kAudioHardwareNoError;
    case Property::translateUIDToDevice: {
        AudioObjectID id = kAudioObjectUnknown;
        const OSStatus status = deviceForUID(registry, qualifier, &id);
        // The id is replied even when the qualifier is refused, but the failing status is still
        // returned.
        reply.value(id);
        return status;
    }
    default: return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus readDevice(const Target &target, Reply &reply) {
    const AudioOutputDevice &device = *target.device;
    // Any scope other than output (find lets only input through) reads as the empty side.
    const bool output = target.scope == kAudioObjectPropertyScopeOutput;
    switch (target.property) {
    case Property::baseClass:
    case Property::classID: reply.value(kAudioDeviceClassID); return kAudioHardwareNoError;
    case Property::owner: reply.value(kAudioObjectSystemObject); return kAudioHardwareNoError;
    case Property::isAlive: reply.value(UInt32(1)); return kAudioHardwareNoError;
    case Property::name: reply.string(device.name()); return kAudioHardwareNoError;
    case Property::uid: reply.string(device.uid()); return kAudioHardwareNoError;
    case Property::streamConfiguration: {
        // Output gives an AudioBufferList with one buffer that has the device's channel count, no
        // byte size and no data; input gives a list of zero buffers. The list is handed out as one
        // value, so the caller needs room for all of it.
        const UInt32 buffers = output ? 1 : 0;
        std::vector<std::byte> list(AudioBufferListByteSize(buffers));
        // The buffer count is the list's first field, so it is written at offset 0.
        std::memcpy(list.data(), &buffers, sizeof buffers);
        if (output) {
            const AudioBuffer buffer{device.format().channels, 0, nullptr};
            std::memcpy(list.data() + offsetof(AudioBufferList, mBuffers), &buffer, sizeof buffer);
        }
        reply.bytes(std::move(list));
        return kAudioHardwareNoError;
    }
    case Property::streams: {
        const AudioObjectID stream = device.streamID();
        // Input scope gives an empty array, whose size reads as 0.
        reply.array(output ? std::span(&stream, 1) : std::span<const AudioObjectID>());
        return kAudioHardwareNoError;
    }
    case Property::nominalSampleRate: reply.value(device.nominalSampleRate()); return kAudioHardwareNoError;
    case Property::availableNominalSampleRates: {
        const auto ranges = device.availableNominalSampleRates();
        reply.array(std::span<const AudioValueRange>(ranges));
        return kAudioHardwareNoError;
    }
    case Property::preferredStereoChannels: {
        const auto channels = leftAndRightChannels(device.format());
        // The layout is checked again because the format may have changed after find accepted the
        // address.
        if (!channels)
            return kAudioHardwareUnknownPropertyError; // the layout changed since the look-up
        const UInt32 pair[] = {channels->first, channels->second};
        reply.array(std::span<const UInt32>(pair));
        return kAudioHardwareNoError;
    }
    case Property::volumeScalar:
    case Property::volumeDecibels: {
        Float32 scalar = 0;
        if (const OSStatus status = device.volume(target.element, &scalar); status != kAudioHardwareNoError)
            return status;
        // The dB answer is derived from the stored scalar through the volume curve, not kept
        // separately.
        reply.value(target.property == Property::volumeScalar ? scalar : VolumeScalarToDb(scalar));
        return kAudioHardwareNoError;
    }
    case Property::volumeRangeDecibels:
        // The range is the curve's fixed limits, the same for every device and element.
        reply.value(AudioValueRange{kMinimumVolumeDb, kMaximumVolumeDb});
        return kAudioHardwareNoError;
    case Property::mute: {
        bool muted = false;
        if (const OSStatus status = device.mute(target.element, &muted); status != kAudioHardwareNoError)
            return status;
        reply.value(UInt32(muted ? 1 : 0));
        return kAudioHardwareNoError;
    }
    // Always reads 0; an overload shows only as a change notification.
    case Property::processorOverload: reply.value(UInt32(0)); return kAudioHardwareNoError;
    default: return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus readStream(const Target &target, Reply &reply) {
    const AudioOutputDevice &device = *target.device;
    switch (target.property) {
    case Property::baseClass:
    case Property::classID: reply.value(kAudioStreamClassID); return kAudioHardwareNoError;
    case Property::owner: reply.value(device.objectID()); return kAudioHardwareNoError;
    // Direction 0 marks an output stream.
    case Property::direction: reply.value(UInt32(0)); return kAudioHardwareNoError;
    case Property::isActive: reply.value(UInt32(1)); return kAudioHardwareNoError;
    case Property::startingChannel: reply.value(UInt32(1)); return kAudioHardwareNoError;
    case Property::terminalType: reply.value(kAudioStreamTerminalTypeUnknown); return kAudioHardwareNoError;
    case Property::format: reply.value(streamFormatOf(device.format())); return kAudioHardwareNoError;
    case Property::availableFormats: {
        const auto formats = availableStreamFormatsOf(device);
        reply.array(std::span<const AudioStreamRangedDescription>(formats));
        return kAudioHardwareNoError;
    }
    default: return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus read(const AudioDeviceRegistry &registry, const Target &target, std::span<const std::byte> qualifier,
              Reply &reply) {
    // Each kind has its own reader; the final return is reached only for a value outside the enum.
    switch (target.kind) {
    case Kind::system: return readSystem(registry, target, qualifier, reply);
    case Kind::device: return readDevice(target, reply);
    case Kind::stream: return readStream(target, reply);
    }
    return kAudioHardwareUnknownPropertyError;
}

// 'v2db' and 'db2v': the caller's value is replaced by its conversion.
OSStatus convert(const Target &target, UInt32 *ioDataSize, void *ioData) {
    Float32 value;
    // The caller's value is read from the start of the buffer, so extra room is accepted. NaN is
    // refused before converting, and the size written back is always 4.
    if (*ioDataSize < sizeof value)
        return kAudioHardwareBadPropertySizeError;
    std::memcpy(&value, ioData, sizeof value);
    if (std::isnan(value))
        return kAudioHardwareIllegalOperationError;
    value = target.property == Property::volumeScalarToDecibels ? VolumeScalarToDb(value) : VolumeDbToScalar(value);
    std::memcpy(ioData, &value, sizeof value);
    *ioDataSize = sizeof value;
    return kAudioHardwareNoError;
}

template <typename T>
OSStatus valueOf(std::span<const std::byte> data, T *value) {
    // The size must match exactly: a 4-byte write to the Float64 rate fails with a bad-size
    // status.
    if (data.size() != sizeof *value)
        return kAudioHardwareBadPropertySizeError;
    std::memcpy(value, data.data(), sizeof *value);
    return kAudioHardwareNoError;
}

OSStatus write(const Target &target, std::span<const std::byte> data) {
    AudioOutputDevice &device = *target.device;
    switch (target.property) {
    // Any rate within the size check is passed on; the device's setter decides whether to accept
    // it.
    case Property::nominalSampleRate: {
        Float64 rate;
        if (const OSStatus status = valueOf(data, &rate); status != kAudioHardwareNoError)
            return status;
        return device.setNominalSampleRate(rate);
    }
    case Property::volumeScalar:
    case Property::volumeDecibels: {
        Float32 value;
        if (const OSStatus status = valueOf(data, &value); status != kAudioHardwareNoError)
            return status;
        // NaN is refused before clamping or converting. A scalar is clamped, so 1.5 becomes 1 and
        // -0.2 becomes 0; a dB value goes through the curve instead.
        if (std::isnan(value))
            return kAudioHardwareIllegalOperationError;
        const Float32 scalar =
            target.property == Property::volumeScalar ? std::clamp<Float32>(value, 0, 1) : VolumeDbToScalar(value);
        return device.setVolume(target.element, scalar);
    }
    case Property::mute: {
        UInt32 value;
        if (const OSStatus status = valueOf(data, &value); status != kAudioHardwareNoError)
            return status;
        // Any nonzero value means muted.
        return device.setMute(target.element, value != 0);
    }
    default: return kAudioHardwareIllegalOperationError;
    }
}

constexpr AudioObjectPropertyAddress globalMain(AudioObjectPropertySelector selector) noexcept {
    return {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

} // namespace

DeviceLayerBackend::DeviceLayerBackend(coreaudio::AudioDeviceRegistry &registry)
    : registry_(registry), observer_(registry.addObserver(
                               [this](const coreaudio::DeviceNotification &notification) { report(notification); })) {}

DeviceLayerBackend::~DeviceLayerBackend() {
    registry_.removeObserver(observer_);
}

// Turns each registry notification into changed addresses on the right object: the device list and
// default output on the system object; rate, volume, mute, liveness and overload on the device;
// and the formats on the device's stream. A configuration change announces nothing here.
void DeviceLayerBackend::report(const coreaudio::DeviceNotification &notification) {
    const AudioObjectID device = notification.device;
    std::vector<AudioObjectPropertyAddress> addresses;
    switch (notification.change) {
    case DeviceChange::list:
        addresses = {globalMain(kAudioHardwarePropertyDevices)};
        propertiesChanged(kAudioObjectSystemObject, addresses);
        break;
    case DeviceChange::defaultOutput:
        addresses = {globalMain(kAudioHardwarePropertyDefaultOutputDevice),
                     globalMain(kAudioHardwarePropertyDefaultSystemOutputDevice)};
        propertiesChanged(kAudioObjectSystemObject, addresses);
        break;
    case DeviceChange::format: {
        addresses = {globalMain(kAudioDevicePropertyNominalSampleRate),
                     globalMain(kAudioDevicePropertyAvailableNominalSampleRates)};
        propertiesChanged(device, addresses);
        // The notification carries only the device's id, so the stream's formats are announced
        // only while the registry still holds the device.
        if (const auto changed = registry_.device(device)) {
            addresses = {globalMain(kAudioStreamPropertyVirtualFormat), globalMain(kAudioStreamPropertyPhysicalFormat),
                         globalMain(kAudioStreamPropertyAvailableVirtualFormats),
                         globalMain(kAudioStreamPropertyAvailablePhysicalFormats)};
            propertiesChanged(changed->streamID(), addresses);
        }
        break;
    }
    case DeviceChange::removed:
        addresses = {globalMain(kAudioDevicePropertyDeviceIsAlive)};
        propertiesChanged(device, addresses);
        break;
    case DeviceChange::volume:
        // Both the scalar and the dB value of each changed element are announced, at output scope,
        // matching where deviceProperty accepts them.
        for (const AudioObjectPropertyElement element : notification.elements) {
            addresses.push_back({kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, element});
            addresses.push_back({kAudioDevicePropertyVolumeDecibels, kAudioObjectPropertyScopeOutput, element});
        }
        propertiesChanged(device, addresses);
        break;
    case DeviceChange::mute:
        for (const AudioObjectPropertyElement element : notification.elements)
            addresses.push_back({kAudioDevicePropertyMute, kAudioObjectPropertyScopeOutput, element});
        propertiesChanged(device, addresses);
        break;
    case DeviceChange::overload:
        addresses = {globalMain(kAudioDeviceProcessorOverload)};
        propertiesChanged(device, addresses);
        break;
    case DeviceChange::configuration: break;
    }
}

bool DeviceLayerBackend::hasObject(AudioObjectID objectID) {
    // Checks objects in the same order as find: the system, then devices, then streams.
    return objectID == kAudioObjectSystemObject || registry_.device(objectID) != nullptr ||
           deviceOfStream(registry_, objectID) != nullptr;
}

bool DeviceLayerBackend::hasProperty(AudioObjectID objectID, const AudioObjectPropertyAddress &address) {
    Target target;
    // Any failing status counts as false, so an unknown object and an unknown property both give
    // false.
    return find(registry_, objectID, address, &target) == kAudioHardwareNoError;
}

OSStatus DeviceLayerBackend::isPropertySettable(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                                Boolean *outIsSettable) {
    Target target;
    if (const OSStatus status = find(registry_, objectID, address, &target); status != kAudioHardwareNoError)
        return status;
    *outIsSettable = isSettable(target);
    return kAudioHardwareNoError;
}

OSStatus DeviceLayerBackend::getPropertyDataSize(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                                 std::span<const std::byte> qualifier, UInt32 *outDataSize) {
    Target target;
    if (const OSStatus status = find(registry_, objectID, address, &target); status != kAudioHardwareNoError)
        return status;
    // The conversions always take one Float32, so their size is known without reading anything.
    if (target.property == Property::volumeScalarToDecibels || target.property == Property::volumeDecibelsToScalar) {
        *outDataSize = sizeof(Float32);
        return kAudioHardwareNoError;
    }
    Reply reply;
    // The size is measured by building the whole reply, so a translate-UID query with a bad
    // qualifier fails here with that qualifier's status.
    if (const OSStatus status = read(registry_, target, qualifier, reply); status != kAudioHardwareNoError)
        return status;
    *outDataSize = reply.size();
    return kAudioHardwareNoError;
}

OSStatus DeviceLayerBackend::getPropertyData(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                             std::span<const std::byte> qualifier, UInt32 *ioDataSize, void *outData) {
    Target target;
    if (const OSStatus status = find(registry_, objectID, address, &target); status != kAudioHardwareNoError)
        return status;
    // For conversions, outData is also the input: the value read from it is replaced by its
    // conversion.
    if (target.property == Property::volumeScalarToDecibels || target.property == Property::volumeDecibelsToScalar)
        return convert(target, ioDataSize, outData);
    Reply reply;
    if (const OSStatus status = read(registry_, target, qualifier, reply); status != kAudioHardwareNoError)
        return status;
    return reply.copy(ioDataSize, outData);
}

OSStatus DeviceLayerBackend::setPropertyData(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                             std::span<const std::byte>, UInt32 dataSize, const void *data) {
    Target target;
    if (const OSStatus status = find(registry_, objectID, address, &target); status != kAudioHardwareNoError)
        return status;
    // The settable check comes before any size check, so a write to a read-only property fails
    // with an illegal-operation status whatever its size. The qualifier is ignored.
    if (!isSettable(target))
        return kAudioHardwareIllegalOperationError;
    return write(target, {static_cast<const std::byte *>(data), dataSize});
}

} // namespace hal
