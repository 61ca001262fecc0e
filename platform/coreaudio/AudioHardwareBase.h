/*
 * Declares the numbers used to address objects of an audio hardware interface: UInt32 aliases for
 * class IDs and for the three parts of a property address, three structs whose layouts
 * static_asserts pin, and constexpr constants for selectors, scopes, elements, classes, transport
 * types and terminal types. A property is named by an AudioObjectPropertyAddress, which carries a
 * selector, a scope and an element, and each of the three parts has a wildcard constant. Many
 * selectors of different object kinds share one value. Code that switches on a selector therefore
 * cannot list every named constant as its own case label.
 */
#pragma once

#include "platform/coreaudio/CoreAudioBaseTypes.h"

// The vocabulary of the hardware interface: the classes of objects and the addresses of their properties
// (selector, scope, element).

using AudioClassID = UInt32;
using AudioObjectPropertySelector = UInt32;
using AudioObjectPropertyScope = UInt32;
using AudioObjectPropertyElement = UInt32;

// All three parts together, not the selector alone, pick one property. The static_assert after the
// struct holds it to three 4-byte fields in this order.
struct AudioObjectPropertyAddress {
    AudioObjectPropertySelector mSelector;
    AudioObjectPropertyScope mScope;
    AudioObjectPropertyElement mElement;
};
// Stops the build if a field changes width or padding appears: 3 × 4 = 12 bytes.
static_assert(sizeof(AudioObjectPropertyAddress) == 12);

// A value handed to a property together with room for the property's answer to it.
struct AudioValueTranslation {
    // Input pointer and its size come first, then output pointer and its size. With 8-byte
    // pointers, each UInt32 is followed by 4 bytes of padding: 8 + 4 + 4 + 8 + 4 + 4 = 32, the
    // size asserted below.
    void *mInputData;
    UInt32 mInputDataSize;
    void *mOutputData;
    UInt32 mOutputDataSize;
};
// With 4-byte pointers the struct would be 16 bytes and this assert would stop the build, so the
// layout is tied to 8-byte pointers.
static_assert(sizeof(AudioValueTranslation) == 32);

// Which streams of a device an IOProc uses: mNumberStreams flags follow the header.
struct AudioHardwareIOProcStreamUsage {
    // Kept as an untyped pointer. With 8 bytes for it and 4 for the count, the flags start at
    // offset 12, the figure AudioHardwareIOProcStreamUsageByteSize builds on.
    void *mIOProc;
    UInt32 mNumberStreams;
    // Declared with one slot, but the struct carries mNumberStreams flags. Every flag after the
    // first lies past sizeof, so a buffer for more than one stream has to be sized with
    // AudioHardwareIOProcStreamUsageByteSize and not with sizeof.
    UInt32 mStreamIsOn[1];
};
// An 8-byte pointer, a 4-byte count and one 4-byte flag make 16 bytes, the same as
// AudioHardwareIOProcStreamUsageByteSize(1).
static_assert(sizeof(AudioHardwareIOProcStreamUsage) == 16);

// The byte size of a stream usage with room for the given number of streams.
constexpr UInt32 AudioHardwareIOProcStreamUsageByteSize(UInt32 numberStreams) noexcept {
    // The result is offset 12 of the first flag plus 4 bytes per flag: 2 streams give 12 + 8 = 20
    // bytes, 1 gives 16, and 0 gives 12, less than sizeof the struct. The sum is computed in
    // UInt32, so a count above 1073741820 wraps around to a small size.
    return 12 + 4 * numberStreams;
}

// Each constant here is initialised from FourCC at compile time, which needs FourCC to be usable
// in a constant expression. The selector and scope wildcards come from the same four characters,
// so they compare equal as UInt32 values.
inline constexpr AudioObjectPropertySelector kAudioObjectPropertySelectorWildcard = FourCC("****");
inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeGlobal = FourCC("glob");
inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeInput = FourCC("inpt");
inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeOutput = FourCC("outp");
inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopePlayThrough = FourCC("ptru");
inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeWildcard = FourCC("****");
// Elements are plain numbers rather than four-character codes. The main element is 0 and the
// wildcard is the largest UInt32, 0xFFFFFFFF, so a numbered element meets the wildcard only at the
// very top of the range.
inline constexpr AudioObjectPropertyElement kAudioObjectPropertyElementMain = 0;
inline constexpr AudioObjectPropertyElement kAudioObjectPropertyElementWildcard = 0xFFFFFFFF;

// The properties that every object has.
inline constexpr AudioObjectPropertySelector kAudioObjectPropertyCreator = FourCC("oplg");
inline constexpr AudioObjectPropertySelector kAudioObjectPropertyBaseClass = FourCC("bcls");
inline constexpr AudioObjectPropertySelector kAudioObjectPropertyClass = FourCC("clas");
inline constexpr AudioObjectPropertySelector kAudioObjectPropertyOwner = FourCC("stdv");
inline constexpr AudioObjectPropertySelector kAudioObjectPropertyName = FourCC("lnam");
inline constexpr AudioObjectPropertySelector kAudioObjectPropertyModelName = FourCC("lmod");
inline constexpr AudioObjectPropertySelector kAudioObjectPropertyManufacturer = FourCC("lmak");
inline constexpr AudioObjectPropertySelector kAudioObjectPropertyElementName = FourCC("lchn");
inline constexpr AudioObjectPropertySelector kAudioObjectPropertyElementCategoryName = FourCC("lccn");
inline constexpr AudioObjectPropertySelector kAudioObjectPropertyElementNumberName = FourCC("lcnn");
inline constexpr AudioObjectPropertySelector kAudioObjectPropertyOwnedObjects = FourCC("ownd");
inline constexpr AudioObjectPropertySelector kAudioObjectPropertyIdentify = FourCC("iden");
inline constexpr AudioObjectPropertySelector kAudioObjectPropertySerialNumber = FourCC("snum");
inline constexpr AudioObjectPropertySelector kAudioObjectPropertyFirmwareVersion = FourCC("fwvn");

// The classes the hardware interface makes objects of.
inline constexpr AudioClassID kAudioObjectClassID = FourCC("aobj");
// Every class ID in this list is a different value. So, unlike many of the selectors below, a
// class ID alone names one class, and any of them can share one switch.
inline constexpr AudioClassID kAudioPlugInClassID = FourCC("aplg");
inline constexpr AudioClassID kAudioTransportManagerClassID = FourCC("trpm");
inline constexpr AudioClassID kAudioBoxClassID = FourCC("abox");
inline constexpr AudioClassID kAudioClockDeviceClassID = FourCC("aclk");
inline constexpr AudioClassID kAudioDeviceClassID = FourCC("adev");
inline constexpr AudioClassID kAudioAggregateDeviceClassID = FourCC("aagg");
inline constexpr AudioClassID kAudioSubDeviceClassID = FourCC("asub");
inline constexpr AudioClassID kAudioEndPointDeviceClassID = FourCC("edev");
inline constexpr AudioClassID kAudioEndPointClassID = FourCC("endp");
inline constexpr AudioClassID kAudioStreamClassID = FourCC("astr");
inline constexpr AudioClassID kAudioControlClassID = FourCC("actl");
inline constexpr AudioClassID kAudioSliderControlClassID = FourCC("sldr");
inline constexpr AudioClassID kAudioLevelControlClassID = FourCC("levl");
inline constexpr AudioClassID kAudioVolumeControlClassID = FourCC("vlme");
inline constexpr AudioClassID kAudioLFEVolumeControlClassID = FourCC("subv");
inline constexpr AudioClassID kAudioBooleanControlClassID = FourCC("togl");
inline constexpr AudioClassID kAudioMuteControlClassID = FourCC("mute");
inline constexpr AudioClassID kAudioSoloControlClassID = FourCC("solo");
inline constexpr AudioClassID kAudioJackControlClassID = FourCC("jack");
inline constexpr AudioClassID kAudioLFEMuteControlClassID = FourCC("subm");
inline constexpr AudioClassID kAudioPhantomPowerControlClassID = FourCC("phan");
inline constexpr AudioClassID kAudioPhaseInvertControlClassID = FourCC("phsi");
inline constexpr AudioClassID kAudioClipLightControlClassID = FourCC("clip");
inline constexpr AudioClassID kAudioTalkbackControlClassID = FourCC("talb");
inline constexpr AudioClassID kAudioListenbackControlClassID = FourCC("lsnb");
inline constexpr AudioClassID kAudioSelectorControlClassID = FourCC("slct");
inline constexpr AudioClassID kAudioDataSourceControlClassID = FourCC("dsrc");
inline constexpr AudioClassID kAudioDataDestinationControlClassID = FourCC("dest");
inline constexpr AudioClassID kAudioClockSourceControlClassID = FourCC("clck");
inline constexpr AudioClassID kAudioLineLevelControlClassID = FourCC("nlvl");
inline constexpr AudioClassID kAudioHighPassFilterControlClassID = FourCC("hipf");
inline constexpr AudioClassID kAudioStereoPanControlClassID = FourCC("span");
inline constexpr AudioClassID kAudioProcessClassID = FourCC("clnt");
inline constexpr AudioClassID kAudioTapClassID = FourCC("tcls");
inline constexpr AudioClassID kAudioSubTapClassID = FourCC("stap");

// The properties of plug-ins and transport managers.
inline constexpr AudioObjectPropertySelector kAudioPlugInPropertyBundleID = FourCC("piid");
inline constexpr AudioObjectPropertySelector kAudioPlugInPropertyDeviceList = FourCC("dev#");
inline constexpr AudioObjectPropertySelector kAudioPlugInPropertyTranslateUIDToDevice = FourCC("uidd");
inline constexpr AudioObjectPropertySelector kAudioPlugInPropertyBoxList = FourCC("box#");
inline constexpr AudioObjectPropertySelector kAudioPlugInPropertyTranslateUIDToBox = FourCC("uidb");
inline constexpr AudioObjectPropertySelector kAudioPlugInPropertyClockDeviceList = FourCC("clk#");
inline constexpr AudioObjectPropertySelector kAudioPlugInPropertyTranslateUIDToClockDevice = FourCC("uidc");
inline constexpr AudioObjectPropertySelector kAudioTransportManagerPropertyEndPointList = FourCC("end#");
inline constexpr AudioObjectPropertySelector kAudioTransportManagerPropertyTranslateUIDToEndPoint = FourCC("uide");
// Has the same value as the transport-type selectors of boxes, clock devices and devices. The
// selector value alone cannot tell these apart, and only one of them may be a case label in a
// given switch.
inline constexpr AudioObjectPropertySelector kAudioTransportManagerPropertyTransportType = FourCC("tran");

// The properties of boxes.
inline constexpr AudioObjectPropertySelector kAudioBoxPropertyBoxUID = FourCC("buid");
inline constexpr AudioObjectPropertySelector kAudioBoxPropertyTransportType = FourCC("tran");
inline constexpr AudioObjectPropertySelector kAudioBoxPropertyHasAudio = FourCC("bhau");
inline constexpr AudioObjectPropertySelector kAudioBoxPropertyHasVideo = FourCC("bhvi");
inline constexpr AudioObjectPropertySelector kAudioBoxPropertyHasMIDI = FourCC("bhmi");
inline constexpr AudioObjectPropertySelector kAudioBoxPropertyIsProtected = FourCC("bpro");
inline constexpr AudioObjectPropertySelector kAudioBoxPropertyAcquired = FourCC("bxon");
inline constexpr AudioObjectPropertySelector kAudioBoxPropertyAcquisitionFailed = FourCC("bxof");
inline constexpr AudioObjectPropertySelector kAudioBoxPropertyDeviceList = FourCC("bdv#");
inline constexpr AudioObjectPropertySelector kAudioBoxPropertyClockDeviceList = FourCC("bcl#");

// The properties of clock devices.
inline constexpr AudioObjectPropertySelector kAudioClockDevicePropertyDeviceUID = FourCC("cuid");
inline constexpr AudioObjectPropertySelector kAudioClockDevicePropertyTransportType = FourCC("tran");
// Clock domain, alive, running, latency, nominal sample rate and its list of available rates carry
// the same values as the device selectors of the same names. kAudioClockDevicePropertyControlList
// also equals kAudioObjectPropertyControlList.
inline constexpr AudioObjectPropertySelector kAudioClockDevicePropertyClockDomain = FourCC("clkd");
inline constexpr AudioObjectPropertySelector kAudioClockDevicePropertyDeviceIsAlive = FourCC("livn");
inline constexpr AudioObjectPropertySelector kAudioClockDevicePropertyDeviceIsRunning = FourCC("goin");
inline constexpr AudioObjectPropertySelector kAudioClockDevicePropertyLatency = FourCC("ltnc");
inline constexpr AudioObjectPropertySelector kAudioClockDevicePropertyControlList = FourCC("ctrl");
inline constexpr AudioObjectPropertySelector kAudioClockDevicePropertyNominalSampleRate = FourCC("nsrt");
inline constexpr AudioObjectPropertySelector kAudioClockDevicePropertyAvailableNominalSampleRates = FourCC("nsr#");

// The properties that devices share with clock devices, and those of every device.
inline constexpr AudioObjectPropertySelector kAudioObjectPropertyControlList = FourCC("ctrl");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyConfigurationApplication = FourCC("capp");
// The fourth character is a space, and FourCC gets the literal as written. The space must stay
// here and in the other codes that end in one.
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceUID = FourCC("uid ");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyModelUID = FourCC("muid");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyTransportType = FourCC("tran");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyRelatedDevices = FourCC("akin");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyClockDomain = FourCC("clkd");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceIsAlive = FourCC("livn");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceIsRunning = FourCC("goin");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceCanBeDefaultDevice = FourCC("dflt");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceCanBeDefaultSystemDevice = FourCC("sflt");
// Equal to the clock-device and stream latency selectors, so the value does not say which kind of
// object's latency is meant.
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyLatency = FourCC("ltnc");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyStreams = FourCC("stm#");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertySafetyOffset = FourCC("saft");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyNominalSampleRate = FourCC("nsrt");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyAvailableNominalSampleRates = FourCC("nsr#");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyIcon = FourCC("icon");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyIsHidden = FourCC("hidn");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyPreferredChannelsForStereo = FourCC("dch2");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyPreferredChannelLayout = FourCC("srnd");

// How a device is attached.
inline constexpr UInt32 kAudioDeviceTransportTypeUnknown = 0;
inline constexpr UInt32 kAudioDeviceTransportTypeBuiltIn = FourCC("bltn");
inline constexpr UInt32 kAudioDeviceTransportTypeAggregate = FourCC("grup");
inline constexpr UInt32 kAudioDeviceTransportTypeVirtual = FourCC("virt");
inline constexpr UInt32 kAudioDeviceTransportTypePCI = FourCC("pci ");
inline constexpr UInt32 kAudioDeviceTransportTypeUSB = FourCC("usb ");
inline constexpr UInt32 kAudioDeviceTransportTypeFireWire = FourCC("1394");
inline constexpr UInt32 kAudioDeviceTransportTypeBluetooth = FourCC("blue");
inline constexpr UInt32 kAudioDeviceTransportTypeBluetoothLE = FourCC("blea");
// The HDMI and DisplayPort codes share their values with the terminal types of the same names
// below. A value alone cannot tell the two lists apart.
inline constexpr UInt32 kAudioDeviceTransportTypeHDMI = FourCC("hdmi");
inline constexpr UInt32 kAudioDeviceTransportTypeDisplayPort = FourCC("dprt");
inline constexpr UInt32 kAudioDeviceTransportTypeAirPlay = FourCC("airp");
inline constexpr UInt32 kAudioDeviceTransportTypeAVB = FourCC("eavb");
inline constexpr UInt32 kAudioDeviceTransportTypeThunderbolt = FourCC("thun");
inline constexpr UInt32 kAudioDeviceTransportTypeContinuityCaptureWired = FourCC("ccwd");
inline constexpr UInt32 kAudioDeviceTransportTypeContinuityCaptureWireless = FourCC("ccwl");
inline constexpr UInt32 kAudioDeviceTransportTypeContinuityCapture = FourCC("ccap");

// The properties of streams.
inline constexpr AudioObjectPropertySelector kAudioStreamPropertyIsActive = FourCC("sact");
inline constexpr AudioObjectPropertySelector kAudioStreamPropertyDirection = FourCC("sdir");
inline constexpr AudioObjectPropertySelector kAudioStreamPropertyTerminalType = FourCC("term");
inline constexpr AudioObjectPropertySelector kAudioStreamPropertyStartingChannel = FourCC("schn");
// Same value as kAudioDevicePropertyLatency and kAudioClockDevicePropertyLatency.
inline constexpr AudioObjectPropertySelector kAudioStreamPropertyLatency = FourCC("ltnc");
inline constexpr AudioObjectPropertySelector kAudioStreamPropertyVirtualFormat = FourCC("sfmt");
inline constexpr AudioObjectPropertySelector kAudioStreamPropertyAvailableVirtualFormats = FourCC("sfma");
// Ends in a space, like kAudioDevicePropertyDeviceUID, and the space is part of the code.
inline constexpr AudioObjectPropertySelector kAudioStreamPropertyPhysicalFormat = FourCC("pft ");
inline constexpr AudioObjectPropertySelector kAudioStreamPropertyAvailablePhysicalFormats = FourCC("pfta");

// What a stream ends in.
inline constexpr UInt32 kAudioStreamTerminalTypeUnknown = 0;
// Unknown above is 0, so a zeroed terminal type matches it. Every other terminal type is a FourCC
// code.
inline constexpr UInt32 kAudioStreamTerminalTypeLine = FourCC("line");
inline constexpr UInt32 kAudioStreamTerminalTypeDigitalAudioInterface = FourCC("spdf");
inline constexpr UInt32 kAudioStreamTerminalTypeSpeaker = FourCC("spkr");
inline constexpr UInt32 kAudioStreamTerminalTypeHeadphones = FourCC("hdph");
inline constexpr UInt32 kAudioStreamTerminalTypeLFESpeaker = FourCC("lfes");
inline constexpr UInt32 kAudioStreamTerminalTypeReceiverSpeaker = FourCC("rspk");
inline constexpr UInt32 kAudioStreamTerminalTypeMicrophone = FourCC("micr");
inline constexpr UInt32 kAudioStreamTerminalTypeHeadsetMicrophone = FourCC("hmic");
inline constexpr UInt32 kAudioStreamTerminalTypeReceiverMicrophone = FourCC("rmic");
// The fourth character is an underscore, part of the code as written.
inline constexpr UInt32 kAudioStreamTerminalTypeTTY = FourCC("tty_");
inline constexpr UInt32 kAudioStreamTerminalTypeHDMI = FourCC("hdmi");
inline constexpr UInt32 kAudioStreamTerminalTypeDisplayPort = FourCC("dprt");

// The properties of controls: the scope and element a control acts on, and the values of each kind. The
// decibel ones of level controls are the value and range in dB and the conversions on the control's curve.
inline constexpr AudioObjectPropertySelector kAudioControlPropertyScope = FourCC("cscp");
// Every control selector in this group has a value different from the others in the group, so all
// of them can share one switch.
inline constexpr AudioObjectPropertySelector kAudioControlPropertyElement = FourCC("celm");
inline constexpr AudioObjectPropertySelector kAudioSliderControlPropertyValue = FourCC("sdrv");
inline constexpr AudioObjectPropertySelector kAudioSliderControlPropertyRange = FourCC("sdrr");
inline constexpr AudioObjectPropertySelector kAudioLevelControlPropertyScalarValue = FourCC("lcsv");
inline constexpr AudioObjectPropertySelector kAudioLevelControlPropertyDecibelValue = FourCC("lcdv");
inline constexpr AudioObjectPropertySelector kAudioLevelControlPropertyDecibelRange = FourCC("lcdr");
// The two conversion selectors differ only in the order of their last two characters. Swapping
// them reverses the direction of the conversion.
inline constexpr AudioObjectPropertySelector kAudioLevelControlPropertyConvertScalarToDecibels = FourCC("lcsd");
inline constexpr AudioObjectPropertySelector kAudioLevelControlPropertyConvertDecibelsToScalar = FourCC("lcds");
inline constexpr AudioObjectPropertySelector kAudioBooleanControlPropertyValue = FourCC("bcvl");
inline constexpr AudioObjectPropertySelector kAudioSelectorControlPropertyCurrentItem = FourCC("scci");
inline constexpr AudioObjectPropertySelector kAudioSelectorControlPropertyAvailableItems = FourCC("scai");
inline constexpr AudioObjectPropertySelector kAudioSelectorControlPropertyItemName = FourCC("scin");
inline constexpr AudioObjectPropertySelector kAudioSelectorControlPropertyItemKind = FourCC("clkk");
inline constexpr AudioObjectPropertySelector kAudioStereoPanControlPropertyValue = FourCC("spcv");
inline constexpr AudioObjectPropertySelector kAudioStereoPanControlPropertyPanningChannels = FourCC("spcc");
