/*
 * Parses and reads DSF files. Open checks the 'DSD ', 'fmt ' and 'data' chunks in that order,
 * field by field, records where sound data starts, the packet count and the formats, and allocates
 * buffer_ and scratch_ for one block group. The file stores each channel's 4,096-byte block in
 * turn; readAndInterleaveDSFBlock reads one group into scratch_ and rewrites it into buffer_ as
 * packets of one byte per channel. decodeIntoBuffer copies packets out of buffer_, trims it with
 * dropPackets and reads the next group when it runs dry, so leftovers carry over between calls.
 * seekToPacket moves the input to the target's group, reads that group and drops the packets ahead
 * of the target.
 */
#include "engine/decoding/dsd/KMRDSFDecoder.h"

#include "engine/decoding/PCMDecoderSupport.h"
#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Named in every invalid-format error that open reports.
constexpr char kFormatName[] = "DSD Stream";
// Bytes per channel in one block, and the only block size open accepts.
constexpr uint32_t kBlockSize = 4096;
constexpr uint32_t kMaximumChannels = 6;

const oslog::Logger &Log() {
    return kmr::log::dsdDecoder();
}

// Exactly 4 bytes, as the big-endian value of the bytes in file order.
bool ReadChunkID(KMRInputSource &inputSource, uint32_t &chunkID) {
    return inputSource.readUInt32BigEndian(&chunkID);
}

// Most significant byte first, the same order ReadChunkID builds, for log messages.
std::string FourCharacters(uint32_t id) {
    return {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
}

// Maps the 'fmt ' channel type to a layout tag; open passes only 1 to 7, so the default case
// serves type 7.
AudioChannelLayoutTag LayoutTagForChannelType(uint32_t channelType) {
    switch (channelType) {
    case 1: return 0x640001;
    case 2: return 0x650002;
    case 3: return 0x710003;
    case 4: return 0xB90004;
    case 5: return 0x880004;
    case 6: return 0xBA0005;
    default: return 0xBB0006;
    }
}

// Empty when the input source has no URL.
foundation::Dictionary URLUserInfo(const KMRInputSource &inputSource) {
    foundation::Dictionary userInfo;
    if (inputSource.url())
        userInfo.emplace(foundation::NSURLErrorKey, *inputSource.url());
    return userInfo;
}

} // namespace

bool KMRDSFDecoder::testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                    foundation::NSErrorPtr *error) {
    return kmr::testHeader(inputSource, KMRDSFDetectionSize, false, &isDSFHeader, formatIsSupported, error);
}

bool KMRDSFDecoder::open(foundation::NSErrorPtr *error) {
    if (!KMRDSDDecoder::open(error))
        return false;

    // Logs its printf-style arguments, reports the file as an invalid DSD Stream and returns false
    // for open to return.
    auto fail = [&](auto &&...logArguments) {
        Log().error(logArguments...);
        if (error)
            *error = invalidFormatError(kFormatName);
        return false;
    };

    KMRInputSource &input = *inputSource_;
    uint32_t chunkID = 0;
    uint64_t chunkSize = 0;
    // Chunks are read one after another from the input's current offset, with no search, so any
    // other chunk order is refused.
    if (!ReadChunkID(input, chunkID) || chunkID != FourCC("DSD "))
        return fail("Unable to read 'DSD ' chunk");
    // 28 is the whole 'DSD ' chunk: 4 bytes of ID, 8 of size, 8 of file size and 8 of metadata
    // offset.
    if (!input.readUInt64LittleEndian(&chunkSize) || chunkSize != 28)
        return fail("Unexpected 'DSD ' chunk size: %llu", static_cast<unsigned long long>(chunkSize));
    uint64_t fileSize, metadataOffset;
    if (!input.readUInt64LittleEndian(&fileSize))
        return fail("Unable to read file size in 'DSD ' chunk");
    if (!input.readUInt64LittleEndian(&metadataOffset))
        return fail("Unable to read metadata offset in 'DSD ' chunk");

    if (!ReadChunkID(input, chunkID) || chunkID != FourCC("fmt "))
        return fail("Unable to read 'fmt ' chunk");
    chunkSize = 0;
    // 52 bytes: ID 4, size 8, six 32-bit fields 24, sample count 8, block size 4 and reserved 4.
    if (!input.readUInt64LittleEndian(&chunkSize) || chunkSize != 52)
        return fail("Unexpected 'fmt ' chunk size: %llu", static_cast<unsigned long long>(chunkSize));
    uint32_t formatVersion = 0, formatID = 0, channelType = 0, channelCount = 0, samplingFrequency = 0,
             bitsPerSample = 0, blockSize = 0, reserved = 0;
    uint64_t sampleCount = 0;
    if (!input.readUInt32LittleEndian(&formatVersion) || formatVersion != 1)
        return fail("Unexpected format version in 'fmt ': %u", formatVersion);
    if (!input.readUInt32LittleEndian(&formatID) || formatID != 0)
        return fail("Unexpected format ID in 'fmt ': %{public}.4s", FourCharacters(formatID));
    if (!input.readUInt32LittleEndian(&channelType) || channelType < 1 || channelType > 7)
        return fail("Unexpected channel type in 'fmt ': %u", channelType);
    if (!input.readUInt32LittleEndian(&channelCount) || channelCount < 1 || channelCount > kMaximumChannels)
        return fail("Unexpected channel count in 'fmt ': %u", channelCount);
    // Only 2,822,400 and 5,644,800 Hz pass here; KMRDSDPCMDecoder converts only the first.
    if (!input.readUInt32LittleEndian(&samplingFrequency) ||
        (samplingFrequency != 2822400 && samplingFrequency != 5644800))
        return fail("Unexpected sample rate in 'fmt ': %u", samplingFrequency);
    // Only 1 and 8 are accepted; whether the value is 8 is passed to setFormats as a flag.
    if (!input.readUInt32LittleEndian(&bitsPerSample) || (bitsPerSample != 1 && bitsPerSample != 8))
        return fail("Unexpected bits per sample in 'fmt ': %u", bitsPerSample);
    if (!input.readUInt64LittleEndian(&sampleCount))
        return fail("Unable to read sample count in 'fmt ' chunk");
    if (!input.readUInt32LittleEndian(&blockSize) || blockSize != kBlockSize)
        return fail("Unexpected block size per channel in 'fmt ': %u", blockSize);
    if (!input.readUInt32LittleEndian(&reserved) || reserved != 0)
        return fail("Unexpected non-zero value for reserved in 'fmt ': %u", reserved);

    if (!ReadChunkID(input, chunkID) || chunkID != FourCC("data"))
        return fail("Unable to read 'data' chunk");
    chunkSize = 0;
    // The size itself is not checked; it only bounds the sample count below.
    if (!input.readUInt64LittleEndian(&chunkSize))
        return fail("Unexpected 'data' chunk size: %llu", static_cast<unsigned long long>(chunkSize));

    // Right after the 12-byte 'data' header, so with the fixed chunk sizes this is 28 + 52 + 12 =
    // 92.
    if (!input.getOffset(&audioOffset_))
        return fail("Error getting audio offset");

    // The stated count is clamped to what the chunk holds: a 'data' size of 24,588 with 2 channels
    // holds (24,588 − 12) / 8,192 = 3 whole groups, so 3 × 4,096 × 8 = 98,304 samples.
    const uint64_t samplesHeld = kmr::DSFSamplesHeld(chunkSize, channelCount);
    if (sampleCount > samplesHeld) {
        Log().error("Sample count %llu exceeds the %llu samples of the 'data' chunk",
                    static_cast<unsigned long long>(sampleCount), static_cast<unsigned long long>(samplesHeld));
        sampleCount = samplesHeld;
    }
    packetPosition_ = 0;
    // Eight samples per byte and one byte per channel per packet: 98,304 samples give 12,288
    // packets, and a trailing partial byte is dropped.
    packetCount_ = static_cast<avfaudio::AVAudioFramePosition>(sampleCount / 8);

    // The channel type and the channel count are independent fields; a layout that does not
    // match the count gives no format, and the file is refused.
    if (!setFormats(static_cast<double>(samplingFrequency), channelCount, bitsPerSample == 8,
                    avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(LayoutTagForChannelType(channelType))))
        return fail("Channel type %u does not fit channel count %u", channelType, channelCount);

    // A failed allocation is reported as out of memory, not as a format error.
    buffer_ = avfaudio::AVAudioCompressedBuffer::initWithFormat(processingFormat_, kBlockSize, channelCount);
    if (!buffer_) {
        Log().error("Unable to allocate the block buffer");
        if (error)
            *error = foundation::posixError(ENOMEM);
        return false;
    }
    // One group as the file lays it out: channel 0's 4,096 bytes, then channel 1's, and so on.
    scratch_.assign(static_cast<size_t>(kBlockSize) * channelCount, 0);
    return true;
}

bool KMRDSFDecoder::close(foundation::NSErrorPtr *error) {
    // shrink_to_fit asks for scratch_'s memory back rather than only emptying it.
    buffer_.reset();
    scratch_.clear();
    scratch_.shrink_to_fit();
    return KMRDSDDecoder::close(error);
}

// Reads buffer_'s byte capacity from the input's current offset, so callers must leave the input
// at a group boundary; a short read fails with a decoding error.
bool KMRDSFDecoder::readAndInterleaveDSFBlock(foundation::NSErrorPtr *error) {
    const UInt32 channelCount = processingFormat_->channelCount();
    NSParameterAssert(channelCount != 0);
    const UInt32 bytesToRead = buffer_->byteCapacity();
    std::int64_t bytesRead = 0;
    if (!inputSource_->readBytes(scratch_.data(), bytesToRead, &bytesRead, error)) {
        Log().error("Error reading audio block");
        return false;
    }
    if (bytesRead != bytesToRead) {
        Log().error("Missing data in audio block: requested %u bytes, got %ld", bytesToRead,
                    static_cast<long>(bytesRead));
        if (error)
            *error = foundation::NSError::make(KMRDSDDecoderErrorDomain,
                                               static_cast<std::int64_t>(KMRDSDDecoderErrorCode::decodingError),
                                               URLUserInfo(*inputSource_));
        return false;
    }

    // Byte i of channel c's block goes to packet i, position c.
    auto *packets = static_cast<uint8_t *>(buffer_->data());
    // With 2 channels, scratch_ holds L0 to L4095 and then R0 to R4095, and buffer_ ends up as L0
    // R0 L1 R1 up to L4095 R4095.
    for (UInt32 c = 0; c < channelCount; ++c) {
        const uint8_t *block = scratch_.data() + static_cast<size_t>(c) * kBlockSize;
        for (UInt32 i = 0; i < kBlockSize; ++i)
            packets[static_cast<size_t>(i) * channelCount + c] = block[i];
    }
    // One byte per channel in each packet, so the packet count is the bytes read divided by the
    // channel count.
    buffer_->setPacketCount(bytesToRead / channelCount);
    buffer_->setByteLength(bytesToRead);
    return true;
}

// count is clamped to what is held, and the rest moves to the front with memmove because the
// ranges overlap. With 2 channels, 4,096 held and a count of 1,000, the 6,192 bytes at offset
// 2,000 move to offset 0.
void KMRDSFDecoder::dropPackets(avfaudio::AVAudioPacketCount count) {
    const UInt32 channelCount = processingFormat_->channelCount();
    const UInt32 held = buffer_->packetCount();
    count = std::min(count, held);
    auto *packets = static_cast<uint8_t *>(buffer_->data());
    std::memmove(packets, packets + static_cast<size_t>(count) * channelCount,
                 static_cast<size_t>(held - count) * channelCount);
    buffer_->setPacketCount(held - count);
    buffer_->setByteLength((held - count) * channelCount);
}

bool KMRDSFDecoder::decodeIntoBuffer(avfaudio::AVAudioCompressedBuffer &buffer,
                                     avfaudio::AVAudioPacketCount packetCount, foundation::NSErrorPtr *error) {
    NSParameterAssert(buffer.format()->isEqual(*processingFormat_));
    // Emptied first, so a zero request or an early failure leaves no stale packets; a failure
    // mid-loop keeps the packets already copied.
    buffer.setPacketCount(0);
    buffer.setByteLength(0);

    const UInt32 channelCount = processingFormat_->channelCount();
    // Capped by packets and by bytes, since each packet takes channelCount bytes of the output.
    const avfaudio::AVAudioPacketCount wanted =
        std::min({packetCount, buffer.packetCapacity(), buffer.byteCapacity() / channelCount});
    if (wanted == 0)
        return true;

    // In 64 bits: the packets left of a long file exceed 32 bits, and a seek may pass the end.
    const avfaudio::AVAudioFramePosition left =
        std::max<avfaudio::AVAudioFramePosition>(0, packetCount_ - packetPosition_);
    const auto toRead =
        static_cast<avfaudio::AVAudioPacketCount>(std::min<avfaudio::AVAudioFramePosition>(wanted, left));

    auto *out = static_cast<uint8_t *>(buffer.data());
    avfaudio::AVAudioPacketCount copied = 0;
    // Takes what buffer_ still holds and reads a new group only while more is needed, so packets
    // left over stay in buffer_ for the next call.
    while (copied < toRead) {
        const avfaudio::AVAudioPacketCount n = std::min(buffer_->packetCount(), toRead - copied);
        if (n > 0) {
            std::memcpy(out + static_cast<size_t>(copied) * channelCount, buffer_->data(),
                        static_cast<size_t>(n) * channelCount);
            copied += n;
            buffer.setPacketCount(copied);
            buffer.setByteLength(copied * channelCount);
            dropPackets(n);
        }
        if (copied < toRead && !readAndInterleaveDSFBlock(error))
            return false;
    }
    // Advanced only on success, by the count actually copied.
    packetPosition_ += toRead;
    return true;
}

bool KMRDSFDecoder::seekToPacket(avfaudio::AVAudioFramePosition packet, foundation::NSErrorPtr *error) {
    NSParameterAssert(packet >= 0);
    const avfaudio::AVAudioFramePosition groupBytes =
        static_cast<avfaudio::AVAudioFramePosition>(processingFormat_->channelCount()) * kBlockSize;
    // The target's block group: with 2 channels and packet 10,000 it is group 2, at offset 92 + 2
    // × 8,192 = 16,476, and 10,000 mod 4,096 = 1,808 packets are then dropped.
    const avfaudio::AVAudioFramePosition group = packet / kBlockSize;
    foundation::NSErrorPtr seekError;
    bool sought = false;
    avfaudio::AVAudioFramePosition offset = -1;
    // Compared by division, so the offset is computed only when it cannot overflow; a larger group
    // fails with EINVAL.
    if (group <= (std::numeric_limits<avfaudio::AVAudioFramePosition>::max() - audioOffset_) / groupBytes) {
        offset = audioOffset_ + groupBytes * group;
        sought = inputSource_->seekToOffset(offset, &seekError);
    } else {
        seekError = inputSource_->posixErrorWithCode(EINVAL);
    }
    if (!sought) {
        // Logged at debug level only; the caller's error wraps the seek error as its underlying
        // error.
        Log().debug("Error seeking to input offset %lld: %{public}@", static_cast<long long>(offset), seekError);
        if (error) {
            foundation::Dictionary userInfo = URLUserInfo(*inputSource_);
            userInfo.emplace(foundation::NSUnderlyingErrorKey, seekError);
            *error = foundation::NSError::make(KMRDSDDecoderErrorDomain,
                                               static_cast<std::int64_t>(KMRDSDDecoderErrorCode::seekError),
                                               std::move(userInfo));
        }
        return false;
    }

    // Emptied before the read; once the read has filled buffer_, the modulo drops the packets
    // ahead of the target within the group.
    buffer_->setPacketCount(0);
    buffer_->setByteLength(0);
    if (!readAndInterleaveDSFBlock(error))
        return false;
    dropPackets(static_cast<avfaudio::AVAudioPacketCount>(packet % buffer_->packetCount()));
    // Set to the target itself even past packetCount_, in which case decodeIntoBuffer finds
    // nothing left.
    packetPosition_ = packet;
    return true;
}
