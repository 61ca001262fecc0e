/*
 * Declares the interface the graph's nodes implement and the constants callers use to address
 * them. A caller holds an AudioUnit, which is a raw pointer to OpaqueAudioComponentInstance. It
 * goes through the four free functions, which reject null pointers and then call the unit's
 * virtual method of the same kind. Parameters carry one Float32 value; properties carry an untyped
 * buffer with a byte size. Ids, scopes and elements are plain UInt32 values, so nothing at compile
 * time ties a property id to a sensible scope or element; each override has to reject the
 * combinations it does not serve.
 */
#pragma once

#include "platform/coreaudio/CoreAudioBaseTypes.h"

// Audio units as the audio-engine graph's nodes expose them: parameters and properties addressed by
// id, scope and element. The units themselves are the nodes' (platform/avfaudio); this is how
// callers reach them.

using AudioUnitParameterID = UInt32;
using AudioUnitParameterValue = Float32;
using AudioUnitPropertyID = UInt32;
using AudioUnitScope = UInt32;
using AudioUnitElement = UInt32;

// Type, subtype and manufacturer are four-character codes, such as the kAudioUnitType_,
// kAudioUnitSubType_ and kAudioUnitManufacturer_ values below.
struct AudioComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
};

// What every unit answers; the nodes implement it.
class OpaqueAudioComponentInstance {
public:
    // The defaults in AudioUnit.cpp refuse every id; a node overrides the ones it answers. Only
    // the free functions below check pointers for null, so an override called directly gets no
    // such check.
    virtual OSStatus getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue *value);
    virtual OSStatus setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue value);
    virtual OSStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void *data,
                                 UInt32 *dataSize);
    virtual OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 const void *data, UInt32 dataSize);

protected:
    // The destructor is protected and non-virtual, so code holding only an AudioUnit pointer
    // cannot delete the unit; the node's owner keeps that job.
    ~OpaqueAudioComponentInstance() = default;
};
using AudioUnit = OpaqueAudioComponentInstance *;

// Component codes built with FourCC from four characters; they are compared as whole OSType
// values.
inline constexpr OSType kAudioUnitType_Output = FourCC("auou");
inline constexpr OSType kAudioUnitType_Mixer = FourCC("aumx");
inline constexpr OSType kAudioUnitType_Effect = FourCC("aufx");
inline constexpr OSType kAudioUnitType_FormatConverter = FourCC("aufc");
inline constexpr OSType kAudioUnitSubType_AUConverter = FourCC("conv");
inline constexpr OSType kAudioUnitSubType_NBandEQ = FourCC("nbeq");
inline constexpr OSType kAudioUnitManufacturer_Apple = FourCC("appl");

// Scope 0 addresses the unit as a whole; 1 and 2 address one of its input or output elements,
// chosen by the element argument.
inline constexpr AudioUnitScope kAudioUnitScope_Global = 0;
inline constexpr AudioUnitScope kAudioUnitScope_Input = 1;
inline constexpr AudioUnitScope kAudioUnitScope_Output = 2;

// The only parameter id declared here; a unit that does not override getParameter or setParameter
// refuses it too.
inline constexpr AudioUnitParameterID kHALOutputParam_Volume = 14;

// Property ids whose data goes through the untyped buffer and size of getProperty and setProperty.
inline constexpr AudioUnitPropertyID kAudioUnitProperty_RenderQuality = 26;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_SampleRateConverterComplexity = 3014;

// The steps are 0x20 apart, and Max is 0x7F rather than 0x80, so every step fits in seven bits.
inline constexpr UInt32 kRenderQuality_Max = 0x7F;
inline constexpr UInt32 kRenderQuality_High = 0x60;
inline constexpr UInt32 kRenderQuality_Medium = 0x40;
inline constexpr UInt32 kRenderQuality_Low = 0x20;
inline constexpr UInt32 kRenderQuality_Min = 0;

// These are four-character codes rather than an ordered scale, so they can only be compared for
// equality.
inline constexpr UInt32 kAudioUnitSampleRateConverterComplexity_Linear = FourCC("line");
inline constexpr UInt32 kAudioUnitSampleRateConverterComplexity_Normal = FourCC("norm");
inline constexpr UInt32 kAudioUnitSampleRateConverterComplexity_Mastering = FourCC("bats");
inline constexpr UInt32 kAudioUnitSampleRateConverterComplexity_MinimumPhase = FourCC("minp");

// Every status here is negative; the default methods use the first two, and node overrides may
// return any of them.
inline constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;
inline constexpr OSStatus kAudioUnitErr_InvalidParameter = -10878;
inline constexpr OSStatus kAudioUnitErr_InvalidElement = -10877;
inline constexpr OSStatus kAudioUnitErr_InvalidScope = -10866;
inline constexpr OSStatus kAudioUnitErr_InvalidPropertyValue = -10851;
inline constexpr OSStatus kAudioUnitErr_InvalidParameterValue = -66743;
inline constexpr OSStatus kAudioComponentErr_InstanceInvalidated = -66749;

// Each fails with kAudio_ParamError for a null unit or pointer, else answers the unit's status.
// Buffer offsets other than 0 are not supported (kAudio_ParamError).
OSStatus AudioUnitGetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue *outValue);
OSStatus AudioUnitSetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue inValue,
                               UInt32 inBufferOffsetInFrames);
// ioDataSize is handed to the unit as is; the unit decides how it reads and updates it.
OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, void *outData, UInt32 *ioDataSize);
OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, const void *inData, UInt32 inDataSize);
