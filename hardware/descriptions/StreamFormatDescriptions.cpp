/*
 * Describes and classifies the formats that an AudioStreamBasicDescription holds. Predicates read
 * the format ID, flag bits and sizes, and derived values such as the sample word size, the
 * fractional bits and the byte and frame counts build on them. Builders make the common PCM
 * formats and each format's interleaved, deinterleaved and standard forms. formatDescription uses
 * a short form for a common PCM format. Otherwise it picks by format ID among lossless, detailed
 * linear PCM and a generic list of fields.
 */
#include "hardware/descriptions/StreamFormatDescriptions.h"

#include "hardware/descriptions/FloatText.h"
#include "platform/audiotoolbox/AudioFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace omberlyn {

namespace {

struct FormatIDName {
    AudioFormatID formatID;
    const char *name;
};

// Searched linearly, so the rows need no order; two IDs are written as plain numbers rather than
// as four characters.
constexpr FormatIDName kFormatIDNames[] = {
    {FourCC("lpcm"), "Linear PCM"},
    {FourCC("aacs"), "MPEG-4 Spatial Audio"},
    {FourCC("ac-3"), "AC-3"},
    {FourCC("aacl"), "MPEG-4 AAC Low Delay"},
    {FourCC("cac3"), "AC-3 over IEC 60958"},
    {FourCC("aace"), "MPEG-4 AAC Enhanced Low Delay"},
    {FourCC("ec-3"), "Enhanced AC-3"},
    {FourCC("aacf"), "MPEG-4 AAC Enhanced Low Delay with SBR extension"},
    {FourCC("ima4"), "IMA 4:1 ADPCM"},
    {FourCC("aacg"), "MPEG-4 AAC Enhanced Low Delay Version 2"},
    {FourCC("aac "), "MPEG-4 Low Complexity AAC"},
    {FourCC("usac"), "MPEG-D Unified Speech and Audio Coding"},
    {FourCC("celp"), "MPEG-4 CELP"},
    {FourCC("alac"), "Apple Lossless"},
    {FourCC("hvxc"), "MPEG-4 HVXC"},
    {FourCC("flac"), "Free Lossless Audio Codec"},
    {FourCC("twvq"), "MPEG-4 TwinVQ"},
    {FourCC("opus"), "Opus"},
    {FourCC("aach"), "MPEG-4 High Efficiency AAC"},
    {FourCC("apac"), "Apple Positional Audio Codec"},
    {FourCC("aacp"), "MPEG-4 High Efficiency AAC Version 2"},
    {FourCC("AUDB"), "Audible"},
    {FourCC("MAC3"), "MACE 3:1"},
    {FourCC("samr"), "AMR Narrow Band"},
    {FourCC("MAC6"), "MACE 6:1"},
    {FourCC("sawb"), "AMR Wide Band"},
    {FourCC("ulaw"), "µ-law 2:1"},
    {FourCC("ilbc"), "iLBC narrow band"},
    {FourCC("alaw"), "A-law 2:1"},
    {FourCC("aes3"), "AES3-2003"},
    {FourCC("QDMC"), "QDesign music"},
    {FourCC("time"), "Stream of IOAudioTimeStamps"},
    {FourCC("QDM2"), "QDesign2 music"},
    {FourCC("midi"), "Stream of MIDIPacketLists"},
    {FourCC("Qclp"), "QUALCOMM PureVoice"},
    {FourCC("apvs"), "Float32 side-chain"},
    {FourCC(".mp1"), "MPEG-1/2 Layer I"},
    {0x6D730011, "DVI/Intel IMA ADPCM"},
    {FourCC(".mp2"), "MPEG-1/2 Layer II"},
    {0x6D730031, "Microsoft GSM 6.10"},
    {FourCC(".mp3"), "MPEG-1/2 Layer III"},
};

bool has(const AudioStreamBasicDescription &self, AudioFormatFlags flag) noexcept {
    return (self.mFormatFlags & flag) != 0;
}

// (bits / 8) × channels in 64 bits, where it cannot wrap.
UInt64 packedBytes(UInt32 bitsPerChannel, UInt32 channels) noexcept {
    // Bits are cut to whole bytes first, so 20 bits per channel count as 2 bytes and 20-bit stereo
    // comes to 4. The product is taken in 64 bits, so it cannot wrap.
    return UInt64{bitsPerChannel / 8} * channels;
}

// The format ID's name, its four characters between apostrophes when they are all printable, else its four
// bytes in hexadecimal.
std::string formatIDName(AudioFormatID formatID) {
    const auto found = std::ranges::find(kFormatIDNames, formatID, &FormatIDName::formatID);
    if (found != std::end(kFormatIDNames))
        return found->name;
    const unsigned char bytes[4] = {static_cast<unsigned char>(formatID >> 24),
                                    static_cast<unsigned char>(formatID >> 16),
                                    static_cast<unsigned char>(formatID >> 8), static_cast<unsigned char>(formatID)};
    // Each of the four bytes must be printable ASCII, 0x20 to 0x7E, for the ID to be shown as
    // characters between apostrophes.
    if (std::ranges::all_of(bytes, [](unsigned char byte) { return byte >= 0x20 && byte <= 0x7E; }))
        return "'" + std::string(reinterpret_cast<const char *>(bytes), 4) + "'";
    char text[16];
    // %.02x gives every byte two digits, so ID 1 prints "0x00000001"; its 10 characters and
    // terminator fit the buffer.
    std::snprintf(text, sizeof text, "0x%.02x%.02x%.02x%.02x", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

// "from 24-bit source, 4096 frames/packet" of the lossless formats.
std::string losslessDescription(const AudioStreamBasicDescription &self) {
    static constexpr const char *depths[] = {"16", "20", "24", "32"};
    std::string text = formatIDName(self.mFormatID) + ", ";
    // mFormatFlags of 1 to 4 index the depths, so flags of 3 read "from 24-bit source"; 0 or
    // anything above 4 prints the unknown text instead.
    if (self.mFormatFlags >= 1 && self.mFormatFlags <= 4)
        text += std::string("from ") + depths[self.mFormatFlags - 1] + "-bit source, ";
    else
        text += "from UNKNOWN source bit depth, ";
    return text + std::to_string(self.mFramesPerPacket) + " frames/packet";
}

// "24-bit little-endian signed integer, packed in 3 bytes" of linear PCM that is no common format.
std::string linearPCMDescription(const AudioStreamBasicDescription &self) {
    std::string text;
    const std::int64_t fraction = fractionalBits(self);
    // A fixed-point format splits its bits: 24 bits with 8 fractional print "16.8-bit".
    if (fraction > 0)
        text = std::to_string(std::int64_t{self.mBitsPerChannel} - fraction) + "." + std::to_string(fraction) + "-bit";
    else
        text = std::to_string(self.mBitsPerChannel) + "-bit";
    const std::int64_t wordSize = sampleWordSize(self);
    // Byte order is named only for words over one byte, so 8-bit samples and a word size of 0
    // leave it out.
    if (wordSize > 1)
        text += has(self, kAudioFormatFlagIsBigEndian) ? " big-endian" : " little-endian";
    if (has(self, kAudioFormatFlagIsFloat))
        text += " float";
    else
        text += has(self, kAudioFormatFlagIsSignedInteger) ? " signed integer" : " unsigned integer";
    // A word size of 0 means bytes per frame do not split evenly over the channels, and it leaves
    // out the alignment and size. For example, 24 bits in 4 bytes that are not packed print
    // "low-aligned in 4 bytes" unless the high-aligned flag is set.
    if (wordSize > 0) {
        if (isImplicitlyPacked(self))
            text += ", packed";
        else if (isUnaligned(self))
            text += has(self, kAudioFormatFlagIsAlignedHigh) ? ", high-aligned" : ", low-aligned";
        text += " in " + std::to_string(wordSize) + " bytes";
    }
    if (has(self, kAudioFormatFlagIsNonInterleaved))
        text += ", deinterleaved";
    return text;
}

// "MPEG-4 Low Complexity AAC, 0 bits/channel, 0 bytes/packet, 1024 frames/packet, 0 bytes/frame".
std::string otherFormatDescription(const AudioStreamBasicDescription &self) {
    std::string text = formatIDName(self.mFormatID);
    // Flags of zero are left out; %#x prints the others with a 0x prefix.
    if (self.mFormatFlags != 0) {
        char flags[24];
        std::snprintf(flags, sizeof flags, " (%#x)", self.mFormatFlags);
        text += flags;
    }
    return text + ", " + std::to_string(self.mBitsPerChannel) + " bits/channel, " +
           std::to_string(self.mBytesPerPacket) + " bytes/packet, " + std::to_string(self.mFramesPerPacket) +
           " frames/packet, " + std::to_string(self.mBytesPerFrame) + " bytes/frame";
}

} // namespace

AudioStreamBasicDescription makeStreamDescription(CommonPCMFormat commonFormat, Float64 sampleRate,
                                                  UInt32 channelsPerFrame, bool isInterleaved) {
    // Each non-interleaved buffer carries one channel, so a frame holds one sample.
    const UInt32 channels = isInterleaved ? channelsPerFrame : 1;
    // These defaults are the int32 case, which the switch leaves as they are.
    AudioFormatFlags flags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    UInt32 bytesPerSample = 4;
    switch (commonFormat) {
    case CommonPCMFormat::float32: flags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked; break;
    case CommonPCMFormat::float64:
        flags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
        bytesPerSample = 8;
        break;
    case CommonPCMFormat::int16: bytesPerSample = 2; break;
    case CommonPCMFormat::int32: break;
    }
    if (!isInterleaved)
        flags |= kAudioFormatFlagIsNonInterleaved;
    // Float32 stereo gives 8 bytes per frame interleaved and 4 deinterleaved; bytes per packet
    // equal bytes per frame because each packet holds one frame.
    const UInt32 bytesPerFrame = bytesPerSample * channels;
    // Fields in order: rate, format ID, flags, bytes per packet, frames per packet, bytes per
    // frame, channels, bits per channel, reserved.
    return {sampleRate,       kAudioFormatLinearPCM, flags, bytesPerFrame, 1, bytesPerFrame,
            channelsPerFrame, bytesPerSample * 8,    0};
}

std::optional<CommonPCMFormat> commonFormat(const AudioStreamBasicDescription &self) noexcept {
    // A common format needs one-frame packets, equal packet and frame sizes, at least one channel,
    // little-endian linear PCM, and a frame size equal to what the bits and channels imply.
    if (self.mFramesPerPacket != 1 || self.mBytesPerFrame != self.mBytesPerPacket || self.mChannelsPerFrame == 0 ||
        !isPCM(self) || has(self, kAudioFormatFlagIsBigEndian) || !isImplicitlyPacked(self))
        return std::nullopt;
    if (has(self, kAudioFormatFlagIsSignedInteger)) {
        // Integers with fractional bits are fixed point, which is no common format.
        if (!has(self, kAudioFormatFlagIsFloat) && fractionalBits(self) != 0)
            return std::nullopt;
        switch (self.mBitsPerChannel) {
        case 16: return CommonPCMFormat::int16;
        case 32: return CommonPCMFormat::int32;
        default: return std::nullopt;
        }
    }
    // Unsigned integer samples end here with no common format.
    if (!has(self, kAudioFormatFlagIsFloat))
        return std::nullopt;
    switch (self.mBitsPerChannel) {
    case 32: return CommonPCMFormat::float32;
    case 64: return CommonPCMFormat::float64;
    default: return std::nullopt;
    }
}

bool isPCM(const AudioStreamBasicDescription &self) noexcept {
    return self.mFormatID == kAudioFormatLinearPCM;
}

bool isImplicitlyPacked(const AudioStreamBasicDescription &self) noexcept {
    // 16-bit stereo needs 4 bytes per frame interleaved; deinterleaved it counts one channel and
    // needs 2.
    return packedBytes(self.mBitsPerChannel, interleavedChannelCount(self)) == self.mBytesPerFrame;
}

bool isSignedInteger(const AudioStreamBasicDescription &self) noexcept {
    return isPCM(self) && has(self, kAudioFormatFlagIsSignedInteger);
}

bool isFixedPoint(const AudioStreamBasicDescription &self) noexcept {
    // Fixed point is integer PCM with a non-zero fraction field.
    return isPCM(self) && !has(self, kAudioFormatFlagIsFloat) && fractionalBits(self) != 0;
}

bool isFloat(const AudioStreamBasicDescription &self) noexcept {
    return isPCM(self) && has(self, kAudioFormatFlagIsFloat);
}

bool isInteger(const AudioStreamBasicDescription &self) noexcept {
    return isPCM(self) && !has(self, kAudioFormatFlagIsFloat);
}

bool isNonInterleaved(const AudioStreamBasicDescription &self) noexcept {
    return has(self, kAudioFormatFlagIsNonInterleaved);
}

bool isInterleaved(const AudioStreamBasicDescription &self) noexcept {
    return !isNonInterleaved(self);
}

UInt32 interleavedChannelCount(const AudioStreamBasicDescription &self) noexcept {
    // Channels per buffer: all of them interleaved, one deinterleaved.
    return isNonInterleaved(self) ? 1 : self.mChannelsPerFrame;
}

UInt32 channelStreamCount(const AudioStreamBasicDescription &self) noexcept {
    // Buffers per stream: one interleaved, one per channel deinterleaved, so stereo deinterleaved
    // gives 2.
    return isNonInterleaved(self) ? self.mChannelsPerFrame : 1;
}

UInt32 channelCount(const AudioStreamBasicDescription &self) noexcept {
    return self.mChannelsPerFrame;
}

bool isBigEndian(const AudioStreamBasicDescription &self) noexcept {
    return has(self, kAudioFormatFlagIsBigEndian);
}

bool isLittleEndian(const AudioStreamBasicDescription &self) noexcept {
    return !isBigEndian(self);
}

bool isNativeEndian(const AudioStreamBasicDescription &self) noexcept {
    return isLittleEndian(self);
}

bool isPacked(const AudioStreamBasicDescription &self) noexcept {
    return has(self, kAudioFormatFlagIsPacked);
}

bool isAlignedHigh(const AudioStreamBasicDescription &self) noexcept {
    return has(self, kAudioFormatFlagIsAlignedHigh);
}

bool isNonMixable(const AudioStreamBasicDescription &self) noexcept {
    return has(self, kAudioFormatFlagIsNonMixable);
}

bool isMixable(const AudioStreamBasicDescription &self) noexcept {
    return isPCM(self) && !isNonMixable(self);
}

std::int64_t sampleWordSize(const AudioStreamBasicDescription &self) noexcept {
    const UInt32 channels = interleavedChannelCount(self);
    // Zero channels, or a frame size that does not split evenly, give 0: 6 bytes over 2 channels
    // is 3, but 7 over 2 is 0.
    if (channels == 0 || self.mBytesPerFrame % channels != 0)
        return 0;
    return self.mBytesPerFrame / channels;
}

bool isUnpackedPCM(const AudioStreamBasicDescription &self) noexcept {
    // 24 bits in 4-byte words is unpacked, since 4 × 8 = 32 is not 24; a word size of 0 counts as
    // unpacked too whenever bits are non-zero.
    return isPCM(self) && sampleWordSize(self) * 8 != self.mBitsPerChannel;
}

bool isUnaligned(const AudioStreamBasicDescription &self) noexcept {
    // Bits that are not a multiple of 8, such as 20, count as unaligned whatever the word size.
    return isUnpackedPCM(self) || self.mBitsPerChannel % 8 != 0;
}

std::int64_t fractionalBits(const AudioStreamBasicDescription &self) noexcept {
    // Six bits of the flags from the fraction shift, so the result runs from 0 to 63.
    return (self.mFormatFlags >> kLinearPCMFormatFlagsSampleFractionShift) & 63;
}

std::int64_t byteSize(const AudioStreamBasicDescription &self, std::int64_t frameCount) noexcept {
    // In unsigned arithmetic, which wraps where the product leaves 64 bits.
    return static_cast<std::int64_t>(UInt64{self.mBytesPerFrame} * static_cast<UInt64>(frameCount));
}

std::int64_t frameCount(const AudioStreamBasicDescription &self, std::int64_t byteSize) noexcept {
    // Zero bytes per frame gives 0 rather than dividing by zero, and the division truncates, so 10
    // bytes at 4 per frame is 2 frames.
    if (self.mBytesPerFrame == 0)
        return 0;
    return byteSize / std::int64_t{self.mBytesPerFrame};
}

Float64 packetDuration(const AudioStreamBasicDescription &self) noexcept {
    // 1024 frames at 44100 Hz last about 0.0232 seconds. A zero rate makes the reciprocal
    // infinite, so the result is infinity, or NaN when frames per packet is 0.
    return self.mFramesPerPacket * (1 / self.mSampleRate);
}

std::optional<AudioStreamBasicDescription> nonInterleavedEquivalent(const AudioStreamBasicDescription &self) noexcept {
    // Non-PCM formats have no equivalent, and a format already deinterleaved is returned
    // unchanged.
    if (!isPCM(self))
        return std::nullopt;
    if (isNonInterleaved(self))
        return self;
    // Zero channels are rejected before they can divide the byte counts.
    if (self.mChannelsPerFrame == 0)
        return std::nullopt;
    AudioStreamBasicDescription equivalent = self;
    equivalent.mFormatFlags |= kAudioFormatFlagIsNonInterleaved;
    // Stereo Float32 at 8 bytes per frame becomes 4 bytes per frame and per packet.
    equivalent.mBytesPerPacket /= self.mChannelsPerFrame;
    equivalent.mBytesPerFrame /= self.mChannelsPerFrame;
    return equivalent;
}

std::optional<AudioStreamBasicDescription> interleavedEquivalent(const AudioStreamBasicDescription &self) noexcept {
    if (!isPCM(self))
        return std::nullopt;
    if (isInterleaved(self))
        return self;
    AudioStreamBasicDescription equivalent = self;
    equivalent.mFormatFlags &= ~kAudioFormatFlagIsNonInterleaved;
    // The reverse of the split above: 4 bytes per frame over 2 channels become 8.
    equivalent.mBytesPerPacket *= self.mChannelsPerFrame;
    equivalent.mBytesPerFrame *= self.mChannelsPerFrame;
    return equivalent;
}

std::optional<AudioStreamBasicDescription> standardEquivalent(const AudioStreamBasicDescription &self) noexcept {
    if (!isPCM(self))
        return std::nullopt;
    // Whatever the sample type, the standard is deinterleaved Float32 at the same rate and channel
    // count.
    return makeStreamDescription(CommonPCMFormat::float32, self.mSampleRate, self.mChannelsPerFrame, false);
}

void reset(AudioStreamBasicDescription &self) noexcept {
    // Zeroes every field, including the format ID and the rate.
    self = {};
}

bool isEqualTo(const AudioStreamBasicDescription &self, const AudioStreamBasicDescription &other) noexcept {
    // Every field except mReserved is compared; rates use ==, so a NaN rate equals nothing, not
    // even itself.
    return self.mFormatID == other.mFormatID && self.mFormatFlags == other.mFormatFlags &&
           self.mSampleRate == other.mSampleRate && self.mChannelsPerFrame == other.mChannelsPerFrame &&
           self.mBitsPerChannel == other.mBitsPerChannel && self.mBytesPerPacket == other.mBytesPerPacket &&
           self.mFramesPerPacket == other.mFramesPerPacket && self.mBytesPerFrame == other.mBytesPerFrame;
}

bool isCongruentTo(const AudioStreamBasicDescription &self, const AudioStreamBasicDescription &other) noexcept {
    // A zero on either side matches anything, so an all-zero description is congruent to every
    // description whose rate is not NaN.
    const auto matches = [](auto a, auto b) { return a == 0 || b == 0 || a == b; };
    // Checked first because matches would accept a NaN rate against a zero one.
    if (std::isnan(self.mSampleRate) || std::isnan(other.mSampleRate))
        return false;
    return matches(self.mFormatID, other.mFormatID) && matches(self.mFormatFlags, other.mFormatFlags) &&
           matches(self.mSampleRate, other.mSampleRate) && matches(self.mChannelsPerFrame, other.mChannelsPerFrame) &&
           matches(self.mBitsPerChannel, other.mBitsPerChannel) &&
           matches(self.mBytesPerPacket, other.mBytesPerPacket) &&
           matches(self.mFramesPerPacket, other.mFramesPerPacket) && matches(self.mBytesPerFrame, other.mBytesPerFrame);
}

std::optional<std::string> formatName(const AudioStreamBasicDescription &self) {
    std::string name;
    UInt32 size = sizeof name;
    if (AudioFormatGetProperty(kAudioFormatProperty_FormatName, sizeof self, &self, &size, &name) != noErr ||
        name.empty())
        return std::nullopt;
    return name;
}

std::string formatDescription(const AudioStreamBasicDescription &self) {
    // A stereo format at 44100 Hz starts "2 ch @ 44100 Hz, ".
    std::string text = std::to_string(self.mChannelsPerFrame) + " ch @ " + printfG(self.mSampleRate) + " Hz, ";
    if (const auto common = commonFormat(self)) {
        // Indexed by the value of CommonPCMFormat, so this order has to follow the enumerators'
        // values.
        static constexpr const char *names[] = {"Float32, ", "Float64, ", "Int16, ", "Int32, "};
        text += names[static_cast<int>(*common)];
        return text + (isNonInterleaved(self) ? "deinterleaved" : "interleaved");
    }
    // A format that is not common is described by its ID: the two lossless formats, other linear
    // PCM, or the generic list of fields.
    switch (self.mFormatID) {
    case kAudioFormatAppleLossless:
    case kAudioFormatFLAC: return text + losslessDescription(self);
    case kAudioFormatLinearPCM: return text + linearPCMDescription(self);
    default: return text + otherFormatDescription(self);
    }
}

} // namespace omberlyn
