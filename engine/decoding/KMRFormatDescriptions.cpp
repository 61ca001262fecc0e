#include "engine/decoding/KMRFormatDescriptions.h"

#include "platform/audiotoolbox/AudioFormat.h"
#include "platform/foundation/StringFormat.h"

#include <algorithm>
#include <bit>
#include <iterator>

using foundation::stringWithFormat;

namespace {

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

struct LayoutTagName {
    AudioChannelLayoutTag tag;
    const char *name;
};

// Each named tag carries its channel count in the low 16 bits.
constexpr LayoutTagName kLayoutTagNames[] = {
    {0, "Use Channel Descriptions"},
    {0x10000, "Use Channel Bitmap"},
    {(100U << 16) | 1, "Mono"},
    {(101U << 16) | 2, "Stereo"},
    {(102U << 16) | 2, "Stereo Headphones"},
    {(103U << 16) | 2, "Matrix Stereo"},
    {(104U << 16) | 2, "Mid-Side"},
    {(105U << 16) | 2, "XY"},
    {(106U << 16) | 2, "Binaural"},
    {(107U << 16) | 4, "Ambisonic B-format"},
    {(108U << 16) | 4, "Quadraphonic"},
    {(109U << 16) | 5, "Pentagonal"},
    {(110U << 16) | 6, "Hexagonal"},
    {(111U << 16) | 8, "Octagonal"},
    {(112U << 16) | 8, "Cube"},
    {(113U << 16) | 3, "MPEG 3.0 A"},
    {(114U << 16) | 3, "MPEG 3.0 B"},
    {(115U << 16) | 4, "MPEG 4.0 A"},
    {(116U << 16) | 4, "MPEG 4.0 B"},
    {(117U << 16) | 5, "MPEG 5.0 A"},
    {(118U << 16) | 5, "MPEG 5.0 B"},
    {(119U << 16) | 5, "MPEG 5.0 C"},
    {(120U << 16) | 5, "MPEG 5.0 D"},
    {(121U << 16) | 6, "MPEG 5.1 A"},
    {(122U << 16) | 6, "MPEG 5.1 B"},
    {(123U << 16) | 6, "MPEG 5.1 C"},
    {(124U << 16) | 6, "MPEG 5.1 D"},
    {(125U << 16) | 7, "MPEG 6.1 A"},
    {(126U << 16) | 8, "MPEG 7.1 A"},
    {(127U << 16) | 8, "MPEG 7.1 B"},
    {(128U << 16) | 8, "MPEG 7.1 C"},
    {(129U << 16) | 8, "Emagic Default 7.1"},
    {(130U << 16) | 8, "SMPTE DTV"},
    {(131U << 16) | 3, "ITU 2.1"},
    {(132U << 16) | 4, "ITU 2.2"},
    {(133U << 16) | 3, "DVD 4"},
    {(134U << 16) | 4, "DVD 5"},
    {(135U << 16) | 5, "DVD 6"},
    {(136U << 16) | 4, "DVD 10"},
    {(137U << 16) | 5, "DVD 11"},
    {(138U << 16) | 5, "DVD 18"},
    {(139U << 16) | 6, "AudioUnit 6.0"},
    {(140U << 16) | 7, "AudioUnit 7.0"},
    {(141U << 16) | 6, "AAC 6.0"},
    {(142U << 16) | 7, "AAC 6.1"},
    {(143U << 16) | 7, "AAC 7.0"},
    {(144U << 16) | 8, "AAC Octagonal"},
    {(145U << 16) | 16, "TMH 10.2 standard"},
    {(146U << 16) | 21, "TMH 10.2 full"},
    {(148U << 16) | 7, "AudioUnit 7.0 Front"},
    {(149U << 16) | 2, "AC-3 1.0.1"},
    {(150U << 16) | 3, "AC-3 3.0"},
    {(151U << 16) | 4, "AC-3 3.1"},
    {(152U << 16) | 4, "AC-3 3.0.1"},
    {(153U << 16) | 4, "AC-3 2.1.1"},
    {(154U << 16) | 5, "AC-3 3.1.1"},
    {(155U << 16) | 6, "EAC 6.0 A"},
    {(156U << 16) | 7, "EAC 7.0 A"},
    {(157U << 16) | 7, "E-AC-3 6.1 A"},
    {(158U << 16) | 7, "E-AC-3 6.1 B"},
    {(159U << 16) | 7, "E-AC-3 6.1 C"},
    {(160U << 16) | 8, "E-AC-3 7.1 A"},
    {(161U << 16) | 8, "E-AC-3 7.1 B"},
    {(162U << 16) | 8, "E-AC-3 7.1 C"},
    {(163U << 16) | 8, "E-AC-3 7.1 D"},
    {(164U << 16) | 8, "E-AC-3 7.1 E"},
    {(165U << 16) | 8, "E-AC-3 7.1 F"},
    {(166U << 16) | 8, "E-AC-3 7.1 G"},
    {(167U << 16) | 8, "E-AC-3 7.1 H"},
    {(168U << 16) | 4, "DTS 3.1"},
    {(169U << 16) | 5, "DTS 4.1"},
    {(170U << 16) | 6, "DTS 6.0 A"},
    {(171U << 16) | 6, "DTS 6.0 B"},
    {(172U << 16) | 6, "DTS 6.0 C"},
    {(173U << 16) | 7, "DTS 6.1 A"},
    {(174U << 16) | 7, "DTS 6.1 B"},
    {(175U << 16) | 7, "DTS 6.1 C"},
    {(176U << 16) | 7, "DTS 7.0"},
    {(177U << 16) | 8, "DTS 7.1"},
    {(178U << 16) | 8, "DTS 8.0 A"},
    {(179U << 16) | 8, "DTS 8.0 B"},
    {(180U << 16) | 9, "DTS 8.1 A"},
    {(181U << 16) | 9, "DTS 8.1 B"},
    {(182U << 16) | 7, "DTS 6.1 D"},
    {(183U << 16) | 8, "AAC 7.1 B"},
    {(184U << 16) | 8, "AAC 7.1 C"},
    {(185U << 16) | 4, "WAVE 4.0 B"},
    {(186U << 16) | 5, "WAVE 5.0 B"},
    {(187U << 16) | 6, "WAVE 5.1 B"},
    {(188U << 16) | 7, "WAVE 6.1"},
    {(189U << 16) | 8, "WAVE 7.1"},
    {(192U << 16) | 12, "Atmos 7.1.4"},
    {(193U << 16) | 16, "Atmos 9.1.6"},
    {(194U << 16) | 8, "Atmos 5.1.2"},
    {(195U << 16) | 10, "Atmos 5.1.4"},
    {(196U << 16) | 10, "Atmos 7.1.2"},
    {(197U << 16) | 4, "Logic 4.0 C"},
    {(198U << 16) | 6, "Logic 6.0 B"},
    {(199U << 16) | 7, "Logic 6.1 B"},
    {(200U << 16) | 7, "Logic 6.1 D"},
    {(201U << 16) | 8, "Logic 7.1 B"},
    {(202U << 16) | 12, "Logic Atmos 7.1.4 B"},
    {(203U << 16) | 14, "Logic Atmos 7.1.6"},
    {(204U << 16) | 24, "CICP 13"},
    {(205U << 16) | 8, "CICP 14"},
    {(206U << 16) | 12, "CICP 15"},
    {(207U << 16) | 10, "CICP 16"},
    {(208U << 16) | 12, "CICP 17"},
    {(209U << 16) | 14, "CICP 18"},
    {(210U << 16) | 12, "CICP 19"},
    {(211U << 16) | 14, "CICP 20"},
    {(212U << 16) | 5, "Ogg 5.0"},
    {(213U << 16) | 6, "Ogg 5.1"},
    {(214U << 16) | 7, "Ogg 6.1"},
    {(215U << 16) | 8, "Ogg 7.1"},
    {(216U << 16) | 5, "MPEG 5.0 E"},
    {(217U << 16) | 6, "MPEG 5.1 E"},
    {(218U << 16) | 7, "MPEG 6.1 B"},
    {(219U << 16) | 8, "MPEG 7.1 D"},
};

// The common sample formats, which the player's logs show most: "Float32, ", "Int16, ", ...
std::optional<std::string> commonFormatName(const AudioStreamBasicDescription &asbd) {
    const AudioFormatFlags flags = asbd.mFormatFlags;
    const std::uint64_t interleavedChannels = (flags & kAudioFormatFlagIsNonInterleaved) ? 1 : asbd.mChannelsPerFrame;
    if (asbd.mFramesPerPacket != 1 || asbd.mBytesPerFrame != asbd.mBytesPerPacket || asbd.mChannelsPerFrame == 0 ||
        asbd.mFormatID != kAudioFormatLinearPCM || (flags & kAudioFormatFlagIsBigEndian) ||
        interleavedChannels * (asbd.mBitsPerChannel / 8) != asbd.mBytesPerFrame)
        return std::nullopt;
    const bool isFloat = (flags & kAudioFormatFlagIsFloat) != 0;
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
    return std::nullopt;
}

std::string linearPCMDescription(const AudioStreamBasicDescription &asbd) {
    const AudioFormatFlags flags = asbd.mFormatFlags;
    const UInt32 fractionBits =
        (flags & kLinearPCMFormatFlagsSampleFractionMask) >> kLinearPCMFormatFlagsSampleFractionShift;
    std::string text =
        fractionBits ? stringWithFormat("%d.%d-bit", static_cast<std::int64_t>(asbd.mBitsPerChannel) - fractionBits,
                                        fractionBits)
                     : stringWithFormat("%d-bit", asbd.mBitsPerChannel);

    const UInt32 interleavedChannels = (flags & kAudioFormatFlagIsNonInterleaved) ? 1 : asbd.mChannelsPerFrame;
    UInt32 sampleWidth = 0;
    if (interleavedChannels != 0 && asbd.mBytesPerFrame % interleavedChannels == 0)
        sampleWidth = asbd.mBytesPerFrame / interleavedChannels;

    if (sampleWidth >= 2)
        text += (flags & kAudioFormatFlagIsBigEndian) ? " big-endian" : " little-endian";
    if (flags & kAudioFormatFlagIsFloat)
        text += " float";
    else if (flags & kAudioFormatFlagIsSignedInteger)
        text += " signed integer";
    else
        text += " unsigned integer";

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
    if (AudioFormatGetProperty(kAudioFormatProperty_ChannelLayoutName,
                               static_cast<UInt32>(AudioChannelLayoutByteSize(layout.mNumberChannelDescriptions)),
                               &layout, &size, &name) != noErr)
        return std::nullopt;
    return name;
}

std::string channelDescriptionText(const AudioChannelDescription &description) {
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
    if (AudioFormatGetProperty(kAudioFormatProperty_ChannelShortName, sizeof description, &description, &size, &name) !=
        noErr)
        return "_";
    return name;
}

} // namespace

std::optional<std::string> KMRStreamDescriptionDescription(const AudioStreamBasicDescription *asbd) {
    if (!asbd)
        return std::nullopt;

    std::string text = stringWithFormat("%u ch @ %g Hz, ", asbd->mChannelsPerFrame, asbd->mSampleRate);
    if (const auto common = commonFormatName(*asbd)) {
        text += *common;
        text += (asbd->mFormatFlags & kAudioFormatFlagIsNonInterleaved) ? "deinterleaved" : "interleaved";
        return text;
    }

    if (asbd->mFormatID == kAudioFormatLinearPCM)
        return text + linearPCMDescription(*asbd);

    const std::string name = KMRFormatIDName(asbd->mFormatID).value_or(KMRFourCCString(asbd->mFormatID));
    if (asbd->mFormatID == kAudioFormatAppleLossless || asbd->mFormatID == kAudioFormatFLAC) {
        text += name + ", ";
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
    const unsigned char bytes[4] = {static_cast<unsigned char>(code >> 24), static_cast<unsigned char>(code >> 16),
                                    static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
    if (std::all_of(std::begin(bytes), std::end(bytes), [](unsigned char b) { return b >= 0x20 && b <= 0x7E; }))
        return "'" + std::string(reinterpret_cast<const char *>(bytes), 4) + "'";
    return stringWithFormat("0x%.02x%.02x%.02x%.02x", bytes[0], bytes[1], bytes[2], bytes[3]);
}

std::optional<std::string> KMRChannelLayoutDescription(const AudioChannelLayout *layout) {
    if (!layout)
        return std::nullopt;

    const std::optional<std::string> name = channelLayoutName(*layout);
    std::string text;
    if (layout->mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelBitmap) {
        text = stringWithFormat("Bitmap %#x (%u ch)", layout->mChannelBitmap, std::popcount(layout->mChannelBitmap));
    } else if (layout->mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelDescriptions) {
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
        text = stringWithFormat("%@ (0x%x, %u ch)", KMRChannelLayoutTagName(layout->mChannelLayoutTag),
                                layout->mChannelLayoutTag,
                                AudioChannelLayoutTag_GetNumberOfChannels(layout->mChannelLayoutTag));
    }
    if (name)
        text += ", " + *name;
    return text;
}

std::optional<std::string> KMRChannelLayoutTagName(AudioChannelLayoutTag layoutTag) {
    const auto *found = std::find_if(std::begin(kLayoutTagNames), std::end(kLayoutTagNames),
                                     [layoutTag](const LayoutTagName &entry) { return entry.tag == layoutTag; });
    if (found != std::end(kLayoutTagNames))
        return found->name;

    const auto signedTag = static_cast<std::int32_t>(layoutTag);
    if (signedTag >= static_cast<std::int32_t>(0xF0000000U) && signedTag <= static_cast<std::int32_t>(0xFFFEFFFFU))
        return "Reserved";
    switch (layoutTag >> 16) {
    case 0xFFFF: return "Unknown";
    case 0x93: return "Discrete in Order";
    case 0xBF: return "HOA ACN N3D";
    case 0xBE: return "HOA ACN SN3D";
    default: return std::nullopt;
    }
}
