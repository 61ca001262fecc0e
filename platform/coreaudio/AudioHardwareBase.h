#pragma once

#include "platform/coreaudio/CoreAudioBaseTypes.h"

// The vocabulary of the hardware interface: the classes of objects and the addresses of their properties
// (selector, scope, element).

using AudioClassID = UInt32;
using AudioObjectPropertySelector = UInt32;
using AudioObjectPropertyScope = UInt32;
using AudioObjectPropertyElement = UInt32;

struct AudioObjectPropertyAddress {
    AudioObjectPropertySelector mSelector;
    AudioObjectPropertyScope mScope;
    AudioObjectPropertyElement mElement;
};
static_assert(sizeof(AudioObjectPropertyAddress) == 12);

// A value handed to a property together with room for the property's answer to it.
struct AudioValueTranslation {
    void *mInputData;
    UInt32 mInputDataSize;
    void *mOutputData;
    UInt32 mOutputDataSize;
};
static_assert(sizeof(AudioValueTranslation) == 32);

// Which streams of a device an IOProc uses: mNumberStreams flags follow the header.
struct AudioHardwareIOProcStreamUsage {
    void *mIOProc;
    UInt32 mNumberStreams;
    UInt32 mStreamIsOn[1];
};
static_assert(sizeof(AudioHardwareIOProcStreamUsage) == 16);

// The byte size of a stream usage with room for the given number of streams.
constexpr UInt32 AudioHardwareIOProcStreamUsageByteSize(UInt32 numberStreams) noexcept {
    return 12 + 4 * numberStreams;
}

inline constexpr AudioObjectPropertySelector kAudioObjectPropertySelectorWildcard = FourCC("****");
inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeGlobal = FourCC("glob");
inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeInput = FourCC("inpt");
inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeOutput = FourCC("outp");
inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopePlayThrough = FourCC("ptru");
inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeWildcard = FourCC("****");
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
