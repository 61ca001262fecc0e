#pragma once

#include "platform/coreaudio/CoreAudioBaseTypes.h"

// The statuses with which PCM format conversion fails.

inline constexpr OSStatus kAudioConverterErr_FormatNotSupported = static_cast<OSStatus>(FourCC("fmt?"));
inline constexpr OSStatus kAudioConverterErr_InvalidInputSize = static_cast<OSStatus>(FourCC("insz"));
inline constexpr OSStatus kAudioConverterErr_InvalidOutputSize = static_cast<OSStatus>(FourCC("otsz"));
inline constexpr OSStatus kAudioConverterErr_InputSampleRateOutOfRange = static_cast<OSStatus>(FourCC("!isr"));
inline constexpr OSStatus kAudioConverterErr_OutputSampleRateOutOfRange = static_cast<OSStatus>(FourCC("!osr"));
