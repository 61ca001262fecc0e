/*
 * Plays a region of another PCM decoder's stream, optionally repeated. Open resolves the requested
 * start and length against the wrapped decoder's length and seeks to the start. Decoding pulls
 * frames through an intermediate buffer in pieces that never cross the region's end, and seeks
 * back to the start after each pass while repeats remain. Positions count completed loops times
 * the region length plus the offset into the current pass, and seeking maps a position back onto a
 * loop and an offset.
 */
#include "engine/decoding/KMRAudioRegionDecoder.h"

#include "engine/KMRAudioEngine.h"
#include "engine/decoding/AVAudioPCMBuffer+KMRBufferUtilities.h"
#include "engine/decoding/KMRAudioDecoder.h"
#include "platform/foundation/Assertion.h"
#include "platform/foundation/StringFormat.h"

#include <algorithm>
#include <cerrno>
#include <limits>

namespace {

const oslog::Logger &log() {
    return kmr::log::audioDecoder();
}

} // namespace

std::shared_ptr<KMRAudioRegionDecoder> KMRAudioRegionDecoder::initWithDecoder(std::shared_ptr<KMRPCMDecoding> decoder,
                                                                              Region region) {
    return std::make_shared<KMRAudioRegionDecoder>(std::move(decoder), region);
}

std::shared_ptr<KMRAudioRegionDecoder>
KMRAudioRegionDecoder::initWithInputSource(std::shared_ptr<KMRInputSource> inputSource, Region region,
                                           foundation::NSErrorPtr *error) {
    NSParameterAssert(inputSource != nullptr);
    std::shared_ptr<KMRAudioDecoder> decoder = KMRAudioDecoder::initWithInputSource(std::move(inputSource), error);
    if (!decoder)
        return nullptr;
    return initWithDecoder(std::move(decoder), region);
}

std::shared_ptr<KMRAudioRegionDecoder> KMRAudioRegionDecoder::initWithURL(const foundation::URL &url, Region region,
                                                                          foundation::NSErrorPtr *error) {
    std::shared_ptr<KMRInputSource> inputSource = KMRInputSource::inputSourceForURL(url, 0, error);
    if (!inputSource)
        return nullptr;
    return initWithInputSource(std::move(inputSource), region, error);
}

// A start of -1 places the region at the stream's end, a length of -1 runs it to the end, and a
// repeatCount of -1 repeats it without end; both of the first two at -1 would leave the region
// undefined.
KMRAudioRegionDecoder::KMRAudioRegionDecoder(std::shared_ptr<KMRPCMDecoding> decoder, Region region)
    : decoder_(std::move(decoder)), requestedStartFrame_(region.startFrame), requestedFrameLength_(region.frameLength),
      repeatCount_(region.repeatCount) {
    NSParameterAssert(decoder_ != nullptr);
    NSParameterAssert(region.startFrame >= -1);
    NSParameterAssert(region.frameLength > 0 || region.frameLength == -1);
    NSParameterAssert(!(region.startFrame == -1 && region.frameLength == -1));
    NSParameterAssert(region.repeatCount >= -1);
}

// Closes the wrapped decoder so that a failed open leaves nothing open, and reports a bare
// internal error; the specific reason goes only to the log.
bool KMRAudioRegionDecoder::failOpen(foundation::NSErrorPtr *error) {
    decoder_->close();
    if (error)
        *error = foundation::NSError::make(KMRAudioDecoderErrorDomain,
                                           static_cast<std::int64_t>(KMRAudioDecoderErrorCode::internalError));
    return false;
}

bool KMRAudioRegionDecoder::open(foundation::NSErrorPtr *error) {
    if (!decoder_->isOpen() && !decoder_->open(error))
        return false;

    if (!decoder_->supportsSeeking()) {
        log().error("Cannot open AudioRegionDecoder with non-seekable decoder %{public}@", decoder_->description());
        return failOpen(error);
    }

    const std::int64_t streamLength = decoder_->frameLength();
    if (streamLength < 0) {
        log().error("Invalid frame length from %{public}@", decoder_->description());
        return failOpen(error);
    }

    // Both terms are not negative, so neither difference below can overflow.
    std::int64_t start = requestedStartFrame_;
    if (start == -1) {
        // Here the region is measured from the end: with a 1000-frame stream and a length of 300,
        // start is 700, while a length of 1200 gives -200 and fails.
        start = streamLength - requestedFrameLength_;
        if (start < 0) {
            log().error("Invalid requested audio region frame length %lld", requestedFrameLength_);
            return failOpen(error);
        }
    } else if (start >= streamLength) {
        log().error("Invalid requested audio region start frame %lld", requestedStartFrame_);
        return failOpen(error);
    }
    startFrame_ = start;

    // The seek is skipped when the wrapped decoder already stands at the start; a failed seek
    // closes it and returns the seek's error.
    if (decoder_->framePosition() != start && !decoder_->seekToFrame(start, error)) {
        decoder_->close();
        return false;
    }

    const std::int64_t available = streamLength - start;
    // With start 700 of 1000 and a length of -1, the region takes the 300 frames left; an explicit
    // 400 would overrun them and fail.
    std::int64_t length = requestedFrameLength_ == -1 ? available : requestedFrameLength_;
    if (length > available) {
        log().error("Invalid requested audio region frame length %lld", requestedFrameLength_);
        return failOpen(error);
    }
    frameLength_ = length;

    // The intermediate buffer has the wrapped decoder's processing format, which decodeIntoBuffer
    // asserts the caller's buffer also has.
    buffer_ = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder_->processingFormat(), kBufferFrameCapacity);
    if (!buffer_) {
        log().error("Error creating the intermediate buffer for %{public}@", decoder_->description());
        return failOpen(error);
    }
    completedLoops_ = 0;
    exhausted_ = false;
    return true;
}

bool KMRAudioRegionDecoder::close(foundation::NSErrorPtr *error) {
    buffer_.reset();
    return decoder_->close(error);
}

std::int64_t KMRAudioRegionDecoder::frameOffset() const {
    const std::int64_t position = decoder_->framePosition();
    if (position == -1 || !isOpen())
        return -1;
    // With start 700 and the wrapped decoder at 750, the offset into the pass is 50.
    return position - startFrame_;
}

avfaudio::AVAudioFramePosition KMRAudioRegionDecoder::framePosition() const {
    if (!isOpen())
        return -1;
    // After the last pass the wrapped decoder stands at the region's end while the loop count has
    // moved on: the whole region has been delivered.
    if (passesAreDone())
        return frameLength();
    const std::int64_t offset = frameOffset();
    if (offset == -1)
        return -1;
    // With a 300-frame region, two completed loops and an offset of 50, the position is 650.
    return completedLoops_ * frameLength_ + offset;
}

avfaudio::AVAudioFramePosition KMRAudioRegionDecoder::frameLength() const {
    // Endless repetition reports the largest value, as does a product that overflows; a
    // repeatCount of 2 with 300 frames gives 900.
    if (repeatCount_ == -1)
        return std::numeric_limits<std::int64_t>::max();
    if (frameLength_ == -1)
        return -1;
    std::int64_t total = 0;
    if (__builtin_mul_overflow(repeatCount_ + 1, frameLength_, &total))
        return std::numeric_limits<std::int64_t>::max();
    return total;
}

bool KMRAudioRegionDecoder::decodeIntoBuffer(avfaudio::AVAudioBuffer &buffer, foundation::NSErrorPtr *error) {
    auto *pcmBuffer = dynamic_cast<avfaudio::AVAudioPCMBuffer *>(&buffer);
    NSParameterAssert(pcmBuffer != nullptr);
    return decodeIntoBuffer(*pcmBuffer, pcmBuffer->frameCapacity(), error);
}

bool KMRAudioRegionDecoder::decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer,
                                             avfaudio::AVAudioFrameCount frameLength, foundation::NSErrorPtr *error) {
    NSParameterAssert(isOpen());
    NSParameterAssert(buffer.format()->isEqual(*decoder_->processingFormat()));
    // The caller's buffer is emptied first, so every early return reports the frames gathered so
    // far.
    buffer.setFrameLength(0);

    if (frameLength == 0 || passesAreDone() || exhausted_)
        return true;
    avfaudio::AVAudioFrameCount wanted = std::min(frameLength, buffer.frameCapacity());

    while (wanted > 0) {
        // Frames left in this pass; a wrapped decoder that stands past the region's end has none.
        const std::int64_t left = std::max<std::int64_t>(0, startFrame_ + frameLength_ - decoder_->framePosition());
        // Each piece is bounded by what the caller still wants, what is left in the pass and the
        // intermediate capacity: wanting 4096 with 100 left decodes 100, then the loop starts the
        // next pass.
        const auto count =
            static_cast<avfaudio::AVAudioFrameCount>(std::min<std::int64_t>({wanted, left, buffer_->frameCapacity()}));
        // After the last pass the wrapped decoder stays at the region's end, so left is 0 and the
        // loop ends here.
        if (count == 0)
            return true;

        buffer_->setFrameLength(0);
        if (!decoder_->decodeIntoBuffer(*buffer_, count, error))
            return false;
        const avfaudio::AVAudioFrameCount delivered = buffer_->frameLength();
        if (delivered == 0) {
            // The stream is shorter than it claimed: what was gathered is all there is.
            exhausted_ = true;
            return true;
        }
        appendContentsOfBuffer(buffer, *buffer_);

        // A pass ends when a piece reaches the region's end. With a repeatCount of 2, the passes
        // that end with loopsBefore at 0 and 1 seek back to the start, and the one at 2 leaves the
        // wrapped decoder at the end.
        if (delivered == left) {
            const std::int64_t loopsBefore = completedLoops_++;
            if ((repeatCount_ == -1 || loopsBefore < repeatCount_) && !decoder_->seekToFrame(startFrame_, error))
                return false;
        }
        wanted -= std::min(delivered, wanted);
    }
    return true;
}

bool KMRAudioRegionDecoder::seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error) {
    NSParameterAssert(frame >= 0);
    // Positions at or past the repeated stream's length fail with EINVAL, as does any seek while
    // closed.
    if (!isOpen() || frame >= frameLength()) {
        if (error)
            *error = foundation::NSError::make(foundation::NSPOSIXErrorDomain, EINVAL);
        return false;
    }
    // With a 300-frame region, frame 650 maps to loop 2 at offset 50, so the wrapped decoder seeks
    // to startFrame_ plus 50.
    const std::int64_t loops = frame / frameLength_;
    const std::int64_t offset = frame % frameLength_;
    if (!decoder_->seekToFrame(startFrame_ + offset, error))
        return false;
    // The loop count and the exhausted flag change only after the seek succeeds, so a failed seek
    // leaves them as they were.
    completedLoops_ = loops;
    exhausted_ = false;
    return true;
}

std::string KMRAudioRegionDecoder::description() const {
    return foundation::stringWithFormat(
        "<KMRAudioRegionDecoder %p: _decoder = %@, _startFrame = %lld, _frameLength = %lld, _repeatCount = %ld>",
        static_cast<const void *>(this), decoder_->description(), startFrame_, frameLength_, repeatCount_);
}
