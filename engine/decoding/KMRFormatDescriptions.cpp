/*
 * Builds the log texts for stream formats, format IDs, four-character codes and channel layouts.
 * KMRStreamDescriptionDescription tries the short commonFormatName form first, then the detailed
 * linearPCMDescription, then a name from kFormatIDNames or KMRFourCCString for other formats.
 * KMRChannelLayoutDescription joins a tag, bitmap or per-channel description with the name the
 * audio format services give the whole layout. Every function only reads its arguments and the
 * constant table.
 */
#include "engine/decoding/KMRFormatDescriptions.h"

#include "platform/audiotoolbox/AudioFormat.h"
#include "platform/audiotoolbox/ChannelLayoutTable.h"
#include "platform/foundation/StringFormat.h"

#include <algorithm>
#include <bit>
#include <iterator>

using foundation::stringWithFormat;

namespace {

// One row of the linear lookup in KMRFormatIDName. find_if takes the first row whose formatID
// matches, so a repeated ID would hide any later rows.
struct FormatIDName {
    AudioFormatID formatID;
    const char *name;
};

constexpr FormatIDName kFormatIDNames[] = {
    {FourCC("lpcm"), "Linear PCM"},
    {FourCC("ac-3"), "AC-3"},
    {FourCC("cac3"), "AC-3 over IEC 60958"},
    {FourCC("apvs"), "Float32 side-chain"},
    {FourCC("ima4"), "IMA 4:1 ADPCM"},
    {FourCC("aac "), "MPEG-4 Low Complexity AAC"},
    {FourCC("celp"), "MPEG-4 CELP"},
    {FourCC("hvxc"), "MPEG-4 HVXC"},
    {FourCC("twvq"), "MPEG-4 TwinVQ"},
    {FourCC("MAC3"), "MACE 3:1"},
    {FourCC("MAC6"), "MACE 6:1"},
    {FourCC("ulaw"), "\u00B5-law 2:1"},
    {FourCC("alaw"), "A-law 2:1"},
    {FourCC("QDMC"), "QDesign music"},
    {FourCC("QDM2"), "QDesign2 music"},
    {FourCC("Qclp"), "QUALCOMM PureVoice"},
    {FourCC(".mp1"), "MPEG-1/2 Layer I"},
    {FourCC(".mp2"), "MPEG-1/2 Layer II"},
    {FourCC(".mp3"), "MPEG-1/2 Layer III"},
    {FourCC("time"), "Stream of IOAudioTimeStamps"},
    {FourCC("midi"), "Stream of MIDIPacketLists"},
    {FourCC("aach"), "MPEG-4 High Efficiency AAC"},
    {FourCC("aacl"), "MPEG-4 AAC Low Delay"},
    {FourCC("aace"), "MPEG-4 AAC Enhanced Low Delay"},
    {FourCC("aacf"), "MPEG-4 AAC Enhanced Low Delay with SBR extension"},
    {FourCC("aacg"), "MPEG-4 AAC Enhanced Low Delay Version 2"},
    {FourCC("aacp"), "MPEG-4 High Efficiency AAC Version 2"},
    {FourCC("aacs"), "MPEG-4 Spatial Audio"},
    {FourCC("usac"), "MPEG-D Unified Speech and Audio Coding"},
    {FourCC("samr"), "AMR Narrow Band"},
    {FourCC("sawb"), "AMR Wide Band"},
    {FourCC("AUDB"), "Audible"},
    {FourCC("ilbc"), "iLBC narrow band"},
    {0x6D730011, "DVI/Intel IMA ADPCM"},
    {0x6D730031, "Microsoft GSM 6.10"},
    {FourCC("aes3"), "AES3-2003"},
    {FourCC("ec-3"), "Enhanced AC-3"},
    {FourCC("flac"), "Free Lossless Audio Codec"},
    {FourCC("opus"), "Opus"},
    {FourCC("apac"), "Apple Positional Audio Codec"},
    {FourCC("alac"), "Apple Lossless"},
};

// The common sample formats, which the player's logs show most: "Float32, ", "Int16, ", ...
std::optional<std::string> commonFormatName(const AudioStreamBasicDescription &asbd) {
    const AudioFormatFlags flags = asbd.mFormatFlags;
    // Gives the number of samples per frame in one buffer: 1 when each channel has its own buffer,
    // otherwise every channel.
    const std::uint64_t interleavedChannels = (flags & kAudioFormatFlagIsNonInterleaved) ? 1 : asbd.mChannelsPerFrame;
    // Only little-endian PCM with one frame per packet, whose frame is exactly its samples packed
    // end to end, qualifies. 2 ch interleaved Float32 has 2 × (32 / 8) = 8 bytes/frame and passes,
    // while 2 ch of 24-bit in 8-byte frames fails because 2 × 3 = 6 ≠ 8.
    if (asbd.mFramesPerPacket != 1 || asbd.mBytesPerFrame != asbd.mBytesPerPacket || asbd.mChannelsPerFrame == 0 ||
        asbd.mFormatID != kAudioFormatLinearPCM || (flags & kAudioFormatFlagIsBigEndian) ||
        interleavedChannels * (asbd.mBitsPerChannel / 8) != asbd.mBytesPerFrame)
        return std::nullopt;
    const bool isFloat = (flags & kAudioFormatFlagIsFloat) != 0;
    // Fixed-point integers, which have a nonzero fraction field, are left to the detailed text.
    if (flags & kAudioFormatFlagIsSignedInteger) {
        if (!isFloat && (flags & kLinearPCMFormatFlagsSampleFractionMask))
            return std::nullopt;
        if (asbd.mBitsPerChannel == 16)
            return "Int16, ";
        if (asbd.mBitsPerChannel == 32)
            return "Int32, ";
    } else if (isFloat) {
        if (asbd.mBitsPerChannel == 32)
            return "Float32, ";
        if (asbd.mBitsPerChannel == 64)
            return "Float64, ";
    }
    // Packed 24-bit and unsigned integers land here too, so they fall back to
    // linearPCMDescription.
    return std::nullopt;
}

std::string linearPCMDescription(const AudioStreamBasicDescription &asbd) {
    const AudioFormatFlags flags = asbd.mFormatFlags;
    // The fraction field splits the bits into integer and fraction parts: 32 bits with 24 fraction
    // bits gives "8.24-bit".
    const UInt32 fractionBits =
        (flags & kLinearPCMFormatFlagsSampleFractionMask) >> kLinearPCMFormatFlagsSampleFractionShift;
    std::string text =
        fractionBits ? stringWithFormat("%d.%d-bit", static_cast<std::int64_t>(asbd.mBitsPerChannel) - fractionBits,
                                        fractionBits)
                     : stringWithFormat("%d-bit", asbd.mBitsPerChannel);

    const UInt32 interleavedChannels = (flags & kAudioFormatFlagIsNonInterleaved) ? 1 : asbd.mChannelsPerFrame;
    // Holds the bytes per sample container. It stays 0 when the frame size does not divide evenly
    // among the buffer's channels, which drops the packing text below.
    UInt32 sampleWidth = 0;
    if (interleavedChannels != 0 && asbd.mBytesPerFrame % interleavedChannels == 0)
        sampleWidth = asbd.mBytesPerFrame / interleavedChannels;

    // Byte order means nothing for one-byte samples, so it is named only from 2 bytes up.
    if (sampleWidth >= 2)
        text += (flags & kAudioFormatFlagIsBigEndian) ? " big-endian" : " little-endian";
    if (flags & kAudioFormatFlagIsFloat)
        text += " float";
    else if (flags & kAudioFormatFlagIsSignedInteger)
        text += " signed integer";
    else
        text += " unsigned integer";

    // 2 ch of 24-bit in 6-byte frames gives width 3 and ", packed in 3 bytes". In 8-byte frames
    // the width is 4 and 4 × 8 ≠ 24, giving " low-aligned in 4 bytes" unless the high-aligned flag
    // is set.
    if (sampleWidth != 0) {
        if (static_cast<std::uint64_t>(asbd.mBitsPerChannel / 8) * interleavedChannels == asbd.mBytesPerFrame)
            text += ", packed";
        else if (asbd.mBitsPerChannel % 8 != 0 || static_cast<std::uint64_t>(sampleWidth) * 8 != asbd.mBitsPerChannel)
            text += (flags & kAudioFormatFlagIsAlignedHigh) ? " high-aligned" : " low-aligned";
        text += stringWithFormat(" in %d bytes", sampleWidth);
    }
    if (flags & kAudioFormatFlagIsNonInterleaved)
        text += ", deinterleaved";
    return text;
}

std::optional<std::string> channelLayoutName(const AudioChannelLayout &layout) {
    std::string name;
    UInt32 size = sizeof name;
    // The byte size includes the trailing channel descriptions, so the service reads all of them.
    if (AudioFormatGetProperty(kAudioFormatProperty_ChannelLayoutName,
                               static_cast<UInt32>(AudioChannelLayoutByteSize(layout.mNumberChannelDescriptions)),
                               &layout, &size, &name) != noErr)
        return std::nullopt;
    return name;
}

std::string channelDescriptionText(const AudioChannelDescription &description) {
    // Positional channels are shown by their coordinates, with " m" inside the brackets when the
    // meters flag is set. When neither coordinate system is flagged, the text is "[?! ...]".
    if (description.mChannelLabel == kAudioChannelLabel_UseCoordinates) {
        const Float32 *c = description.mCoordinates;
        const char *meters = (description.mChannelFlags & kAudioChannelFlags_Meters) ? " m" : "";
        if (description.mChannelFlags & kAudioChannelFlags_RectangularCoordinates)
            return stringWithFormat("[x: %g, y: %g, z: %g%s]", c[0], c[1], c[2], meters);
        if (description.mChannelFlags & kAudioChannelFlags_SphericalCoordinates)
            return stringWithFormat("[r: %g, \u03B8: %g, \u03C6: %g%s]", c[0], c[1], c[2], meters);
        return stringWithFormat("[?! %g, %g, %g%s]", c[0], c[1], c[2], meters);
    }
    std::string name;
    UInt32 size = sizeof name;
    // A label the service cannot name shows as "_", which keeps one token per channel in the
    // joined list.
    if (AudioFormatGetProperty(kAudioFormatProperty_ChannelShortName, sizeof description, &description, &size, &name) !=
        noErr)
        return "_";
    return name;
}

} // namespace

std::optional<std::string> KMRStreamDescriptionDescription(const AudioStreamBasicDescription *asbd) {
    if (!asbd)
        return std::nullopt;

    // Every result starts with the channel count and the rate, for compressed formats too.
    std::string text = stringWithFormat("%u ch @ %g Hz, ", asbd->mChannelsPerFrame, asbd->mSampleRate);
    if (const auto common = commonFormatName(*asbd)) {
        text += *common;
        text += (asbd->mFormatFlags & kAudioFormatFlagIsNonInterleaved) ? "deinterleaved" : "interleaved";
        return text;
    }

    if (asbd->mFormatID == kAudioFormatLinearPCM)
        return text + linearPCMDescription(*asbd);

    // Identifiers missing from the table fall back to their four-character code.
    const std::string name = KMRFormatIDName(asbd->mFormatID).value_or(KMRFourCCString(asbd->mFormatID));
    if (asbd->mFormatID == kAudioFormatAppleLossless || asbd->mFormatID == kAudioFormatFLAC) {
        text += name + ", ";
        // The whole flags word is compared, so any bit besides the source-depth value gives the
        // UNKNOWN text.
        switch (asbd->mFormatFlags) {
        case kAppleLosslessFormatFlag_16BitSourceData: text += "from 16-bit source, "; break;
        case kAppleLosslessFormatFlag_20BitSourceData: text += "from 20-bit source, "; break;
        case kAppleLosslessFormatFlag_24BitSourceData: text += "from 24-bit source, "; break;
        case kAppleLosslessFormatFlag_32BitSourceData: text += "from 32-bit source, "; break;
        default: text += "from UNKNOWN source bit depth, "; break;
        }
        return text + stringWithFormat("%d frames/packet", asbd->mFramesPerPacket);
    }

    text += name;
    // Flags are printed in hex only when set, e.g. " (0x2)".
    if (asbd->mFormatFlags != 0)
        text += stringWithFormat(" (%#x)", asbd->mFormatFlags);
    return text + stringWithFormat(", %u bits/channel, %u bytes/packet, %u frames/packet, %u bytes/frame",
                                   asbd->mBitsPerChannel, asbd->mBytesPerPacket, asbd->mFramesPerPacket,
                                   asbd->mBytesPerFrame);
}

std::optional<std::string> KMRFormatIDName(AudioFormatID formatID) {
    const auto *found = std::find_if(std::begin(kFormatIDNames), std::end(kFormatIDNames),
                                     [formatID](const FormatIDName &entry) { return entry.formatID == formatID; });
    if (found == std::end(kFormatIDNames))
        return std::nullopt;
    return found->name;
}

std::string KMRFourCCString(std::uint32_t code) {
    // Bytes go most significant first, so the text reads in the order the code is written.
    // Printable means 0x20 to 0x7E; a code such as 1 prints as 0x00000001, with two hex digits per
    // byte.
    const unsigned char bytes[4] = {static_cast<unsigned char>(code >> 24), static_cast<unsigned char>(code >> 16),
                                    static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
    if (std::all_of(std::begin(bytes), std::end(bytes), [](unsigned char b) { return b >= 0x20 && b <= 0x7E; }))
        return "'" + std::string(reinterpret_cast<const char *>(bytes), 4) + "'";
    return stringWithFormat("0x%.02x%.02x%.02x%.02x", bytes[0], bytes[1], bytes[2], bytes[3]);
}

std::optional<std::string> KMRChannelLayoutDescription(const AudioChannelLayout *layout) {
    if (!layout)
        return std::nullopt;

    // The name is fetched once up front, since all three branches can use it.
    const std::optional<std::string> name = channelLayoutName(*layout);
    std::string text;
    if (layout->mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelBitmap) {
        // popcount counts the set bits, one per channel, so a bitmap of 0x7 gives 3 ch.
        text = stringWithFormat("Bitmap %#x (%u ch)", layout->mChannelBitmap, std::popcount(layout->mChannelBitmap));
    } else if (layout->mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelDescriptions) {
        // When the service names the layout, that name stands in for the per-channel list.
        if (name)
            return stringWithFormat("%u channel descriptions, %@", layout->mNumberChannelDescriptions, *name);
        std::string channels;
        for (UInt32 i = 0; i < layout->mNumberChannelDescriptions; ++i) {
            if (i > 0)
                channels += " ";
            channels += channelDescriptionText(layout->mChannelDescriptions[i]);
        }
        return stringWithFormat("%u channel descriptions, %@", layout->mNumberChannelDescriptions, channels);
    } else {
        // The channel count here comes from the tag itself, not from any description.
        text = stringWithFormat("%@ (0x%x, %u ch)", KMRChannelLayoutTagName(layout->mChannelLayoutTag),
                                layout->mChannelLayoutTag,
                                AudioChannelLayoutTag_GetNumberOfChannels(layout->mChannelLayoutTag));
    }
    if (name)
        text += ", " + *name;
    return text;
}

std::optional<std::string> KMRChannelLayoutTagName(AudioChannelLayoutTag layoutTag) {
    // The descriptions have always spelt this one with a hyphen; the layout's own name has a slash.
    if (layoutTag == kAudioChannelLayoutTag_MidSide)
        return "Mid-Side";
    if (auto name = audiotoolbox::LayoutTagName(layoutTag))
        return name;

    // Read as signed, tags from 0xF0000000 to 0xFFFEFFFF form one ordered range. Tags whose upper
    // half is 0xFFFF lie above that range and reach the switch.
    const auto signedTag = static_cast<std::int32_t>(layoutTag);
    if (signedTag >= static_cast<std::int32_t>(0xF0000000U) && signedTag <= static_cast<std::int32_t>(0xFFFEFFFFU))
        return "Reserved";
    // The upper 16 bits pick a family whose lower half varies, so each name covers every tag in
    // its family.
    switch (layoutTag >> 16) {
    case 0xFFFF: return "Unknown";
    case 0x93: return "Discrete in Order";
    case 0xBF: return "HOA ACN N3D";
    case 0xBE: return "HOA ACN SN3D";
    default: return std::nullopt;
    }
}
