/*
 * Writes an APE stream in one pass. StartEx checks the format, sizes the seek table for the
 * largest audio it may receive and writes a provisional header, seek table and optional WAV
 * header. AddData cuts PCM into frames of kBlocksPerFrame blocks, encoding whole frames straight
 * from the caller's buffer and collecting the rest in pending_. Finish encodes the short last
 * frame, appends terminating data and seeks back to rewrite the header and table with the real
 * counts. Calls go StartEx, any number of AddData, then Finish; output_ marks a started stream and
 * finished_ a finished one.
 */
#include "engine/codecs/ape/APECompressor.h"

#include <algorithm>
#include <limits>
#include <new>

namespace APE {

namespace {

// What an unknown length reserves room for: the 32-bit offsets of the seek table reach no further.
constexpr std::uint64_t kLargestAudioBytes = std::uint64_t(1) << 32;

// The seek table as stored: 32-bit little-endian offsets.
std::vector<std::uint8_t> SeekTableBytes(const std::vector<std::uint32_t> &table) {
    // Each offset becomes four bytes, least significant first: 0x00012345 gives 45 23 01 00.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(table.size() * 4);
    for (std::uint32_t offset : table) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(offset >> (8 * i)));
    }
    return bytes;
}

// StartEx accepts only these five levels; any other value is refused as an unsupported format.
bool IsWrittenLevel(int level) {
    return level == COMPRESSION_LEVEL_FAST || level == COMPRESSION_LEVEL_NORMAL || level == COMPRESSION_LEVEL_HIGH ||
           level == COMPRESSION_LEVEL_EXTRA_HIGH || level == COMPRESSION_LEVEL_INSANE;
}

} // namespace

IAPECompress *CreateIAPECompress(int *errorCode) {
    // The nothrow new gives null instead of throwing, and the optional error code says which case
    // happened.
    auto *compressor = new (std::nothrow) APECompressor;
    if (errorCode)
        *errorCode = compressor ? ERROR_SUCCESS : ERROR_INSUFFICIENT_MEMORY;
    return compressor;
}

int APECompressor::write(const void *bytes, std::size_t count) {
    const auto *p = static_cast<const std::uint8_t *>(bytes);
    while (count != 0) {
        // Chunks of at most 2^30 bytes keep each count within unsigned int; a short write counts
        // as failure and is not retried.
        const auto chunk = static_cast<unsigned int>(std::min<std::size_t>(count, 1u << 30));
        unsigned int written = 0;
        if (output_->Write(p, chunk, &written) != ERROR_SUCCESS || written != chunk)
            return ERROR_IO_WRITE;
        p += chunk;
        count -= chunk;
    }
    return ERROR_SUCCESS;
}

int APECompressor::StartEx(IAPEIO *output, const WAVEFORMATEX *waveFormat, bool isFloat, std::int64_t maxAudioBytes,
                           int compressionLevel, const void *headerData, std::int64_t headerBytes) {
    // Once output_ is set, a second StartEx on the same object is refused.
    if (output_ != nullptr)
        return ERROR_INVALID_STATE;
    if (output == nullptr || waveFormat == nullptr || isFloat || !IsWrittenLevel(compressionLevel))
        return ERROR_UNSUPPORTED_FORMAT;
    WAVEFORMATEX format;
    // The format is rebuilt from tag, rate, bits and channels, so the block alignment used below
    // is derived, not taken from the caller's struct.
    if (FillWaveFormatEx(&format, waveFormat->wFormatTag, static_cast<int>(waveFormat->nSamplesPerSec),
                         waveFormat->wBitsPerSample, waveFormat->nChannels) != ERROR_SUCCESS)
        return ERROR_UNSUPPORTED_FORMAT;
    // Sizes below CREATE_WAV_HEADER_ON_DECOMPRESSION or beyond the header's 32-bit field are
    // refused, and a positive size needs data.
    if (headerBytes < CREATE_WAV_HEADER_ON_DECOMPRESSION || headerBytes > std::numeric_limits<std::uint32_t>::max() ||
        (headerBytes > 0 && headerData == nullptr))
        return ERROR_UNSUPPORTED_FORMAT;

    // Kept so that Finish can seek back here to rewrite the header and table.
    const std::int64_t start = output->GetPosition();
    if (start < 0)
        return ERROR_IO_WRITE;

    blockAlign_ = format.nBlockAlign;
    // A negative maxAudioBytes means unknown and reserves the full 2^32 bytes; larger values are
    // clamped to that.
    maxAudioBytes_ = maxAudioBytes < 0 ? kLargestAudioBytes
                                       : std::min<std::uint64_t>(std::uint64_t(maxAudioBytes), kLargestAudioBytes);
    const std::uint64_t frameBytes = std::uint64_t(kBlocksPerFrame) * blockAlign_;
    // Rounded up and never below one: with a 4-byte frame, 10 bytes give (10 + 3) / 4 = 3 frames
    // and a 12-byte table; 0 bytes still give one slot.
    const std::uint64_t frames = std::max<std::uint64_t>((maxAudioBytes_ + frameBytes - 1) / frameBytes, 1);

    StreamHeader header;
    header.compressionLevel = static_cast<std::uint16_t>(compressionLevel);
    header.formatFlags = headerBytes == CREATE_WAV_HEADER_ON_DECOMPRESSION ? APE_FORMAT_FLAG_CREATE_WAV_HEADER : 0;
    header.bitsPerSample = format.wBitsPerSample;
    header.channels = format.nChannels;
    header.sampleRate = format.nSamplesPerSec;
    header.seekTableBytes = static_cast<std::uint32_t>(frames * 4);
    header.wavHeaderBytes = headerBytes > 0 ? static_cast<std::uint32_t>(headerBytes) : 0;

    // Every allocation happens before output_ is set, so running out of memory leaves the object
    // unstarted and StartEx may be called again.
    try {
        seekTable_.assign(frames, 0);
        pending_.clear();
        pending_.reserve(frameBytes);
        encoder_.emplace(compressionLevel, format.nChannels, format.wBitsPerSample);
    } catch (const std::bad_alloc &) {
        return ERROR_INSUFFICIENT_MEMORY;
    }

    output_ = output;
    start_ = start;
    header_ = header;
    // This first header carries no frames and an all-zero table; the table keeps its length, so
    // Finish rewrites the same bytes.
    int result = writeHeaderAndSeekTable();
    if (result == ERROR_SUCCESS && header_.wavHeaderBytes != 0)
        result = write(headerData, header_.wavHeaderBytes);
    return result;
}

int APECompressor::writeHeaderAndSeekTable() {
    const auto header = WriteStreamHeader(header_);
    if (const int result = write(header.data(), header.size()); result != ERROR_SUCCESS)
        return result;
    const std::vector<std::uint8_t> table = SeekTableBytes(seekTable_);
    return write(table.data(), table.size());
}

int APECompressor::writeFrame(const std::uint8_t *pcm, std::size_t blocks) {
    // The new frame's position is the first frame's offset plus the bytes of the frames already
    // written; it must fit the table's 32-bit entries, and the table needs a free slot.
    const std::uint64_t offset = std::uint64_t(header_.firstFrameOffset()) + header_.frameDataBytes;
    if (header_.totalFrames == seekTable_.size() || offset > std::numeric_limits<std::uint32_t>::max())
        return ERROR_CAPACITY_EXCEEDED;
    try {
        // false means the encoder cannot represent this frame; nothing has been written yet.
        if (!encoder_->encode(pcm, blocks, frame_))
            return ERROR_UNREPRESENTABLE_FRAME;
    } catch (const std::bad_alloc &) {
        return ERROR_INSUFFICIENT_MEMORY;
    }
    if (const int result = write(frame_.data(), frame_.size()); result != ERROR_SUCCESS)
        return result;
    // The table entry and counts change only after the whole frame is written, so a failed frame
    // leaves them as they were.
    seekTable_[header_.totalFrames++] = static_cast<std::uint32_t>(offset);
    header_.frameDataBytes += frame_.size();
    // Holds the block count of the latest frame, which is the last frame once Finish has run.
    header_.finalFrameBlocks = static_cast<std::uint32_t>(blocks);
    return ERROR_SUCCESS;
}

int APECompressor::AddData(const unsigned char *data, std::int64_t bytes) {
    if (output_ == nullptr || finished_)
        return ERROR_INVALID_STATE;
    if (bytes < 0 || (bytes > 0 && data == nullptr))
        return ERROR_UNSUPPORTED_FORMAT;
    // audioBytes_ never exceeds maxAudioBytes_, so the subtraction cannot wrap; a call that would
    // pass the reserved capacity is refused before any byte is taken.
    if (std::uint64_t(bytes) > maxAudioBytes_ - audioBytes_)
        return ERROR_CAPACITY_EXCEEDED;
    audioBytes_ += std::uint64_t(bytes);

    const std::size_t frameBytes = std::size_t(kBlocksPerFrame) * blockAlign_;
    auto remaining = static_cast<std::size_t>(bytes);
    while (remaining != 0) {
        // Whole frames straight from the caller's data, the rest through the pending frame.
        if (pending_.empty() && remaining >= frameBytes) {
            if (const int result = writeFrame(data, kBlocksPerFrame); result != ERROR_SUCCESS)
                return result;
            data += frameBytes;
            remaining -= frameBytes;
            continue;
        }
        // Takes only what completes the pending frame: with 3 bytes pending in an 8-byte frame and
        // 10 arriving, 5 complete it and it is written, and the next pass buffers the other 5,
        // which are less than a frame.
        const std::size_t count = std::min(remaining, frameBytes - pending_.size());
        pending_.insert(pending_.end(), data, data + count);
        data += count;
        remaining -= count;
        if (pending_.size() == frameBytes) {
            if (const int result = writeFrame(pending_.data(), kBlocksPerFrame); result != ERROR_SUCCESS)
                return result;
            pending_.clear();
        }
    }
    return ERROR_SUCCESS;
}

int APECompressor::Finish(const unsigned char *terminatingData, std::int64_t terminatingBytes,
                          std::int64_t wavTerminatingBytes) {
    if (output_ == nullptr || finished_)
        return ERROR_INVALID_STATE;
    if (terminatingBytes < 0 || terminatingBytes > std::numeric_limits<std::uint32_t>::max() ||
        (terminatingBytes > 0 && terminatingData == nullptr) || wavTerminatingBytes < 0 ||
        wavTerminatingBytes > terminatingBytes)
        return ERROR_UNSUPPORTED_FORMAT;
    // A partial block is refused before finished_ is set, so the caller can add the missing bytes
    // and call Finish again.
    if (pending_.size() % blockAlign_ != 0)
        return ERROR_INCOMPLETE_BLOCK;
    // From here on the stream counts as finished even if a later step fails, and further AddData
    // or Finish calls get ERROR_INVALID_STATE.
    finished_ = true;

    if (!pending_.empty()) {
        // The last frame holds only the blocks left over, fewer than kBlocksPerFrame.
        if (const int result = writeFrame(pending_.data(), pending_.size() / blockAlign_); result != ERROR_SUCCESS)
            return result;
        pending_.clear();
    }
    if (terminatingBytes > 0) {
        if (const int result = write(terminatingData, std::size_t(terminatingBytes)); result != ERROR_SUCCESS)
            return result;
    }
    header_.wavTerminatingBytes = static_cast<std::uint32_t>(wavTerminatingBytes);

    // The end position is remembered so the output can return to it after the rewrite.
    const std::int64_t end = output_->GetPosition();
    if (end < 0 || output_->Seek(start_, SeekFileBegin) != ERROR_SUCCESS)
        return ERROR_IO_WRITE;
    int result = writeHeaderAndSeekTable();
    // On success the output is left at the end of the stream, after the terminating data.
    if (result == ERROR_SUCCESS && output_->Seek(end, SeekFileBegin) != ERROR_SUCCESS)
        result = ERROR_IO_WRITE;
    return result;
}

} // namespace APE
