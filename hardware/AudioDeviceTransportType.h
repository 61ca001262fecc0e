/*
 * Wraps the transport-type code in a value type built on FourCharCodeValue and gives it one named
 * constant per known transport. It also specializes std::hash so the type can key unordered
 * containers. The constants are declared static const inside the struct and defined after it as
 * inline constexpr. The two steps are needed because a static member of the struct's own type
 * cannot be defined while the struct is still incomplete.
 */
#pragma once

#include "hardware/FourCharCodeValue.h"
#include "platform/coreaudio/AudioHardwareBase.h"

#include <string>

namespace halvoria {

// How a device is attached: the interface's transport-type code, written as a number or a four-char text
// ("usb "). Devices know it as AudioDevice::TransportType; it stands alone because clock devices, the
// base class of devices, answer it too.
struct AudioDeviceTransportType : detail::FourCharCodeValue<AudioDeviceTransportType> {
    using FourCharCodeValue::FourCharCodeValue;

    // Only declared here; each one gets its value below the struct, once the type is complete.
    static const AudioDeviceTransportType unknown;
    static const AudioDeviceTransportType builtIn;
    static const AudioDeviceTransportType aggregate;
    // The trailing underscore is there because virtual is a keyword.
    static const AudioDeviceTransportType virtual_;
    static const AudioDeviceTransportType pci;
    static const AudioDeviceTransportType usb;
    static const AudioDeviceTransportType fireWire;
    static const AudioDeviceTransportType bluetooth;
    static const AudioDeviceTransportType bluetoothLE;
    static const AudioDeviceTransportType hdmi;
    static const AudioDeviceTransportType displayPort;
    static const AudioDeviceTransportType airPlay;
    static const AudioDeviceTransportType avb;
    static const AudioDeviceTransportType thunderbolt;
    // The three Continuity Capture constants each take their own code: wired, wireless and the
    // plain one.
    static const AudioDeviceTransportType continuityCaptureWired;
    static const AudioDeviceTransportType continuityCaptureWireless;
    static const AudioDeviceTransportType continuityCapture;

    // "Built-in", "Bluetooth Low Energy", ... for the named types, otherwise the code in single quotes.
    std::string debugDescription() const;
};

// inline makes each one a single definition across every translation unit that includes the
// header, and constexpr lets it be used in constant expressions. Each one passes its raw code to
// the constructor inherited from FourCharCodeValue.
inline constexpr AudioDeviceTransportType AudioDeviceTransportType::unknown{kAudioDeviceTransportTypeUnknown};
inline constexpr AudioDeviceTransportType AudioDeviceTransportType::builtIn{kAudioDeviceTransportTypeBuiltIn};
inline constexpr AudioDeviceTransportType AudioDeviceTransportType::aggregate{kAudioDeviceTransportTypeAggregate};
inline constexpr AudioDeviceTransportType AudioDeviceTransportType::virtual_{kAudioDeviceTransportTypeVirtual};
inline constexpr AudioDeviceTransportType AudioDeviceTransportType::pci{kAudioDeviceTransportTypePCI};
inline constexpr AudioDeviceTransportType AudioDeviceTransportType::usb{kAudioDeviceTransportTypeUSB};
inline constexpr AudioDeviceTransportType AudioDeviceTransportType::fireWire{kAudioDeviceTransportTypeFireWire};
inline constexpr AudioDeviceTransportType AudioDeviceTransportType::bluetooth{kAudioDeviceTransportTypeBluetooth};
inline constexpr AudioDeviceTransportType AudioDeviceTransportType::bluetoothLE{kAudioDeviceTransportTypeBluetoothLE};
inline constexpr AudioDeviceTransportType AudioDeviceTransportType::hdmi{kAudioDeviceTransportTypeHDMI};
inline constexpr AudioDeviceTransportType AudioDeviceTransportType::displayPort{kAudioDeviceTransportTypeDisplayPort};
inline constexpr AudioDeviceTransportType AudioDeviceTransportType::airPlay{kAudioDeviceTransportTypeAirPlay};
inline constexpr AudioDeviceTransportType AudioDeviceTransportType::avb{kAudioDeviceTransportTypeAVB};
inline constexpr AudioDeviceTransportType AudioDeviceTransportType::thunderbolt{kAudioDeviceTransportTypeThunderbolt};
inline constexpr AudioDeviceTransportType AudioDeviceTransportType::continuityCaptureWired{
    kAudioDeviceTransportTypeContinuityCaptureWired};
inline constexpr AudioDeviceTransportType AudioDeviceTransportType::continuityCaptureWireless{
    kAudioDeviceTransportTypeContinuityCaptureWireless};
inline constexpr AudioDeviceTransportType AudioDeviceTransportType::continuityCapture{
    kAudioDeviceTransportTypeContinuityCapture};

} // namespace halvoria

// Written at global scope with the qualified name std::hash. The hashing is left to
// FourCharCodeHash, so the type can key std::unordered_map and std::unordered_set like the other
// code types.
template <>
struct std::hash<halvoria::AudioDeviceTransportType>
    : halvoria::detail::FourCharCodeHash<halvoria::AudioDeviceTransportType> {};
