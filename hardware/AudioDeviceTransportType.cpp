/*
 * Turns a transport-type code into a readable name for debugging. A table pairs each named
 * constant with its text, and detail::describeCode looks the raw value up in it.
 */
#include "hardware/AudioDeviceTransportType.h"

#include "hardware/NamedCodes.h"

namespace halvoria {

std::string AudioDeviceTransportType::debugDescription() const {
    // The table is static and constexpr, so it is built once at compile time rather than on each
    // call. A new transport constant needs a row here as well as a static member in the header, or
    // it is never named.
    static constexpr detail::NamedCode names[] = {
        {kAudioDeviceTransportTypeUnknown, "Unknown"},
        {kAudioDeviceTransportTypeBuiltIn, "Built-in"},
        {kAudioDeviceTransportTypeAggregate, "Aggregate"},
        {kAudioDeviceTransportTypeVirtual, "Virtual"},
        {kAudioDeviceTransportTypePCI, "PCI"},
        {kAudioDeviceTransportTypeUSB, "USB"},
        {kAudioDeviceTransportTypeFireWire, "FireWire"},
        {kAudioDeviceTransportTypeBluetooth, "Bluetooth"},
        {kAudioDeviceTransportTypeBluetoothLE, "Bluetooth Low Energy"},
        {kAudioDeviceTransportTypeHDMI, "HDMI"},
        {kAudioDeviceTransportTypeDisplayPort, "DisplayPort"},
        {kAudioDeviceTransportTypeAirPlay, "AirPlay"},
        {kAudioDeviceTransportTypeAVB, "AVB"},
        {kAudioDeviceTransportTypeThunderbolt, "Thunderbolt"},
        {kAudioDeviceTransportTypeContinuityCaptureWired, "Continuity Capture Wired"},
        {kAudioDeviceTransportTypeContinuityCaptureWireless, "Continuity Capture Wireless"},
        {kAudioDeviceTransportTypeContinuityCapture, "Continuity Capture"},
    };
    return detail::describeCode(rawValue, names);
}

} // namespace halvoria
