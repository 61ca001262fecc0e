#pragma once

#include <cstdint>

// The scalar types, status codes and four-character codes that every Core Audio structure is made of.

using UInt8 = std::uint8_t;
using SInt8 = std::int8_t;
using UInt16 = std::uint16_t;
using SInt16 = std::int16_t;
using UInt32 = std::uint32_t;
using SInt32 = std::int32_t;
using UInt64 = std::uint64_t;
using SInt64 = std::int64_t;
using Float32 = float;
using Float64 = double;
using Boolean = unsigned char;

using OSStatus = SInt32;
using FourCharCode = UInt32;
using OSType = FourCharCode;

// A four-character code from its text, first character in the most significant byte, so that
// FourCC("lpcm") is 0x6C70636D and FourCC("DSD ") is 0x44534420 (trailing blanks belong to the code).
constexpr FourCharCode FourCC(const char (&code)[5]) noexcept {
    return (static_cast<FourCharCode>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<FourCharCode>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<FourCharCode>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<FourCharCode>(static_cast<unsigned char>(code[3]));
}

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus kAudio_UnimplementedError = -4;
inline constexpr OSStatus kAudio_FileNotFoundError = -43;
inline constexpr OSStatus kAudio_FilePermissionError = -54;
inline constexpr OSStatus kAudio_TooManyFilesOpenError = -42;
inline constexpr OSStatus kAudio_BadFilePathError = static_cast<OSStatus>(FourCC("!pth"));
inline constexpr OSStatus kAudio_ParamError = -50;
inline constexpr OSStatus kAudio_MemFullError = -108;
