/*
 * Encodes PCM into a TTA1 stream. init_set_info writes the header and a zero-filled placeholder
 * for the seek table. process_stream cuts the incoming bytes into whole sample frames, holding a
 * split one in partial_, and hands them to encodeSamples without crossing a TTA frame's end.
 * finishFrame closes each frame with its CRC-32, writes it and records its size. finalize seeks
 * back to write the real table, then returns to the end. A failed call stores its code in
 * failure_, and checkUsable then refuses every later call, as it does before init_set_info and
 * after finalize.
 */
#include "engine/codecs/tta/tta_encoder.h"

#include "engine/codecs/tta/TTACRC32.h"

#include <algorithm>
#include <cstring>

namespace tta {

tta_encoder::tta_encoder(TTA_io_callback *iocb) noexcept : io_(iocb) {}

tta_encoder::~tta_encoder() = default;

void tta_encoder::checkUsable() const {
    if (!layout_ || finalized_)
        throw tta_exception(TTA_NOT_SUPPORTED);
    if (failure_ != TTA_NO_ERROR)
        throw tta_exception(failure_);
}

void tta_encoder::init_set_info(const TTA_info *info, std::uint64_t pos) {
    // Cleared first and set only at the end, so a failure anywhere here leaves the encoder
    // refusing work.
    layout_.reset();
    const TTALayout layout = layoutForInfo(*info);
    withMemoryErrors([&] {
        std::uint8_t header[kHeaderSize];
        writeHeader(*info, header);
        seekTo(io_, pos);
        writeExactly(io_, header, kHeaderSize);

        // Room for the seek table, filled in by finalize() once the frame sizes are known.
        const std::vector<std::uint8_t> zeros(64 * 1024);
        // One u32 per frame plus the CRC-32: 10 frames take 44 bytes, written in chunks of at most
        // 64 KiB.
        std::uint64_t tableSize = (layout.frameCount + 1) * 4;
        tableOffset_ = pos + kHeaderSize;
        // endOffset_ tracks the end of the output, so finalize can return there after rewriting
        // the table.
        endOffset_ = tableOffset_ + tableSize;
        for (; tableSize > 0; tableSize -= std::min<std::uint64_t>(tableSize, zeros.size()))
            writeExactly(io_, zeros.data(), std::size_t(std::min<std::uint64_t>(tableSize, zeros.size())));

        info_ = *info;
        frameSizes_.clear();
        channels_.assign(info->nch, TTAChannel{});
        samplesDone_ = 0;
        frameRemaining_ = 0;
        partialBytes_ = 0;
        finalized_ = false;
        failure_ = TTA_NO_ERROR;
        layout_ = layout;
    });
}

void tta_encoder::process_stream(const std::uint8_t *input, std::uint32_t in_bytes, TTA_CALLBACK tta_callback) {
    checkUsable();
    const std::uint32_t frameBytes = layout_->frameBytes;
    // Counted before any state changes, so an overlong input throws with nothing encoded. 2 held
    // bytes plus 10 new, at 4 bytes per sample frame, make 3.
    const std::uint64_t available = (std::uint64_t(partialBytes_) + in_bytes) / frameBytes;
    if (samplesDone_ + available > info_.samples)
        throw tta_exception(TTA_FORMAT_ERROR);

    try {
        withMemoryErrors([&] {
            // A sample frame split by the previous call is completed first. If these bytes still
            // fall short, they are only appended and the call ends.
            if (partialBytes_ != 0) {
                const std::uint32_t take = std::min(in_bytes, frameBytes - partialBytes_);
                std::memcpy(partial_ + partialBytes_, input, take);
                partialBytes_ += take;
                input += take;
                in_bytes -= take;
                if (partialBytes_ < frameBytes)
                    return;
                partialBytes_ = 0;
                encodeSamples(partial_, 1);
                if (frameRemaining_ == 0)
                    finishFrame(tta_callback);
            }
            std::uint32_t whole = in_bytes / frameBytes;
            while (whole > 0) {
                // Each batch ends at the current TTA frame's end. With no frame under way, the
                // next frame's length is looked up by the count of finished frames.
                const std::uint64_t room =
                    frameRemaining_ != 0 ? frameRemaining_ : layout_->lengthOfFrame(frameSizes_.size());
                const auto count = std::uint32_t(std::min<std::uint64_t>(whole, room));
                encodeSamples(input, count);
                input += std::size_t(count) * frameBytes;
                whole -= count;
                if (frameRemaining_ == 0)
                    finishFrame(tta_callback);
            }
            // Trailing bytes of an incomplete sample frame wait in partial_ for the next call.
            partialBytes_ = in_bytes % frameBytes;
            std::memcpy(partial_, input, partialBytes_);
        });
    } catch (const tta_exception &e) {
        // The code sticks: checkUsable rethrows it on every later call.
        failure_ = e.code();
        throw;
    }
}

void tta_encoder::finalize() {
    checkUsable();
    // Every stated sample must have arrived, with no split sample frame left over.
    if (samplesDone_ != info_.samples || partialBytes_ != 0)
        throw tta_exception(TTA_FORMAT_ERROR);
    try {
        withMemoryErrors([&] {
            // Frame sizes as little-endian u32 followed by their CRC-32. They overwrite the zeros
            // written by init_set_info.
            std::vector<std::uint8_t> table(frameSizes_.size() * 4 + 4);
            for (std::size_t i = 0; i < frameSizes_.size(); ++i)
                storeLE32(table.data() + i * 4, frameSizes_[i]);
            storeLE32(table.data() + frameSizes_.size() * 4, crc32(table.data(), frameSizes_.size() * 4));
            seekTo(io_, tableOffset_);
            writeExactly(io_, table.data(), table.size());
            seekTo(io_, endOffset_);
        });
    } catch (const tta_exception &e) {
        failure_ = e.code();
        throw;
    }
    // Set only after success; a failed finalize leaves failure_ set instead.
    finalized_ = true;
}

// Starts a frame when none is under way, then encodes `count` sample frames of it.
void tta_encoder::encodeSamples(const std::uint8_t *input, std::uint32_t count) {
    // A new frame starts from fresh predictor and Rice state and an empty writer, as the decoder
    // does at each frame start.
    if (frameRemaining_ == 0) {
        for (TTAChannel &channel : channels_)
            channel.reset(layout_->depth);
        writer_.reset();
        frameRemaining_ = layout_->lengthOfFrame(frameSizes_.size());
    }
    // Same key as the decoder: depth * 4 + min(nch, 3). Callers keep count within the frame's
    // remaining length.
    switch (layout_->depth * 4 + std::min(info_.nch, 3u)) {
    case 1 * 4 + 1: encodeSamplesAs<1, 1>(input, count); break;
    case 1 * 4 + 2: encodeSamplesAs<1, 2>(input, count); break;
    case 1 * 4 + 3: encodeSamplesAs<1, 0>(input, count); break;
    case 2 * 4 + 1: encodeSamplesAs<2, 1>(input, count); break;
    case 2 * 4 + 2: encodeSamplesAs<2, 2>(input, count); break;
    case 2 * 4 + 3: encodeSamplesAs<2, 0>(input, count); break;
    case 3 * 4 + 1: encodeSamplesAs<3, 1>(input, count); break;
    case 3 * 4 + 2: encodeSamplesAs<3, 2>(input, count); break;
    default: encodeSamplesAs<3, 0>(input, count); break;
    }
    frameRemaining_ -= count;
    samplesDone_ += count;
}

// The decoder's steps run backwards (Channels 0: any count).
template <std::uint32_t Depth, std::uint32_t Channels>
void tta_encoder::encodeSamplesAs(const std::uint8_t *input, std::uint32_t count) {
    const std::uint32_t nch = Channels != 0 ? Channels : info_.nch;
    TTAChannel *const channels = channels_.data();
    std::uint32_t values[kMaxChannels];

    for (std::uint32_t s = 0; s < count; ++s) {
        for (std::uint32_t c = 0; c < nch; ++c) {
            if constexpr (Depth == 1) {
                // 8-bit input is unsigned; taking off 0x80 centres it on zero.
                values[c] = std::uint32_t(*input++) - 0x80;
            } else if constexpr (Depth == 2) {
                values[c] = std::uint32_t(std::int16_t(input[0] | input[1] << 8));
                input += 2;
            } else {
                // Sign-extends the 24-bit sample from the top of a 32-bit word.
                const std::uint32_t raw =
                    std::uint32_t(input[0]) << 8 | std::uint32_t(input[1]) << 16 | std::uint32_t(input[2]) << 24;
                // For bytes FF FF FF, raw is 0xFFFFFF00 and the arithmetic shift yields -1.
                values[c] = std::uint32_t(std::int32_t(raw) >> 8);
                input += 3;
            }
        }

        // Left 10 and right 4 give first 4 - 10 = -6, then last 4 - (-6 / 2) = 7, which the
        // decoder undoes in reverse order.
        if (nch > 1) {
            for (std::uint32_t c = 0; c + 1 < nch; ++c)
                values[c] = values[c + 1] - values[c];
            values[nch - 1] -= std::uint32_t(std::int32_t(values[nch - 2]) / 2);
        }

        for (std::uint32_t c = 0; c < nch; ++c) {
            TTAChannel &channel = channels[c];
            // The fixed prediction comes off first, and previous keeps the decorrelated sample, as
            // the decoder rebuilds it. The adaptive filter then predicts what is left, and its
            // error is the residual written.
            const std::uint32_t value = values[c] - std::uint32_t(fixedPrediction(channel.previous, Depth));
            channel.previous = std::int32_t(values[c]);
            const auto residual = std::int32_t(value - std::uint32_t(channel.filter.predict()));
            channel.filter.update(value, residual);
            writer_.writeResidual(channel.rice, residual);
        }
    }
}

void tta_encoder::finishFrame(TTA_CALLBACK tta_callback) {
    std::size_t size = 0;
    // The CRC-32 of the finished bytes is stored straight after them.
    std::uint8_t *bytes = writer_.finish(size);
    storeLE32(bytes + size, crc32(bytes, size));
    size += 4;
    // Seek table entries are u32, so a larger frame cannot be recorded.
    if (size > UINT32_MAX)
        throw tta_exception(TTA_NOT_SUPPORTED);
    writeExactly(io_, bytes, size);
    endOffset_ += size;
    // The count of recorded sizes is also the index of the next frame, which encodeSamples and
    // process_stream use to find its length.
    frameSizes_.push_back(std::uint32_t(size));
    if (tta_callback != nullptr) {
        const std::uint64_t length = layout_->lengthOfFrame(frameSizes_.size() - 1);
        // Same formula as the decoder's report, using the frame's full size including its
        // checksum.
        const std::uint64_t rate = std::uint64_t(size) * 8 * info_.sps / (length * 1000);
        tta_callback(std::uint32_t(rate), std::uint32_t(frameSizes_.size()), std::uint32_t(layout_->frameCount));
    }
}

} // namespace tta
