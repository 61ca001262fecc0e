#pragma once

#include "platform/coreaudio/AudioChannelLayout.h"

#include <string>

// Predicates and texts of channel layouts, their bitmaps, channel descriptions, labels and flags. The
// layout functions read a whole record: mNumberChannelDescriptions descriptions after the header.
namespace omberlyn {

bool usesChannelBitmap(const AudioChannelLayout &layout) noexcept;
bool usesChannelDescriptions(const AudioChannelLayout &layout) noexcept;
// The set bits of a bitmap layout, the descriptions of a descriptions layout, otherwise the count in the
// tag's low 16 bits.
UInt32 channelCount(const AudioChannelLayout &layout) noexcept;
// The set bits.
UInt32 channelCount(AudioChannelBitmap bitmap) noexcept;

// "2 ch, [Left | Right] (0x3)", "3 ch, using channel descriptions", "2 ch, Stereo (0x650002)".
std::string layoutDescription(const AudioChannelLayout &layout);
// The names of the set bits from the lowest up, joined with " | " ("0x400000" for a bit without one).
std::string bitmapDescription(AudioChannelBitmap bitmap);

// "Stereo", "Discrete in Order 4", "Unknown 2", "Reserved", "0x12345", ...
std::string channelLayoutTagName(AudioChannelLayoutTag tag);
// "Left", "Discrete 3", "Object 3", "HOA N3D 2", "Reserved", "0x10010", ...
std::string channelLabelName(AudioChannelLabel label);

bool usesCoordinates(const AudioChannelDescription &description) noexcept;
// The label's name, or for a channel placed by coordinates its flags and coordinates:
// "Rectangular Coordinates | Meters: (-1.0, 0.5, 0.0)".
std::string channelDescription(const AudioChannelDescription &description);
// The same label; for channels placed by coordinates, both so placed with the same flags and coordinates.
bool isEqualTo(const AudioChannelDescription &self, const AudioChannelDescription &other) noexcept;

bool usesRectangularCoordinates(AudioChannelFlags flags) noexcept;
bool usesSphericalCoordinates(AudioChannelFlags flags) noexcept;
bool usesMeters(AudioChannelFlags flags) noexcept;
// The names of the set flags from the lowest up, joined with " | ".
std::string channelFlagsDescription(AudioChannelFlags flags);

} // namespace omberlyn
