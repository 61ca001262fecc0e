/*
 * Decodes a Monkey's Audio stream in two passes over the caller's IAPEIO. First, readHeader skips
 * leading ID3v2 tags and parses and bounds-checks the stream header itself. Then openDecoder
 * rewinds and hands the same bytes to FFmpeg's APE demuxer and decoder through readPacket and
 * seekStream. When the input cannot seek, every byte readHeader reads is kept in replay_ and
 * served again before fresh input, so both passes start at the first byte. GetData fills pending_
 * a frame at a time through decodeFrame and copies blocks out of it; Seek repositions the demuxer
 * at a frame start and skips into that frame.
 */
#include "engine/codecs/ape/APEDecompressor.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

namespace APE {

namespace {

constexpr int kIOBufferSize = 64 * 1024;
constexpr std::size_t kID3v2HeaderSize = 10;
// The largest frame the decoder is let loose on: four times the longest frames the format's levels
// use. A damaged header claiming more would have the decoder allocate gigabytes.
constexpr std::uint32_t kLargestBlocksPerFrame = 4 * 1179648;
// Without a known file size, the largest frame count taken on trust (the demuxer allocates an entry
// per frame).
constexpr std::uint32_t kLargestFramesOfUnknownSize = 1 << 20;

// An ID3v2 header as the ID3v2 standard lays it out: "ID3", version bytes that are not 0xFF, a
// flags byte, and four size bytes with their top bits clear.
bool IsID3v2Header(const std::uint8_t *b) {
    return b[0] == 'I' && b[1] == 'D' && b[2] == '3' && b[3] != 0xFF && b[4] != 0xFF && (b[6] & 0x80) == 0 &&
           (b[7] & 0x80) == 0 && (b[8] & 0x80) == 0 && (b[9] & 0x80) == 0;
}

std::int64_t ID3v2TagSize(const std::uint8_t *b) {
    // The size is four 7-bit groups, most significant first, excluding the 10-byte header and,
    // when flag 0x10 marks a footer, the 10-byte footer. For size bytes 00 00 02 01 and no footer:
    // 2 << 7 | 1 = 257, plus 10 gives 267.
    const std::int64_t size = std::int64_t(b[6]) << 21 | std::int64_t(b[7]) << 14 | std::int64_t(b[8]) << 7 | b[9];
    return size + kID3v2HeaderSize + ((b[5] & 0x10) ? kID3v2HeaderSize : 0);
}

} // namespace

IAPEDecompress *CreateIAPEDecompressEx(IAPEIO *input, int *errorCode) {
    // Ownership passes to the caller; the result is null on failure, with the reason in errorCode.
    return APEDecompressor::create(input, errorCode).release();
}

std::unique_ptr<APEDecompressor> APEDecompressor::create(IAPEIO *input, int *errorCode) {
    int result = ERROR_INVALID_INPUT_FILE;
    std::unique_ptr<APEDecompressor> decompressor;
    if (input != nullptr) {
        decompressor.reset(new (std::nothrow) APEDecompressor(input));
        result = decompressor ? decompressor->readHeader() : ERROR_INSUFFICIENT_MEMORY;
        // A stream with no frames is accepted without a decoder; decodeFrame then reports the end
        // at once.
        if (result == ERROR_SUCCESS && decompressor->header_.totalFrames != 0)
            result = decompressor->openDecoder();
        if (result != ERROR_SUCCESS)
            decompressor.reset();
    }
    if (errorCode)
        *errorCode = result;
    return decompressor;
}

int APEDecompressor::readHeader() {
    // An input that cannot be rewound to 0 is treated as unseekable from here on, which also
    // governs seekStream and Seek. A negative size counts as unknown in every check below.
    seekable_ = input_->Seek(0, SeekFileBegin) == ERROR_SUCCESS;
    fileSize_ = input_->GetSize();
    auto read = [this](std::uint8_t *buffer, std::size_t count) {
        unsigned int got = 0;
        if (count > std::numeric_limits<unsigned int>::max() ||
            input_->Read(buffer, static_cast<unsigned int>(count), &got) != ERROR_SUCCESS || got != count)
            return false;
        // Without seeking, the demuxer cannot go back over these bytes later, so each byte read
        // here is recorded for readPacket to replay.
        if (!seekable_)
            replay_.insert(replay_.end(), buffer, buffer + count);
        return true;
    };

    // The demuxer skips ID3v2 tags in front of the stream, one after the other, and so do we.
    std::uint8_t tag[kID3v2HeaderSize];
    // Bytes of tags skipped so far; it ends at the stream's first byte, which the checks below use
    // as its start.
    std::int64_t offset = 0;
    for (;;) {
        if (!read(tag, sizeof tag))
            return ERROR_INVALID_INPUT_FILE;
        if (!IsID3v2Header(tag))
            break;
        const std::int64_t size = ID3v2TagSize(tag);
        // A tag claiming to reach past the end of a known file fails the parse instead of seeking
        // beyond it.
        if (fileSize_ >= 0 && offset + size > fileSize_)
            return ERROR_INVALID_INPUT_FILE;
        if (seekable_) {
            if (input_->Seek(offset + size, SeekFileBegin) != ERROR_SUCCESS)
                return ERROR_IO_READ;
        } else {
            // Without a file size the tag's size is only a claim, which allocates nothing.
            if (!SkipBytes(read, static_cast<std::uint64_t>(size) - kID3v2HeaderSize))
                return ERROR_INVALID_INPUT_FILE;
        }
        offset += size;
    }
    // The last 10 bytes read were not a tag but the start of the stream header, so readAfterTags
    // serves them before reading on. A 6-byte read takes 6 of them and leaves 4; a following
    // 20-byte read takes those 4 and 16 from the input.
    std::size_t unread = sizeof tag;
    auto readAfterTags = [&](std::uint8_t *buffer, std::size_t count) {
        const std::size_t fromTag = std::min(unread, count);
        std::memcpy(buffer, tag + sizeof tag - unread, fromTag);
        unread -= fromTag;
        return fromTag == count || read(buffer + fromTag, count - fromTag);
    };
    if (!ReadStreamHeader(readAfterTags, &header_))
        return ERROR_INVALID_INPUT_FILE;

    const StreamHeader &h = header_;
    // Only 1 or 2 channels at 8, 16 or 24 bits pass; interleave and blockAlign_ rely on this.
    if ((h.channels != 1 && h.channels != 2) ||
        (h.bitsPerSample != 8 && h.bitsPerSample != 16 && h.bitsPerSample != 24))
        return ERROR_UNSUPPORTED_FORMAT;
    if (h.sampleRate == 0)
        return ERROR_INVALID_INPUT_FILE;
    if (h.totalFrames != 0) {
        // Each frame needs a 4-byte seek-table entry, so fewer than 4 × totalFrames bytes means
        // damage. The final frame must hold between 1 and blocksPerFrame blocks.
        if (h.blocksPerFrame == 0 || h.blocksPerFrame > kLargestBlocksPerFrame || h.finalFrameBlocks == 0 ||
            h.finalFrameBlocks > h.blocksPerFrame || h.seekTableBytes / 4 < h.totalFrames)
            return ERROR_INVALID_INPUT_FILE;
        // Widened to 64 bits before the sum. With a known size, the first frame and the tables
        // must lie within the file; with none, only the frame count is bounded.
        const std::int64_t tables = std::int64_t(h.seekTableBytes) + h.wavHeaderBytes;
        if (fileSize_ >= 0 ? offset + h.firstFrameOffset() > fileSize_ || tables > fileSize_
                           : h.totalFrames > kLargestFramesOfUnknownSize)
            return ERROR_INVALID_INPUT_FILE;
    }
    // Bytes per interleaved block: 16-bit stereo gives 2 × 2 = 4.
    blockAlign_ = h.bitsPerSample / 8 * h.channels;
    return ERROR_SUCCESS;
}

// FFmpeg's read callback. It serves the recorded header bytes first, in pieces of at most size,
// then the input itself. position_ advances either way, so seekStream can answer SEEK_CUR.
int APEDecompressor::readPacket(void *opaque, std::uint8_t *buffer, int size) noexcept {
    auto &self = *static_cast<APEDecompressor *>(opaque);
    if (self.replayed_ < self.replay_.size()) {
        const std::size_t count = std::min(self.replay_.size() - self.replayed_, static_cast<std::size_t>(size));
        std::memcpy(buffer, self.replay_.data() + self.replayed_, count);
        self.replayed_ += count;
        self.position_ += static_cast<std::int64_t>(count);
        return static_cast<int>(count);
    }
    unsigned int got = 0;
    // A read claiming more bytes than were asked for is treated as an I/O error.
    if (self.input_->Read(buffer, static_cast<unsigned int>(size), &got) != ERROR_SUCCESS ||
        got > static_cast<unsigned int>(size))
        return AVERROR(EIO);
    // FFmpeg expects the end of input as AVERROR_EOF, not as 0 bytes.
    if (got == 0)
        return AVERROR_EOF;
    self.position_ += got;
    return static_cast<int>(got);
}

std::int64_t APEDecompressor::seekStream(void *opaque, std::int64_t offset, int whence) noexcept {
    auto &self = *static_cast<APEDecompressor *>(opaque);
    // AVSEEK_SIZE only asks for the total size and moves nothing.
    if (whence & AVSEEK_SIZE)
        return self.fileSize_ >= 0 ? self.fileSize_ : AVERROR(ENOSYS);
    if (!self.seekable_)
        return AVERROR(ENOSYS);
    std::int64_t base = 0;
    // AVSEEK_FORCE is masked off; the remaining value picks the base of the absolute seek.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: break;
    case SEEK_CUR: base = self.position_; break;
    case SEEK_END:
        if (self.fileSize_ < 0)
            return AVERROR(ENOSYS);
        base = self.fileSize_;
        break;
    default: return AVERROR(EINVAL);
    }
    std::int64_t target = 0;
    // A target that overflows or lies before the start fails without touching the input.
    if (__builtin_add_overflow(base, offset, &target) || target < 0 ||
        self.input_->Seek(target, SeekFileBegin) != ERROR_SUCCESS)
        return AVERROR(EIO);
    self.position_ = target;
    return target;
}

int APEDecompressor::openDecoder() {
    // Damaged frames are answered through the result codes; FFmpeg's own messages would only
    // clutter the process's standard error.
    static std::once_flag quiet;
    // The log level is process-wide, so it is set once, by whichever decompressor opens first.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    // The demuxer parses from the first byte, tags included: a seekable input is rewound, an
    // unseekable one is replayed from the start of replay_.
    if (seekable_) {
        if (input_->Seek(0, SeekFileBegin) != ERROR_SUCCESS)
            return ERROR_IO_READ;
        position_ = 0;
    } else {
        position_ = 0;
        replayed_ = 0;
    }

    // The buffer comes from av_malloc because the I/O context takes it over; until the context
    // exists, it is freed here.
    auto *buffer = static_cast<std::uint8_t *>(av_malloc(kIOBufferSize));
    if (buffer == nullptr)
        return ERROR_INSUFFICIENT_MEMORY;
    AVIOContext *io = avio_alloc_context(buffer, kIOBufferSize, 0, this, &readPacket, nullptr, &seekStream);
    if (io == nullptr) {
        av_free(buffer);
        return ERROR_INSUFFICIENT_MEMORY;
    }
    io_.reset(io);
    // Keeps the demuxer from seeking, so it reads the replayed bytes in order.
    if (!seekable_)
        io->seekable = 0;

    AVFormatContext *format = avformat_alloc_context();
    if (format == nullptr)
        return ERROR_INSUFFICIENT_MEMORY;
    // AVFMT_FLAG_CUSTOM_IO keeps avformat from freeing pb, which io_ owns.
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // avformat_open_input frees the context when it fails.
    if (avformat_open_input(&format, nullptr, av_find_input_format("ape"), nullptr) < 0)
        return ERROR_INVALID_INPUT_FILE;
    format_.reset(format);
    // The demuxer adds a stream of its own for every binary item of the file's APE tag (a cover, for
    // one); the audio is the one audio stream among them.
    audioStream_ = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // The decoder is fixed to APE, so a stream of any other codec is rejected.
    if (audioStream_ < 0 || format->streams[audioStream_]->codecpar->codec_id != AV_CODEC_ID_APE)
        return ERROR_INVALID_INPUT_FILE;

    const AVCodec *decoder = avcodec_find_decoder(AV_CODEC_ID_APE);
    if (decoder == nullptr)
        return ERROR_UNSUPPORTED_FORMAT;
    codec_.reset(avcodec_alloc_context3(decoder));
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!codec_ || !packet_ || !frame_)
        return ERROR_INSUFFICIENT_MEMORY;
    if (avcodec_parameters_to_context(codec_.get(), format->streams[audioStream_]->codecpar) < 0)
        return ERROR_INVALID_INPUT_FILE;
    // A whole frame per call, so that its checksum is checked before any of it is handed out.
    codec_->err_recognition = AV_EF_CRCCHECK;
    AVDictionary *options = nullptr;
    // max_samples is the decoder's limit on samples per frame; lifting it leaves
    // kLargestBlocksPerFrame in readHeader as the bound.
    av_dict_set(&options, "max_samples", "all", 0);
    const int opened = avcodec_open2(codec_.get(), decoder, &options);
    av_dict_free(&options);
    if (opened < 0)
        return ERROR_INVALID_INPUT_FILE;
    return ERROR_SUCCESS;
}

// Writes the planar frame into pending_ block by block, each channel's sample in turn at width
// bytes, and rewinds the read position.
void APEDecompressor::interleave(const AVFrame &frame) {
    const unsigned channels = header_.channels;
    const unsigned width = header_.bitsPerSample / 8;
    const auto blocks = static_cast<std::size_t>(frame.nb_samples);
    pending_.resize(blocks * blockAlign_);
    pendingOffset_ = 0;
    std::uint8_t *out = pending_.data();
    for (std::size_t i = 0; i < blocks; ++i) {
        for (unsigned c = 0; c < channels; ++c) {
            switch (width) {
            // Flips the top bit of each unsigned sample, so the midpoint 0x80 becomes 0x00.
            case 1: *out++ = frame.extended_data[c][i] ^ 0x80; break;
            case 2: {
                // Copied in the host's byte order.
                const std::uint8_t *p = frame.extended_data[c] + 2 * i;
                *out++ = p[0];
                *out++ = p[1];
                break;
            }
            default: {
                std::int32_t sample;
                std::memcpy(&sample, frame.extended_data[c] + 4 * i, sizeof sample);
                // The 24-bit value sits in the top 24 bits of the 32-bit sample; shifting right by
                // 8 recovers it, and its low three bytes go out least significant first.
                const auto value = static_cast<std::uint32_t>(sample >> 8);
                *out++ = static_cast<std::uint8_t>(value);
                *out++ = static_cast<std::uint8_t>(value >> 8);
                *out++ = static_cast<std::uint8_t>(value >> 16);
                break;
            }
            }
        }
    }
}

int APEDecompressor::decodeFrame() {
    // Cleared first, so a failure or the end leaves nothing to deliver.
    pending_.clear();
    pendingOffset_ = 0;
    if (ended_ || !codec_) {
        ended_ = true;
        return ERROR_SUCCESS;
    }
    // The planar format the decoder must produce for the header's width; any other format is
    // refused below rather than misread.
    const AVSampleFormat expected = header_.bitsPerSample == 8    ? AV_SAMPLE_FMT_U8P
                                    : header_.bitsPerSample == 16 ? AV_SAMPLE_FMT_S16P
                                                                  : AV_SAMPLE_FMT_S32P;
    for (;;) {
        const int received = avcodec_receive_frame(codec_.get(), frame_.get());
        if (received == 0) {
            // A frame with another format, another channel count or no samples is dropped and
            // reported as damage.
            const bool fits = frame_->format == expected && frame_->ch_layout.nb_channels == header_.channels &&
                              frame_->nb_samples > 0;
            if (fits) {
                try {
                    interleave(*frame_);
                } catch (const std::bad_alloc &) {
                    av_frame_unref(frame_.get());
                    return ERROR_INSUFFICIENT_MEMORY;
                }
            }
            av_frame_unref(frame_.get());
            return fits ? ERROR_SUCCESS : ERROR_INVALID_CHECKSUM;
        }
        if (received == AVERROR_EOF) {
            ended_ = true;
            return ERROR_SUCCESS;
        }
        // EAGAIN means the decoder needs another packet; any other error counts as a damaged
        // frame.
        if (received != AVERROR(EAGAIN))
            return ERROR_INVALID_CHECKSUM;

        const int read = av_read_frame(format_.get(), packet_.get());
        // At the end of input, a null packet drains the decoder. The loop then receives its
        // remaining frames and finally AVERROR_EOF.
        if (read == AVERROR_EOF) {
            if (avcodec_send_packet(codec_.get(), nullptr) < 0)
                return ERROR_INVALID_CHECKSUM;
            continue;
        }
        if (read < 0)
            return read == AVERROR(EIO) ? ERROR_IO_READ : ERROR_INVALID_CHECKSUM;
        if (packet_->stream_index != audioStream_) {
            // A cover's picture, which the demuxer hands out once before the audio.
            av_packet_unref(packet_.get());
            continue;
        }
        const int sent = avcodec_send_packet(codec_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (sent < 0)
            return ERROR_INVALID_CHECKSUM;
    }
}

int APEDecompressor::GetData(unsigned char *buffer, std::int64_t blocks, std::int64_t *blocksRetrieved,
                             APE_GET_DATA_PROCESSING *) {
    if (blocksRetrieved)
        *blocksRetrieved = 0;
    // A negative count, or a null buffer with blocks to fill, is refused before any state changes.
    if (blocks < 0 || (blocks > 0 && buffer == nullptr))
        return ERROR_UNSUPPORTED_FORMAT;
    // A failure held over from the previous call is reported once, with nothing delivered, and
    // then cleared.
    if (const int failure = std::exchange(failure_, ERROR_SUCCESS); failure != ERROR_SUCCESS)
        return failure;
    std::int64_t delivered = 0;
    while (delivered < blocks) {
        if (pendingOffset_ == pending_.size()) {
            if (ended_)
                break;
            if (const int result = decodeFrame(); result != ERROR_SUCCESS) {
                if (delivered == 0)
                    return result;
                // What was delivered stands; the next call reports the frame that failed.
                failure_ = result;
                break;
            }
            continue;
        }
        // Only whole blocks are copied. With 4-byte blocks, 4096 pending bytes and 1000 blocks
        // wanted, 4000 bytes go out and 96 wait for the next call.
        const std::size_t available = (pending_.size() - pendingOffset_) / blockAlign_;
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(blocks - delivered, available));
        std::memcpy(buffer + delivered * blockAlign_, pending_.data() + pendingOffset_, count * blockAlign_);
        pendingOffset_ += count * blockAlign_;
        delivered += static_cast<std::int64_t>(count);
    }
    currentBlock_ += delivered;
    if (blocksRetrieved)
        *blocksRetrieved = delivered;
    return ERROR_SUCCESS;
}

int APEDecompressor::Seek(std::int64_t blockOffset) {
    const std::int64_t total = header_.totalBlocks();
    // blockOffset may equal the total, which positions at the end with nothing left to read.
    if (blockOffset < 0 || blockOffset > total)
        return ERROR_SEEK_OUT_OF_RANGE;
    if (!seekable_)
        return ERROR_IO_READ;
    // Pending data, the end flag and any deferred failure belong to the old position, so they are
    // dropped before seeking.
    pending_.clear();
    pendingOffset_ = 0;
    ended_ = false;
    failure_ = ERROR_SUCCESS;
    // With no blocks, no decoder was opened and there is nothing to reposition.
    if (total == 0) {
        currentBlock_ = 0;
        return ERROR_SUCCESS;
    }
    // The frame holding blockOffset, clamped so that the stream's end falls in the last frame.
    // With 73728 blocks per frame and blockOffset 100000, frame is 1 and frameStart 73728, so
    // 26272 blocks are skipped below. At the total with a full final frame, the division gives
    // totalFrames, which is clamped to totalFrames - 1, and the skip covers the whole frame.
    const std::int64_t frame = std::min<std::int64_t>(blockOffset / header_.blocksPerFrame, header_.totalFrames - 1);
    const std::int64_t frameStart = frame * header_.blocksPerFrame;
    if (av_seek_frame(format_.get(), audioStream_, frameStart, AVSEEK_FLAG_BACKWARD) < 0)
        return ERROR_IO_READ;
    // Drops the decoder's state from the old position so the next frame decodes on its own.
    avcodec_flush_buffers(codec_.get());
    if (const int result = decodeFrame(); result != ERROR_SUCCESS)
        return result;
    const auto skipped = static_cast<std::size_t>(blockOffset - frameStart) * blockAlign_;
    // A decoded frame shorter than the skip contradicts the header and counts as damage.
    if (skipped > pending_.size())
        return ERROR_INVALID_CHECKSUM;
    pendingOffset_ = skipped;
    currentBlock_ = blockOffset;
    return ERROR_SUCCESS;
}

// Answers from the parsed header and the input's size; both parameters are unused, and an unknown
// field gives -1.
std::int64_t APEDecompressor::GetInfo(APE_DECOMPRESS_FIELDS field, std::int64_t, std::int64_t) {
    const StreamHeader &h = header_;
    const std::int64_t bytesPerSample = h.bitsPerSample / 8;
    const std::int64_t blockAlign = bytesPerSample * h.channels;
    const std::int64_t totalBlocks = h.totalBlocks();
    // With the create-header flag, the WAVE header is counted at a fixed 44 bytes instead of the
    // stored count.
    const std::int64_t wavHeaderBytes = (h.formatFlags & APE_FORMAT_FLAG_CREATE_WAV_HEADER) ? 44 : h.wavHeaderBytes;
    // Truncated to whole milliseconds: 44100 blocks at 44100 Hz give 1000.
    const std::int64_t lengthMs = h.sampleRate != 0 ? totalBlocks * 1000 / h.sampleRate : 0;
    // An unknown size is reported as 0.
    const std::int64_t apeTotalBytes = std::max<std::int64_t>(fileSize_, 0);
    switch (field) {
    case APE_INFO_FILE_VERSION: return h.fileVersion;
    case APE_INFO_COMPRESSION_LEVEL: return h.compressionLevel;
    case APE_INFO_FORMAT_FLAGS: return h.formatFlags;
    case APE_INFO_SAMPLE_RATE: return h.sampleRate;
    case APE_INFO_BITS_PER_SAMPLE: return h.bitsPerSample;
    case APE_INFO_BYTES_PER_SAMPLE: return bytesPerSample;
    case APE_INFO_CHANNELS: return h.channels;
    case APE_INFO_BLOCK_ALIGN: return blockAlign;
    case APE_INFO_BLOCKS_PER_FRAME: return h.blocksPerFrame;
    case APE_INFO_FINAL_FRAME_BLOCKS: return h.finalFrameBlocks;
    case APE_INFO_TOTAL_FRAMES: return h.totalFrames;
    case APE_INFO_WAV_HEADER_BYTES: return wavHeaderBytes;
    case APE_INFO_WAV_TERMINATING_BYTES: return h.wavTerminatingBytes;
    case APE_INFO_WAV_DATA_BYTES: return totalBlocks * blockAlign;
    case APE_INFO_WAV_TOTAL_BYTES: return wavHeaderBytes + h.wavTerminatingBytes + totalBlocks * blockAlign;
    case APE_INFO_APE_TOTAL_BYTES: return apeTotalBytes;
    // Bytes per second × 8 / 1000 reduces to / 125, in kilobits per second: 4-byte blocks at 44100
    // Hz give 1411.
    case APE_INFO_DECOMPRESSED_BITRATE: return blockAlign * h.sampleRate / 125;
    case APE_INFO_APL: return 0;
    case APE_DECOMPRESS_CURRENT_BLOCK: return currentBlock_;
    case APE_DECOMPRESS_TOTAL_BLOCKS: return totalBlocks;
    case APE_DECOMPRESS_LENGTH_MS: return lengthMs;
    // Bits per millisecond, that is, kilobits per second over the whole input, tags included.
    case APE_DECOMPRESS_AVERAGE_BITRATE: return lengthMs != 0 ? apeTotalBytes * 8 / lengthMs : 0;
    }
    return -1;
}

} // namespace APE
