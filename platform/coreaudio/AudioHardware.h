/*
 * Declares the vocabulary of the hardware interface: object ids with their two reserved values,
 * status codes, and property selectors for the system object, devices, aggregates, endpoints,
 * processes and taps. It also declares the functions that read and write properties, register
 * listeners, start, stop and time devices, and create or destroy aggregates and taps. Those
 * functions forward to a backend, so a selector here is only a code that callers and the backend
 * agree on. New ids come from coreaudio::AllocateAudioObjectID, which begins after the reserved
 * values.
 */
#pragma once

#include "platform/corefoundation/CATapDescription.h"
#include "platform/corefoundation/CFDictionary.h"
#include "platform/coreaudio/AudioBufferList.h"
#include "platform/coreaudio/AudioHardwareBase.h"
#include "platform/coreaudio/CoreAudioBaseTypes.h"
#include "platform/coreaudio/AudioTimeStamp.h"

#include <functional>
#include <memory>

// Audio objects and the hardware's statuses.
//
// Every audio object of the process (output devices, and the hardware model's other objects) is
// named by an AudioObjectID from one process-wide allocator. Ids are never reused, so a stale id
// names nothing rather than another object.

using AudioObjectID = UInt32;

// Id 0 names no object. The device registry holds it as its default while it has no devices, and
// the allocator's sequence begins above it.
inline constexpr AudioObjectID kAudioObjectUnknown = 0;
// The system object carries the kAudioHardwareProperty selectors below. As the second reserved
// value it sits just under the first allocated id, 2.
inline constexpr AudioObjectID kAudioObjectSystemObject = 1;

// Zero is success; each error below is a separate nonzero code built with FourCC.
inline constexpr OSStatus kAudioHardwareNoError = 0;
inline constexpr OSStatus kAudioHardwareNotRunningError = static_cast<OSStatus>(FourCC("stop"));
inline constexpr OSStatus kAudioHardwareUnspecifiedError = static_cast<OSStatus>(FourCC("what"));
inline constexpr OSStatus kAudioHardwareUnknownPropertyError = static_cast<OSStatus>(FourCC("who?"));
inline constexpr OSStatus kAudioHardwareBadPropertySizeError = static_cast<OSStatus>(FourCC("!siz"));
inline constexpr OSStatus kAudioHardwareIllegalOperationError = static_cast<OSStatus>(FourCC("nope"));
inline constexpr OSStatus kAudioHardwareBadObjectError = static_cast<OSStatus>(FourCC("!obj"));
// The device registry's setDefaultOutputDevice returns this for an id that names none of its
// devices.
inline constexpr OSStatus kAudioHardwareBadDeviceError = static_cast<OSStatus>(FourCC("!dev"));
inline constexpr OSStatus kAudioHardwareBadStreamError = static_cast<OSStatus>(FourCC("!str"));
inline constexpr OSStatus kAudioHardwareUnsupportedOperationError = static_cast<OSStatus>(FourCC("unop"));
inline constexpr OSStatus kAudioHardwareNotReadyError = static_cast<OSStatus>(FourCC("nrdy"));
inline constexpr OSStatus kAudioDeviceUnsupportedFormatError = static_cast<OSStatus>(FourCC("!dat"));
inline constexpr OSStatus kAudioDevicePermissionsError = static_cast<OSStatus>(FourCC("!hog"));

namespace coreaudio {

// The next unused id, from 2 up; safe from any thread.
AudioObjectID AllocateAudioObjectID() noexcept;

} // namespace coreaudio

namespace dispatch {
// Forward declaration only, because the listener functions take the queue by shared pointer and
// need no complete type.
class DispatchQueue;
}

// The hardware interface: properties of audio objects, listeners to their changes, device start, stop
// and time, aggregate devices and process taps. Every function forwards to the process's backend
// (platform/coreaudio/hal/Backend.h); what the objects are and what their properties hold is the
// backend's. A reference-counted value a property answers is handed out with one reference, which the
// caller owns.

// The procedure a device calls for each I/O cycle. This layer passes identifiers of such procedures
// along and never calls one.
using AudioDeviceIOProc = OSStatus (*)(AudioObjectID inDevice, const AudioTimeStamp *inNow,
                                       const AudioBufferList *inInputData, const AudioTimeStamp *inInputTime,
                                       AudioBufferList *outOutputData, const AudioTimeStamp *inOutputTime,
                                       void *inClientData);
using AudioDeviceIOProcID = AudioDeviceIOProc;

// A listener: told the number of addresses that changed and the addresses. A registration is known by
// this pointer (and its queue), so the same pointer removes it again.
using AudioObjectPropertyListenerBlock =
    std::shared_ptr<const std::function<void(UInt32 inNumberAddresses, const AudioObjectPropertyAddress *inAddresses)>>;

// The properties of the system object.
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyDevices = FourCC("dev#");
// The default input, output and system output devices are three separate selectors;
// AudioDeviceRegistry tracks only an output default.
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultInputDevice = FourCC("dIn ");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultOutputDevice = FourCC("dOut");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultSystemOutputDevice = FourCC("sOut");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyTranslateUIDToDevice = FourCC("uidd");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyMixStereoToMono = FourCC("stmo");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyPlugInList = FourCC("plg#");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyTranslateBundleIDToPlugIn = FourCC("bidp");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyTransportManagerList = FourCC("tmg#");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyTranslateBundleIDToTransportManager = FourCC("tmbi");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyBoxList = FourCC("box#");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyTranslateUIDToBox = FourCC("uidb");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyClockDeviceList = FourCC("clk#");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyTranslateUIDToClockDevice = FourCC("uidc");
// ProcessIsMain and ProcessIsMaster have different codes, so a backend that answers one does not
// thereby answer the other.
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyProcessIsMain = FourCC("main");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyProcessIsMaster = FourCC("mast");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyIsInitingOrExiting = FourCC("inot");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyUserIDChanged = FourCC("euid");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyProcessInputMute = FourCC("pmin");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyProcessIsAudible = FourCC("pmut");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertySleepingIsAllowed = FourCC("slep");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyUnloadingIsAllowed = FourCC("unld");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyHogModeIsAllowed = FourCC("hogr");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyUserSessionIsActiveOrHeadless = FourCC("user");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyServiceRestarted = FourCC("srst");
// Its value is an AudioHardwarePowerHint, declared just below.
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyPowerHint = FourCC("powh");

// What the process asks of the system's power management.
using AudioHardwarePowerHint = UInt32;
// Zero asks for nothing in particular; the only other value is 1.
inline constexpr AudioHardwarePowerHint kAudioHardwarePowerHintNone = 0;
inline constexpr AudioHardwarePowerHint kAudioHardwarePowerHintFavorSavingPower = 1;

// The properties of devices beyond those they share with clock devices (AudioHardwareBase.h). The
// decibel ones are the volumes in dB, their ranges, and the conversions on the device's own curve.
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyPlugIn = FourCC("plug");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceHasChanged = FourCC("diff");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceIsRunningSomewhere = FourCC("gone");
inline constexpr AudioObjectPropertySelector kAudioDeviceProcessorOverload = FourCC("over");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyIOStoppedAbnormally = FourCC("stpd");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyHogMode = FourCC("oink");
// BufferFrameSize and BufferFrameSizeRange are distinct selectors, so reading the current size and
// reading its bounds are two separate requests.
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyBufferFrameSize = FourCC("fsiz");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyBufferFrameSizeRange = FourCC("fsz#");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyUsesVariableBufferFrameSizes = FourCC("vfsz");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyIOCycleUsage = FourCC("ncyc");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyStreamConfiguration = FourCC("slay");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyIOProcStreamUsage = FourCC("suse");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyActualSampleRate = FourCC("asrt");
// Has the same code as kAudioAggregateDevicePropertyClockDevice, so on an aggregate the two names
// address a single property.
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyClockDevice = FourCC("apcd");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyIOThreadOSWorkgroup = FourCC("oswg");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyProcessMute = FourCC("appm");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyJackIsConnected = FourCC("jack");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyVolumeScalar = FourCC("volm");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyVolumeDecibels = FourCC("vold");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyVolumeRangeDecibels = FourCC("vdb#");
// The two conversion selectors run in opposite directions and have separate codes, so a backend
// must answer each one on its own.
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyVolumeScalarToDecibels = FourCC("v2db");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyVolumeDecibelsToScalar = FourCC("db2v");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyStereoPan = FourCC("span");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyStereoPanChannels = FourCC("spn#");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyMute = FourCC("mute");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertySolo = FourCC("solo");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyPhantomPower = FourCC("phan");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyPhaseInvert = FourCC("phsi");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyClipLight = FourCC("clip");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyTalkback = FourCC("talb");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyListenback = FourCC("lsnb");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyDataSource = FourCC("ssrc");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyDataSources = FourCC("ssc#");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyDataSourceNameForIDCFString = FourCC("lscn");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyDataSourceKindForID = FourCC("ssck");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyClockSource = FourCC("csrc");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyClockSources = FourCC("csc#");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyClockSourceNameForIDCFString = FourCC("lcsn");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyClockSourceKindForID = FourCC("csck");
// The play-through selectors repeat the main path's volume, pan and destination set under codes of
// their own, so none of them collides with a main-path selector.
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyPlayThru = FourCC("thru");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyPlayThruSolo = FourCC("thrs");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyPlayThruVolumeScalar = FourCC("mvsc");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyPlayThruVolumeDecibels = FourCC("mvdb");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyPlayThruVolumeRangeDecibels = FourCC("mvd#");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyPlayThruVolumeScalarToDecibels = FourCC("mv2d");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyPlayThruVolumeDecibelsToScalar = FourCC("mv2s");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyPlayThruStereoPan = FourCC("mspn");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyPlayThruStereoPanChannels = FourCC("msp#");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyPlayThruDestination = FourCC("mdds");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyPlayThruDestinations = FourCC("mdd#");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyPlayThruDestinationNameForIDCFString = FourCC("mddc");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyChannelNominalLineLevel = FourCC("nlvl");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyChannelNominalLineLevels = FourCC("nlv#");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyChannelNominalLineLevelNameForIDCFString =
    FourCC("lcnl");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyHighPassFilterSetting = FourCC("hipf");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyHighPassFilterSettings = FourCC("hip#");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyHighPassFilterSettingNameForIDCFString =
    FourCC("hipl");
// The sub-volume group follows the same pattern of scalar, decibels, range and both conversions,
// plus its own mute.
inline constexpr AudioObjectPropertySelector kAudioDevicePropertySubVolumeScalar = FourCC("svlm");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertySubVolumeDecibels = FourCC("svld");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertySubVolumeRangeDecibels = FourCC("svd#");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertySubVolumeScalarToDecibels = FourCC("sv2d");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertySubVolumeDecibelsToScalar = FourCC("sd2v");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertySubMute = FourCC("smut");
// Enabling detection and reading its state are two selectors, so a listener for the state is not
// told about changes to the enable setting.
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyVoiceActivityDetectionEnable = FourCC("vAd+");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyVoiceActivityDetectionState = FourCC("vAdS");

// The system object's lists and translations of processes and taps.
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyProcessObjectList = FourCC("prs#");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyTranslatePIDToProcessObject = FourCC("id2p");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyTapList = FourCC("tps#");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyTranslateUIDToTap = FourCC("tidu");

// The properties of aggregate devices and the keys of their compositions.
inline constexpr AudioObjectPropertySelector kAudioAggregateDevicePropertyFullSubDeviceList = FourCC("grup");
// Shares its code with kAudioEndPointDevicePropertyEndPointList, and Composition shares one with
// kAudioEndPointDevicePropertyComposition. Because the values are equal, only the object an
// address is sent to tells which property is meant.
inline constexpr AudioObjectPropertySelector kAudioAggregateDevicePropertyActiveSubDeviceList = FourCC("agrp");
inline constexpr AudioObjectPropertySelector kAudioAggregateDevicePropertyComposition = FourCC("acom");
inline constexpr AudioObjectPropertySelector kAudioAggregateDevicePropertyMainSubDevice = FourCC("amst");
// Equal to kAudioDevicePropertyClockDevice; see the note there.
inline constexpr AudioObjectPropertySelector kAudioAggregateDevicePropertyClockDevice = FourCC("apcd");
inline constexpr AudioObjectPropertySelector kAudioAggregateDevicePropertyTapList = FourCC("tap#");
inline constexpr AudioObjectPropertySelector kAudioAggregateDevicePropertySubTapList = FourCC("atap");
// These keys are plain C string constants, so finding them among other keys needs a string
// comparison, since == on two const char pointers compares addresses.
inline constexpr const char *kAudioAggregateDeviceIsPrivateKey = "private";
inline constexpr const char *kAudioAggregateDeviceIsStackedKey = "stacked";

// How well a subdevice or subtap of an aggregate follows the aggregate's clock.
inline constexpr AudioObjectPropertySelector kAudioSubDevicePropertyExtraLatency = FourCC("xltc");
inline constexpr AudioObjectPropertySelector kAudioSubDevicePropertyDriftCompensation = FourCC("drft");
inline constexpr AudioObjectPropertySelector kAudioSubDevicePropertyDriftCompensationQuality = FourCC("drfq");
// Sub-tap selectors reuse the sub-device codes one for one, so a single handler can serve both,
// and only the object id tells a sub-tap from a sub-device.
inline constexpr AudioObjectPropertySelector kAudioSubTapPropertyExtraLatency = FourCC("xltc");
inline constexpr AudioObjectPropertySelector kAudioSubTapPropertyDriftCompensation = FourCC("drft");
inline constexpr AudioObjectPropertySelector kAudioSubTapPropertyDriftCompensationQuality = FourCC("drfq");
// The qualities run from 0 to 0x7F in steps of 0x20: 0, 32, 64, 96, and then 127 at the top.
inline constexpr UInt32 kAudioAggregateDriftCompensationMinQuality = 0;
inline constexpr UInt32 kAudioAggregateDriftCompensationLowQuality = 0x20;
inline constexpr UInt32 kAudioAggregateDriftCompensationMediumQuality = 0x40;
inline constexpr UInt32 kAudioAggregateDriftCompensationHighQuality = 0x60;
inline constexpr UInt32 kAudioAggregateDriftCompensationMaxQuality = 0x7F;

// The properties of endpoint devices.
inline constexpr AudioObjectPropertySelector kAudioEndPointDevicePropertyComposition = FourCC("acom");
inline constexpr AudioObjectPropertySelector kAudioEndPointDevicePropertyEndPointList = FourCC("agrp");
// Unlike the two endpoint selectors above, this one has a code no aggregate selector shares.
inline constexpr AudioObjectPropertySelector kAudioEndPointDevicePropertyIsPrivate = FourCC("priv");

// The properties of process objects and taps.
inline constexpr AudioObjectPropertySelector kAudioProcessPropertyPID = FourCC("ppid");
// The process selectors answer for one process object at a time;
// kAudioHardwarePropertyTranslatePIDToProcessObject is what leads from a process id to that
// object.
inline constexpr AudioObjectPropertySelector kAudioProcessPropertyBundleID = FourCC("pbid");
inline constexpr AudioObjectPropertySelector kAudioProcessPropertyDevices = FourCC("pdv#");
inline constexpr AudioObjectPropertySelector kAudioProcessPropertyIsRunning = FourCC("pir?");
inline constexpr AudioObjectPropertySelector kAudioProcessPropertyIsRunningInput = FourCC("piri");
inline constexpr AudioObjectPropertySelector kAudioProcessPropertyIsRunningOutput = FourCC("piro");
inline constexpr AudioObjectPropertySelector kAudioTapPropertyUID = FourCC("tuid");
inline constexpr AudioObjectPropertySelector kAudioTapPropertyDescription = FourCC("tdsc");
inline constexpr AudioObjectPropertySelector kAudioTapPropertyFormat = FourCC("tfmt");

// A null address answers false without consulting the backend.
Boolean AudioObjectHasProperty(AudioObjectID inObjectID, const AudioObjectPropertyAddress *inAddress);
// A null address or outIsSettable returns kAudio_ParamError.
OSStatus AudioObjectIsPropertySettable(AudioObjectID inObjectID, const AudioObjectPropertyAddress *inAddress,
                                       Boolean *outIsSettable);
// The address and outDataSize are required. The qualifier pointer may be null only when
// inQualifierDataSize is 0, in which case the backend sees an empty qualifier.
OSStatus AudioObjectGetPropertyDataSize(AudioObjectID inObjectID, const AudioObjectPropertyAddress *inAddress,
                                        UInt32 inQualifierDataSize, const void *inQualifierData, UInt32 *outDataSize);
// *ioDataSize is the room at outData on the way in and the number of bytes written on the way out.
OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress *inAddress,
                                    UInt32 inQualifierDataSize, const void *inQualifierData, UInt32 *ioDataSize,
                                    void *outData);
// inData may be null only with inDataSize 0, and the qualifier follows the same rule as in the
// other property functions.
OSStatus AudioObjectSetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress *inAddress,
                                    UInt32 inQualifierDataSize, const void *inQualifierData, UInt32 inDataSize,
                                    const void *inData);

// The listener is called, on the queue or (without one) on the interface's own serial queue, whenever
// properties of the object that match the address (wildcards included) change. Registrations outlive the
// object. A call that begins after the removal has returned calls nothing.
OSStatus AudioObjectAddPropertyListenerBlock(AudioObjectID inObjectID, const AudioObjectPropertyAddress *inAddress,
                                             const std::shared_ptr<dispatch::DispatchQueue> &inDispatchQueue,
                                             const AudioObjectPropertyListenerBlock &inListener);
// Needs a non-null address and listener pointer; unlike adding, it does not require the function
// inside the pointer to be non-empty.
OSStatus AudioObjectRemovePropertyListenerBlock(AudioObjectID inObjectID, const AudioObjectPropertyAddress *inAddress,
                                                const std::shared_ptr<dispatch::DispatchQueue> &inDispatchQueue,
                                                const AudioObjectPropertyListenerBlock &inListener);

// Forwarded with no argument checks, a null procedure id included; AudioDeviceStop behaves the
// same.
OSStatus AudioDeviceStart(AudioObjectID inDevice, AudioDeviceIOProcID inProcID);
// The requested start time must not be null, or the call returns kAudio_ParamError.
OSStatus AudioDeviceStartAtTime(AudioObjectID inDevice, AudioDeviceIOProcID inProcID,
                                AudioTimeStamp *ioRequestedStartTime, UInt32 inFlags);
OSStatus AudioDeviceStop(AudioObjectID inDevice, AudioDeviceIOProcID inProcID);
// A null outTime returns kAudio_ParamError before the backend is reached.
OSStatus AudioDeviceGetCurrentTime(AudioObjectID inDevice, AudioTimeStamp *outTime);
OSStatus AudioDeviceGetNearestStartTime(AudioObjectID inDevice, AudioTimeStamp *ioRequestedStartTime, UInt32 inFlags);
// Both the input and the output time are required.
OSStatus AudioDeviceTranslateTime(AudioObjectID inDevice, const AudioTimeStamp *inTime, AudioTimeStamp *outTime);

// Both the description and outDeviceID must be non-null; AudioHardwareCreateProcessTap has the
// same requirement for its description and outTapID.
OSStatus AudioHardwareCreateAggregateDevice(CFDictionaryRef inDescription, AudioObjectID *outDeviceID);
OSStatus AudioHardwareDestroyAggregateDevice(AudioObjectID inDeviceID);
OSStatus AudioHardwareCreateProcessTap(const CATapDescription *inDescription, AudioObjectID *outTapID);
// Takes only an id, so nothing is checked before the backend sees it.
OSStatus AudioHardwareDestroyProcessTap(AudioObjectID inTapID);
