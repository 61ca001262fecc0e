/*
 * Turns channel layouts, bitmaps, labels, flags and channel descriptions into names and texts, and
 * answers simple questions about them. Labels are named from a table sorted by value, bitmap bits
 * and flags from tables indexed by bit position, and tags through the audio toolbox's tag names.
 * Each lookup falls back to range rules and finally to hexadecimal. A layout's count and
 * description depend on whether its tag selects a bitmap, selects a list of channel descriptions,
 * or stands for the layout itself.
 */
#include "hardware/descriptions/ChannelLayoutDescriptions.h"

#include "hardware/descriptions/FloatText.h"
#include "hardware/descriptions/HexText.h"
#include "platform/audiotoolbox/ChannelLayoutTable.h"

#include <algorithm>
#include <bit>
#include <span>

namespace omberlyn {

namespace {

// One row of a name table: a numeric value and its printable name.
struct Name {
    UInt32 value;
    const char *name;
};

// Looked up by binary search: the table is sorted by value.
const char *lookUp(std::span<const Name> names, UInt32 value) noexcept {
    // Finds the first row whose value is not below the one sought, and answers null when that row
    // is missing or holds a larger value.
    const auto found = std::ranges::lower_bound(names, value, {}, &Name::value);
    return found != names.end() && found->value == value ? found->name : nullptr;
}

// Must stay sorted by value, which the static_assert below checks when compiling. Labels absent
// here fall through to the range rules in channelLabelName, so 0x10010 prints as hex.
constexpr Name kChannelLabelNames[] = {
    {0, "Unused"},
    {1, "Left"},
    {2, "Right"},
    {3, "Center"},
    {4, "LFE Screen"},
    {5, "Left Surround"},
    {6, "Right Surround"},
    {7, "Left Center"},
    {8, "Right Center"},
    {9, "Center Surround"},
    {10, "Left Surround Direct"},
    {11, "Right Surround Direct"},
    {12, "Top Center Surround"},
    {13, "Vertical Height Left"},
    {14, "Vertical Height Center"},
    {15, "Vertical Height Right"},
    {16, "Top Back Left"},
    {17, "Top Back Center"},
    {18, "Top Back Right"},
    {33, "Rear Surround Left"},
    {34, "Rear Surround Right"},
    {35, "Left Wide"},
    {36, "Right Wide"},
    {37, "LFE2"},
    {38, "Left Total"},
    {39, "Right Total"},
    {40, "Hearing Impaired"},
    {41, "Narration"},
    {42, "Mono"},
    {43, "Dialog Centric Mix"},
    {44, "Center Surround Direct"},
    {45, "Haptic"},
    {49, "Left Top Middle"},
    {51, "Right Top Middle"},
    {52, "Left Top Rear"},
    {53, "Center Top Rear"},
    {54, "Right Top Rear"},
    {55, "Left Side Surround"},
    {56, "Right Side Surround"},
    {57, "Left Bottom"},
    {58, "Right Bottom"},
    {59, "Center Bottom"},
    {60, "Left Top Surround"},
    {61, "Right Top Surround"},
    {62, "LFE3"},
    {63, "Left Back Surround"},
    {64, "Right Back Surround"},
    {65, "Left Edge of Screen"},
    {66, "Right Edge of Screen"},
    {100, "Use Coordinates"},
    {200, "Ambisonic W"},
    {201, "Ambisonic X"},
    {202, "Ambisonic Y"},
    {203, "Ambisonic Z"},
    {204, "MS Mid"},
    {205, "MS Side"},
    {206, "XY X"},
    {207, "XY Y"},
    {208, "Binaural Left"},
    {209, "Binaural Right"},
    {301, "Headphones Left"},
    {302, "Headphones Right"},
    {304, "Click Track"},
    {305, "Foreign Language"},
    {400, "Discrete"},
    {500, "HOA ACN"},
    {0x10000, "Discrete 0"},
    {0x10001, "Discrete 1"},
    {0x10002, "Discrete 2"},
    {0x10003, "Discrete 3"},
    {0x10004, "Discrete 4"},
    {0x10005, "Discrete 5"},
    {0x10006, "Discrete 6"},
    {0x10007, "Discrete 7"},
    {0x10008, "Discrete 8"},
    {0x10009, "Discrete 9"},
    {0x1000A, "Discrete 10"},
    {0x1000B, "Discrete 11"},
    {0x1000C, "Discrete 12"},
    {0x1000D, "Discrete 13"},
    {0x1000E, "Discrete 14"},
    {0x1000F, "Discrete 15"},
    {0x1FFFF, "Discrete 65535"},
    {0x20000, "HOA ACN 0"},
    {0x20001, "HOA ACN 1"},
    {0x20002, "HOA ACN 2"},
    {0x20003, "HOA ACN 3"},
    {0x20004, "HOA ACN 4"},
    {0x20005, "HOA ACN 5"},
    {0x20006, "HOA ACN 6"},
    {0x20007, "HOA ACN 7"},
    {0x20008, "HOA ACN 8"},
    {0x20009, "HOA ACN 9"},
    {0x2000A, "HOA ACN 10"},
    {0x2000B, "HOA ACN 11"},
    {0x2000C, "HOA ACN 12"},
    {0x2000D, "HOA ACN 13"},
    {0x2000E, "HOA ACN 14"},
    {0x2000F, "HOA ACN 15"},
    {0xFFFFFFFF, "Unknown"},
};

static_assert(std::ranges::is_sorted(kChannelLabelNames, {}, &Name::value));

// Indexed by bit position. The null entries and the five entries past the listed 27 print as the
// bit's hex value, so bit 22 prints "0x400000".
constexpr const char *kBitmapNames[32] = {
    "Left",
    "Right",
    "Center",
    "LFE Screen",
    "Left Surround",
    "Right Surround",
    "Left Center",
    "Right Center",
    "Center Surround",
    "Left Surround Direct",
    "Right Surround Direct",
    "Top Center Surround",
    "Vertical Height Left",
    "Vertical Height Center",
    "Vertical Height Right",
    "Top Back Left",
    "Top Back Center",
    "Top Back Right",
    nullptr,
    nullptr,
    nullptr,
    "Left Top Middle",
    nullptr,
    "Right Top Middle",
    "Left Top Rear",
    "Center Top Rear",
    "Right Top Rear",
};

// Bit 0 is rectangular, bit 1 spherical and bit 2 meters; the other 29 bits print in hex.
constexpr const char *kFlagNames[32] = {"Rectangular Coordinates", "Spherical Coordinates", "Meters"};

// The names of the set bits from the lowest up, joined with " | "; a bit without a name as its value.
std::string describeBits(UInt32 bits, const char *const (&names)[32]) {
    std::string text;
    // Walks all 32 bits from the lowest up, so 0x5 gives "Left | Center" and 0 gives an empty
    // string.
    for (unsigned bit = 0; bit < 32; ++bit) {
        const UInt32 value = UInt32{1} << bit;
        if ((bits & value) == 0)
            continue;
        if (!text.empty())
            text += " | ";
        // A bit without a name prints as its own value rather than its position, so bit 18 prints
        // "0x40000".
        text += names[bit] != nullptr ? std::string(names[bit]) : "0x" + hex(value);
    }
    return text;
}

// The count in the low 16 bits of a tag or label, in decimal.
std::string lowCount(UInt32 value) {
    // Only the low 16 bits are kept: 0x930004 gives "4".
    return std::to_string(value & 0xFFFF);
}

} // namespace

bool usesChannelBitmap(const AudioChannelLayout &layout) noexcept {
    return layout.mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelBitmap;
}

bool usesChannelDescriptions(const AudioChannelLayout &layout) noexcept {
    return layout.mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelDescriptions;
}

UInt32 channelCount(const AudioChannelLayout &layout) noexcept {
    // The two special tags are tested before the tag's own count is used, because their low 16
    // bits carry no count.
    if (usesChannelBitmap(layout))
        return channelCount(layout.mChannelBitmap);
    if (usesChannelDescriptions(layout))
        return layout.mNumberChannelDescriptions;
    // For any other tag, the audio toolbox reads the count from the tag's low 16 bits.
    return AudioChannelLayoutTag_GetNumberOfChannels(layout.mChannelLayoutTag);
}

UInt32 channelCount(AudioChannelBitmap bitmap) noexcept {
    // One channel per set bit: 0x3 gives 2.
    return static_cast<UInt32>(std::popcount(bitmap));
}

std::string layoutDescription(const AudioChannelLayout &layout) {
    const std::string count = std::to_string(channelCount(layout));
    // Bitmap 0x3 gives "2 ch, [Left | Right] (0x3)".
    if (usesChannelBitmap(layout))
        return count + " ch, [" + bitmapDescription(layout.mChannelBitmap) + "] (0x" + hex(layout.mChannelBitmap) + ")";
    if (usesChannelDescriptions(layout))
        return count + " ch, using channel descriptions";
    return count + " ch, " + channelLayoutTagName(layout.mChannelLayoutTag) + " (0x" + hex(layout.mChannelLayoutTag) +
           ")";
}

std::string bitmapDescription(AudioChannelBitmap bitmap) {
    return describeBits(bitmap, kBitmapNames);
}

std::string channelLayoutTagName(AudioChannelLayoutTag tag) {
    // This description has always spelt this one with a hyphen; the layout's own name has a slash.
    if (tag == kAudioChannelLayoutTag_MidSide)
        return "Mid-Side";
    // The audio toolbox's names come before the range rules, so a named tag in a reserved range
    // still gets its name.
    if (auto name = audiotoolbox::LayoutTagName(tag))
        return *name;
    // The range stops at 0xFFFEFFFF so that tags from 0xFFFF0000 up reach the switch: 0xFFFF0002
    // prints "Unknown 2".
    if (tag >= 0xF0000000 && tag <= 0xFFFEFFFF)
        return "Reserved";
    // The high 16 bits select the family and the low 16 bits give the count: 0x930004 has 147 on
    // top and prints "Discrete in Order 4".
    switch (tag >> 16) {
    case 0xFFFF: return "Unknown " + lowCount(tag);
    case 147: return "Discrete in Order " + lowCount(tag);
    case 190: return "HOA ACN SN3D " + lowCount(tag);
    case 191: return "HOA ACN N3D " + lowCount(tag);
    default: return "0x" + hex(tag);
    }
}

std::string channelLabelName(AudioChannelLabel label) {
    // The table is searched first, so 0xFFFFFFFF is named "Unknown" before the reserved range can
    // claim it.
    if (const char *name = lookUp(kChannelLabelNames, label))
        return name;
    if (label >= 0xF0000000 && label <= 0xFFFFFFFE)
        return "Reserved";
    // 0x40003 prints "Object 3" and 0x30002 prints "HOA N3D 2"; discrete or HOA ACN labels missing
    // from the table, such as 0x10010, fall to hex.
    switch (label >> 16) {
    case 4: return "Object " + lowCount(label);
    case 3: return "HOA N3D " + lowCount(label);
    default: return "0x" + hex(label);
    }
}

bool usesCoordinates(const AudioChannelDescription &description) noexcept {
    return description.mChannelLabel == kAudioChannelLabel_UseCoordinates;
}

std::string channelDescription(const AudioChannelDescription &description) {
    if (!usesCoordinates(description))
        return channelLabelName(description.mChannelLabel);
    // Coordinates print in the shortest decimal that reads back as the same float: "Rectangular
    // Coordinates | Meters: (-1.0, 0.5, 0.0)".
    return channelFlagsDescription(description.mChannelFlags) + ": (" + shortestDecimal(description.mCoordinates[0]) +
           ", " + shortestDecimal(description.mCoordinates[1]) + ", " + shortestDecimal(description.mCoordinates[2]) +
           ")";
}

bool isEqualTo(const AudioChannelDescription &self, const AudioChannelDescription &other) noexcept {
    // A labelled channel compares labels only, ignoring its flags and coordinates; this also
    // rejects another channel placed by coordinates.
    if (!usesCoordinates(self))
        return self.mChannelLabel == other.mChannelLabel;
    // The three coordinates are compared with ==, so a NaN coordinate never matches, not even
    // itself.
    return usesCoordinates(other) && self.mChannelFlags == other.mChannelFlags &&
           std::ranges::equal(self.mCoordinates, other.mCoordinates);
}

bool usesRectangularCoordinates(AudioChannelFlags flags) noexcept {
    return (flags & kAudioChannelFlags_RectangularCoordinates) != 0;
}

bool usesSphericalCoordinates(AudioChannelFlags flags) noexcept {
    return (flags & kAudioChannelFlags_SphericalCoordinates) != 0;
}

bool usesMeters(AudioChannelFlags flags) noexcept {
    return (flags & kAudioChannelFlags_Meters) != 0;
}

std::string channelFlagsDescription(AudioChannelFlags flags) {
    return describeBits(flags, kFlagNames);
}

} // namespace omberlyn
