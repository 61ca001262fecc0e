#pragma once

#include "hardware/PropertyScope.h"
#include "platform/coreaudio/AudioHardware.h"

#include <cstddef>
#include <functional>
#include <string>

namespace halvoria {

namespace detail {

// What tells the item kinds of a device apart: the text their descriptions begin with and the
// translations that name them (and, for sources, give their kind).
struct DataSourceKind {
    static constexpr const char *prefix = "<DataSource: (";
    static constexpr AudioObjectPropertySelector nameSelector = kAudioDevicePropertyDataSourceNameForIDCFString;
    static constexpr AudioObjectPropertySelector kindSelector = kAudioDevicePropertyDataSourceKindForID;
};
struct ClockSourceKind {
    static constexpr const char *prefix = "<ClockSource: (";
    static constexpr AudioObjectPropertySelector nameSelector = kAudioDevicePropertyClockSourceNameForIDCFString;
    static constexpr AudioObjectPropertySelector kindSelector = kAudioDevicePropertyClockSourceKindForID;
};
struct ChannelNominalLineLevelKind {
    static constexpr const char *prefix = "<ChannelNominalLineLevel: (";
    static constexpr AudioObjectPropertySelector nameSelector =
        kAudioDevicePropertyChannelNominalLineLevelNameForIDCFString;
};
struct HighPassFilterSettingKind {
    static constexpr const char *prefix = "<HighPassFilterSetting: (";
    static constexpr AudioObjectPropertySelector nameSelector =
        kAudioDevicePropertyHighPassFilterSettingNameForIDCFString;
};

template <typename Kind>
concept HasKindSelector = requires {
    Kind::kindSelector;
};

// The name the device gives the item: a translation of the id (4 bytes) to a string at (selector, scope,
// main). Fails as a read; a translation that answers no string fails with kAudioHardwareUnspecifiedError.
std::string itemName(AudioObjectID deviceID, AudioObjectPropertySelector selector, PropertyScope scope, UInt32 id);
// The item's kind, a translation of the id to a UInt32.
UInt32 itemKind(AudioObjectID deviceID, AudioObjectPropertySelector selector, PropertyScope scope, UInt32 id);
// The prefix and `middle`, then a blank and the name in double quotes when it can be read, and ">"; a
// failed name read has logged its line and is dropped.
std::string describeItem(const char *prefix, const std::string &middle, const std::function<std::string()> &name);

} // namespace detail

// One of the items a device offers in a scope for selection (a data source, a clock source, a line level
// or a high-pass filter setting): a plain value naming the device by id, so it outlives the device object
// and asks the device afresh for its name. Devices know the kinds as AudioDevice::DataSource and so on.
template <typename Kind>
struct AudioDeviceItem {
    AudioObjectID deviceID = kAudioObjectUnknown;
    PropertyScope scope;
    UInt32 id = 0;

    std::string name() const { return detail::itemName(deviceID, Kind::nameSelector, scope, id); }
    UInt32 kind() const requires detail::HasKindSelector<Kind> {
        return detail::itemKind(deviceID, Kind::kindSelector, scope, id);
    }

    // "<DataSource: (output, 'ispk') \"Internal Speakers\">", or without the name when it cannot be read.
    std::string debugDescription() const;

    friend bool operator==(const AudioDeviceItem &, const AudioDeviceItem &) = default;
};

using AudioDeviceDataSource = AudioDeviceItem<detail::DataSourceKind>;
using AudioDeviceClockSource = AudioDeviceItem<detail::ClockSourceKind>;
using AudioDeviceChannelNominalLineLevel = AudioDeviceItem<detail::ChannelNominalLineLevelKind>;
using AudioDeviceHighPassFilterSetting = AudioDeviceItem<detail::HighPassFilterSettingKind>;

extern template struct AudioDeviceItem<detail::DataSourceKind>;
extern template struct AudioDeviceItem<detail::ClockSourceKind>;
extern template struct AudioDeviceItem<detail::ChannelNominalLineLevelKind>;
extern template struct AudioDeviceItem<detail::HighPassFilterSettingKind>;

// A play-through destination of a device: as the other items, in the play-through scope, which it does
// not carry.
struct AudioDevicePlayThroughDestination {
    AudioObjectID deviceID = kAudioObjectUnknown;
    UInt32 id = 0;

    std::string name() const;
    // "<PlayThroughDestination: 'id' \"name\">", or without the name when it cannot be read.
    std::string debugDescription() const;

    friend bool operator==(const AudioDevicePlayThroughDestination &,
                           const AudioDevicePlayThroughDestination &) = default;
};

namespace detail {

inline std::size_t combineHash(std::size_t seed, std::size_t value) noexcept {
    return seed ^ (value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2));
}

} // namespace detail

} // namespace halvoria

template <typename Kind>
struct std::hash<halvoria::AudioDeviceItem<Kind>> {
    std::size_t operator()(const halvoria::AudioDeviceItem<Kind> &item) const noexcept {
        std::size_t seed = std::hash<UInt32>()(item.deviceID);
        seed = halvoria::detail::combineHash(seed, std::hash<UInt32>()(item.scope.rawValue));
        return halvoria::detail::combineHash(seed, std::hash<UInt32>()(item.id));
    }
};

template <>
struct std::hash<halvoria::AudioDevicePlayThroughDestination> {
    std::size_t operator()(const halvoria::AudioDevicePlayThroughDestination &item) const noexcept {
        return halvoria::detail::combineHash(std::hash<UInt32>()(item.deviceID), std::hash<UInt32>()(item.id));
    }
};
