#pragma once

#include "platform/coreaudio/AudioChannelLayout.h"
#include "platform/coreaudio/AudioStreamBasicDescription.h"

#include <cstdint>
#include <optional>
#include <string>

// The texts with which the engine describes stream formats, format identifiers, four-character
// codes and channel layouts in its logs. Free of state; safe on any thread but the real-time one.

// "2 ch @ 44100 Hz, Float32, deinterleaved", "2 ch @ 48000 Hz, 24-bit little-endian signed
// integer, packed in 3 bytes", "2 ch @ 44100 Hz, Apple Lossless, from 16-bit source, 4096
// frames/packet"; nothing for no description.
std::optional<std::string> KMRStreamDescriptionDescription(const AudioStreamBasicDescription *asbd);

// "Linear PCM", "Free Lossless Audio Codec", ...; nothing for an identifier not in the table.
std::optional<std::string> KMRFormatIDName(AudioFormatID formatID);

// 'lpcm' with its quotes when all four bytes are printable, otherwise 0x6d730011.
std::string KMRFourCCString(std::uint32_t code);

// "Stereo (0x650002, 2 ch), Stereo (L R)", "Bitmap 0x3 (2 ch)", "2 channel descriptions, L R";
// nothing for no layout.
std::optional<std::string> KMRChannelLayoutDescription(const AudioChannelLayout *layout);

// "Stereo", "Use Channel Descriptions", "Discrete in Order", "Unknown", "Reserved", ...; nothing for
// a tag that has no name.
std::optional<std::string> KMRChannelLayoutTagName(AudioChannelLayoutTag layoutTag);
