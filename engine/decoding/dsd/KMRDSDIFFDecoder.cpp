/*
 * Decodes DSDIFF files into raw DSD packets. open parses the chunk tree, takes the rate and
 * channels from the property chunk and the audio's place and size from the sound data chunk, then
 * sets the formats and seeks to the first audio byte. decodeIntoBuffer copies whole packets
 * straight from the file and advances packetPosition_, and seekToPacket moves both the file and
 * that counter. A packet maps to the file offset audioOffset_ plus channels times packet, since
 * each packet is one byte per channel.
 */
#include "engine/decoding/dsd/KMRDSDIFFDecoder.h"

#include "engine/decoding/PCMDecoderSupport.h"
#include "engine/decoding/dsd/DSDIFFChunks.h"
#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

constexpr char kFormatName[] = "DSD Interchange";

const oslog::Logger &Log() {
    return kmr::log::dsdDecoder();
}

// Identifiers outside the eight listed ones map to an unknown label instead of failing.
AudioChannelLabel LabelForChannelID(uint32_t channelID) {
    switch (channelID) {
    case FourCC("SLFT"): return kAudioChannelLabel_Left;
    case FourCC("SRGT"): return kAudioChannelLabel_Right;
    case FourCC("MLFT"): return kAudioChannelLabel_LeftSurroundDirect;
    case FourCC("MRGT"): return kAudioChannelLabel_RightSurroundDirect;
    case FourCC("C   "): return kAudioChannelLabel_Center;
    case FourCC("LFE "): return kAudioChannelLabel_LFE2;
    case FourCC("LS  "): return kAudioChannelLabel_LeftSurround;
    case FourCC("RS  "): return kAudioChannelLabel_RightSurround;
    default: return kAudioChannelLabel_Unknown;
    }
}

// The layout that the channel identifiers of 'CHNL' name; null for none.
std::shared_ptr<avfaudio::AVAudioChannelLayout> LayoutForChannelIDs(const std::vector<uint32_t> &ids) {
    using Ids = std::vector<uint32_t>;
    // With no identifiers, the formats are set without a layout.
    if (ids.empty())
        return nullptr;
    // The three fixed tags match only these exact lists in this order. The same identifiers in any
    // other order fall through to per-channel descriptions.
    if (ids == Ids{FourCC("SLFT"), FourCC("SRGT")})
        return avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(0x650002);
    if (ids == Ids{FourCC("MLFT"), FourCC("MRGT"), FourCC("C   "), FourCC("LS  "), FourCC("RS  ")})
        return avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(0x750005);
    if (ids == Ids{FourCC("MLFT"), FourCC("MRGT"), FourCC("C   "), FourCC("LFE "), FourCC("LS  "), FourCC("RS  ")})
        return avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(0x790006);
    // A failed allocation gives a null layout, not an error.
    AudioChannelLayoutPtr layout = AudioChannelLayoutAllocate(static_cast<UInt32>(ids.size()));
    if (!layout)
        return nullptr;
    layout->mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    for (size_t i = 0; i < ids.size(); ++i)
        layout->mChannelDescriptions[i].mChannelLabel = LabelForChannelID(ids[i]);
    return avfaudio::AVAudioChannelLayout::layoutWithLayout(layout.get());
}

} // namespace

bool KMRDSDIFFDecoder::testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                       foundation::NSErrorPtr *error) {
    // Hands the check to testHeader with KMRDSDIFFDetectionSize bytes and isDSDIFFHeader as the
    // test.
    return kmr::testHeader(inputSource, KMRDSDIFFDetectionSize, false, &isDSDIFFHeader, formatIsSupported, error);
}

bool KMRDSDIFFDecoder::open(foundation::NSErrorPtr *error) {
    // The base open must come first, because it opens the input source that the parse reads.
    if (!KMRDSDDecoder::open(error))
        return false;

    // A null result means the chunk structure is broken.
    const std::unique_ptr<kmr::dsdiff::FormDSDChunk> form = kmr::dsdiff::ParseDSDIFF(*inputSource_);
    if (!form) {
        Log().error("Error parsing file");
        if (error)
            *error = invalidFormatError(kFormatName);
        return false;
    }

    using namespace kmr::dsdiff;
    // FindChunk gives null both for an absent chunk and for one of another type, so each lookup
    // below also checks the type. Without a property chunk, neither the rate nor the channels can
    // be found.
    const auto property = FindChunk<PropertyChunk>(form->localChunks, FourCC("PROP"));
    const auto sampleRate = property ? FindChunk<SampleRateChunk>(property->localChunks, FourCC("FS  ")) : nullptr;
    const auto channels = property ? FindChunk<ChannelsChunk>(property->localChunks, FourCC("CHNL")) : nullptr;
    const auto sound = FindChunk<DSDSoundDataChunk>(form->localChunks, FourCC("DSD "));
    // All three chunks are required; a file missing any of them is refused as invalid format.
    if (!sampleRate || !channels || !sound) {
        Log().error("Missing chunk in file");
        if (error)
            *error = invalidFormatError(kFormatName);
        return false;
    }

    // Every file this decoder opens is treated as most significant bit first.
    if (!setFormats(static_cast<double>(sampleRate->sampleRate), channels->numberChannels, true,
                    LayoutForChannelIDs(channels->channelIDs))) {
        Log().error("Unsupported audio format: sample rate %u, %u channels", sampleRate->sampleRate,
                    channels->numberChannels);
        if (error)
            *error = invalidFormatError(kFormatName);
        return false;
    }

    // The parse checked that the sound data's end is an offset the file could have.
    audioOffset_ = sound->dataOffset;
    packetPosition_ = 0;
    // Bytes that do not fill a whole packet are dropped. For example, 1,000,001 bytes over 2
    // channels give 500,000 packets.
    packetCount_ = static_cast<avfaudio::AVAudioFramePosition>(sound->dataSize / channels->numberChannels);

    // Decoding reads from the source's current position, so the source must first be moved to the
    // first audio byte. isOpen_ is set only after that seek succeeds.
    if (!inputSource_->seekToOffset(audioOffset_, error))
        return false;
    isOpen_ = true;
    return true;
}

bool KMRDSDIFFDecoder::close(foundation::NSErrorPtr *error) {
    // The flag is cleared before the base close, so the decoder reads as closed even if closing
    // the source fails.
    isOpen_ = false;
    return KMRDSDDecoder::close(error);
}

bool KMRDSDIFFDecoder::decodeIntoBuffer(avfaudio::AVAudioCompressedBuffer &buffer,
                                        avfaudio::AVAudioPacketCount packetCount, foundation::NSErrorPtr *error) {
    NSParameterAssert(buffer.format()->isEqual(*processingFormat_));
    // The buffer is emptied first, so every early return, whether success or failure, leaves it
    // with no packets counted.
    buffer.setPacketCount(0);
    buffer.setByteLength(0);

    // Whole packets only: a partial one would leave the file position between channels.
    const UInt32 channelCount = processingFormat_->channelCount();
    // For example, a request of 4096 packets, a capacity of 2048 packets and 3000 bytes over 2
    // channels give 1500 packets wanted.
    const avfaudio::AVAudioPacketCount wanted =
        std::min({packetCount, buffer.packetCapacity(), buffer.byteCapacity() / channelCount});
    if (wanted == 0)
        return true;

    // In 64 bits: the packets left of a long file exceed 32 bits, and a seek may pass the end.
    const avfaudio::AVAudioFramePosition left =
        std::max<avfaudio::AVAudioFramePosition>(0, packetCount_ - packetPosition_);
    const auto toRead =
        static_cast<avfaudio::AVAudioPacketCount>(std::min<avfaudio::AVAudioFramePosition>(wanted, left));
    // This fits in 32 bits because toRead is capped by byteCapacity / channelCount.
    const UInt32 bytesToRead = toRead * channelCount;
    // At or past the end, the buffer stays empty and the answer is still true.
    if (bytesToRead == 0)
        return true;

    std::int64_t bytesRead = 0;
    if (!inputSource_->readBytes(buffer.data(), bytesToRead, &bytesRead, error)) {
        Log().error("Error reading audio data");
        return false;
    }
    // A short read is reported as invalid format, and packetPosition_ is left unchanged.
    if (bytesRead != bytesToRead) {
        Log().error("Missing audio data: requested %ld bytes, got %ld", static_cast<long>(bytesToRead),
                    static_cast<long>(bytesRead));
        if (error)
            *error = invalidFormatError(kFormatName);
        return false;
    }

    const UInt32 packets = bytesToRead / channelCount;
    buffer.setPacketCount(packets);
    buffer.setByteLength(bytesToRead);
    packetPosition_ += packets;
    return true;
}

bool KMRDSDIFFDecoder::seekToPacket(avfaudio::AVAudioFramePosition packet, foundation::NSErrorPtr *error) {
    NSParameterAssert(packet >= 0);
    const avfaudio::AVAudioFramePosition channelCount = processingFormat_->channelCount();
    // Refuses any packet for which audioOffset_ + channelCount * packet would overflow. With 2
    // channels, any packet above half of the range left after audioOffset_ gets EINVAL before any
    // seek.
    if (packet > (std::numeric_limits<avfaudio::AVAudioFramePosition>::max() - audioOffset_) / channelCount) {
        Log().debug("-seekToPacket:error: failed seeking to packet: %lld", static_cast<long long>(packet));
        if (error)
            *error = inputSource_->posixErrorWithCode(EINVAL);
        return false;
    }
    const avfaudio::AVAudioFramePosition offset = audioOffset_ + channelCount * packet;
    if (!inputSource_->seekToOffset(offset, error)) {
        Log().debug("-seekToPacket:error: failed seeking to input offset: %lld", static_cast<long long>(offset));
        return false;
    }
    // The counter moves only after the seek succeeds, so a failed seek leaves packetPosition_
    // unchanged.
    packetPosition_ = packet;
    return true;
}
