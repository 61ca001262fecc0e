#pragma once

#include "platform/coreaudio/CoreAudioBaseTypes.h"

// The converters of the extended audio-file services (ExtAudioFile.h), which encode PCM into a
// file's data format, and the statuses with which format conversion fails.
//
// A file's converter (kExtAudioFileProperty_AudioConverter) takes these properties, each a UInt32,
// before it starts encoding: for AAC the bit rate (kAudioConverterEncodeBitRate, bits per second)
// or the quality of variable bit rate (kAudioCodecPropertySoundQualityForVBR, 0 to 127); for Apple
// Lossless and FLAC the codec quality (kAudioConverterCodecQuality, 0 to 127), scaled onto the
// codec's compression levels; for every codec the bit-rate control mode, dithering and sample-rate
// conversion settings, which are kept but change nothing here. A property the codec does not use
// fails with kAudioConverterErr_PropertyNotSupported, one set after encoding started with
// kAudioConverterErr_OperationNotSupported.

using AudioConverterRef = struct OpaqueAudioConverter *;
using AudioConverterPropertyID = UInt32;

inline constexpr AudioConverterPropertyID kAudioConverterEncodeBitRate = FourCC("brat");
inline constexpr AudioConverterPropertyID kAudioConverterCodecQuality = FourCC("cdqu");
inline constexpr AudioConverterPropertyID kAudioCodecPropertyBitRateControlMode = FourCC("acbf");
inline constexpr AudioConverterPropertyID kAudioCodecPropertySoundQualityForVBR = FourCC("vbrq");
inline constexpr AudioConverterPropertyID kAudioCodecPropertyBitRateForVBR = FourCC("vbrb");
inline constexpr AudioConverterPropertyID kAudioConverterPropertyDithering = FourCC("dith");
inline constexpr AudioConverterPropertyID kAudioConverterPropertyDitherBitDepth = FourCC("dbit");
inline constexpr AudioConverterPropertyID kAudioConverterSampleRateConverterComplexity = FourCC("srca");
inline constexpr AudioConverterPropertyID kAudioConverterSampleRateConverterQuality = FourCC("srcq");

inline constexpr OSStatus kAudioConverterErr_PropertyNotSupported = static_cast<OSStatus>(FourCC("prop"));
inline constexpr OSStatus kAudioConverterErr_BadPropertySizeError = static_cast<OSStatus>(FourCC("!siz"));
inline constexpr OSStatus kAudioConverterErr_OperationNotSupported = static_cast<OSStatus>(FourCC("op??"));

inline constexpr OSStatus kAudioConverterErr_FormatNotSupported = static_cast<OSStatus>(FourCC("fmt?"));
inline constexpr OSStatus kAudioConverterErr_InvalidInputSize = static_cast<OSStatus>(FourCC("insz"));
inline constexpr OSStatus kAudioConverterErr_InvalidOutputSize = static_cast<OSStatus>(FourCC("otsz"));
inline constexpr OSStatus kAudioConverterErr_InputSampleRateOutOfRange = static_cast<OSStatus>(FourCC("!isr"));
inline constexpr OSStatus kAudioConverterErr_OutputSampleRateOutOfRange = static_cast<OSStatus>(FourCC("!osr"));

OSStatus AudioConverterSetProperty(AudioConverterRef inAudioConverter, AudioConverterPropertyID inPropertyID,
                                   UInt32 inPropertyDataSize, const void *inPropertyData);
