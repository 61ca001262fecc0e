#pragma once

#include "engine/decoding/KMRAudioDecoding.h"
#include "engine/decoding/KMRInputSource.h"

#include <cstdint>
#include <memory>

// A PCM decoder that plays only a region of another PCM decoder's stream (a start frame and a
// length), optionally repeated: the application wraps the decoder of a track that has playback
// start and stop times in one. It never asks the wrapped decoder for a frame past the region's end
// and seeks it back to the region's start when the region repeats. Its positions count frames of
// the region over all repetitions, not frames of the wrapped stream.
class KMRAudioRegionDecoder final : public KMRPCMDecoding {
public:
    // What to play of the wrapped stream. startFrame -1: the last frameLength frames; frameLength
    // -1: up to the end of the stream (never both -1). repeatCount n >= 0 plays the region n + 1
    // times; -1 repeats it without end.
    struct Region {
        std::int64_t startFrame = 0;
        std::int64_t frameLength = -1;
        std::int64_t repeatCount = 0;

        static Region initialFrames(std::int64_t frameCount) { return {0, frameCount, 0}; }
        static Region finalFrames(std::int64_t frameCount) { return {-1, frameCount, 0}; }
        static Region repeating(std::int64_t repeatCount) { return {0, -1, repeatCount}; }
    };

    // A region decoder over the decoder (which it then owns); cannot fail. It neither opens nor
    // touches the decoder: the region is checked against the stream at open.
    static std::shared_ptr<KMRAudioRegionDecoder> initWithDecoder(std::shared_ptr<KMRPCMDecoding> decoder,
                                                                  Region region);
    // Over a decoder chosen by content (KMRAudioDecoder) for the input source, or for a file source
    // of the URL; nothing, with the error, when that decoder cannot be had.
    static std::shared_ptr<KMRAudioRegionDecoder> initWithInputSource(std::shared_ptr<KMRInputSource> inputSource,
                                                                      Region region,
                                                                      foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRAudioRegionDecoder> initWithURL(const foundation::URL &url, Region region,
                                                              foundation::NSErrorPtr *error = nullptr);

    KMRAudioRegionDecoder(std::shared_ptr<KMRPCMDecoding> decoder, Region region);
    KMRAudioRegionDecoder(const KMRAudioRegionDecoder &) = delete;
    KMRAudioRegionDecoder &operator=(const KMRAudioRegionDecoder &) = delete;

    const std::shared_ptr<KMRPCMDecoding> &decoder() const noexcept { return decoder_; }
    std::int64_t requestedStartFrame() const noexcept { return requestedStartFrame_; }
    std::int64_t requestedFrameLength() const noexcept { return requestedFrameLength_; }
    std::int64_t repeatCount() const noexcept { return repeatCount_; }
    // How many times decoding has reached the region's end.
    std::int64_t completedLoops() const noexcept { return completedLoops_; }
    // The region in the wrapped stream; -1 until open.
    std::int64_t actualStartFrame() const noexcept { return startFrame_; }
    std::int64_t actualFrameLength() const noexcept { return frameLength_; }
    // The wrapped decoder's position within the region; -1 when unknown.
    std::int64_t frameOffset() const;

    // The wrapped decoder's.
    std::shared_ptr<KMRInputSource> inputSource() const override { return decoder_->inputSource(); }
    std::shared_ptr<avfaudio::AVAudioFormat> sourceFormat() const override { return decoder_->sourceFormat(); }
    std::shared_ptr<avfaudio::AVAudioFormat> processingFormat() const override { return decoder_->processingFormat(); }
    bool decodingIsLossless() const override { return decoder_->decodingIsLossless(); }
    std::optional<foundation::Dictionary> properties() const override { return decoder_->properties(); }
    bool supportsSeeking() const override { return decoder_->supportsSeeking(); }

    // Opens the wrapped decoder when needed, fixes the region from its length and seeks it to the
    // region's start. A region that does not fit the stream, or a wrapped decoder that cannot seek
    // or tell its length, fails with internalError of the AudioDecoder domain and closes it again.
    bool open(foundation::NSErrorPtr *error = nullptr) override;
    // Closes the wrapped decoder too.
    bool close(foundation::NSErrorPtr *error = nullptr) override;
    bool isOpen() const override { return buffer_ != nullptr; }

    // Frames of the region over all passes: frameLength once the passes are done.
    avfaudio::AVAudioFramePosition framePosition() const override;
    // (repeatCount + 1) × the region's length; the largest 64-bit value when the region repeats
    // without end; -1 until open.
    avfaudio::AVAudioFramePosition frameLength() const override;

    using KMRPCMDecoding::decodeIntoBuffer;
    bool decodeIntoBuffer(avfaudio::AVAudioBuffer &buffer, foundation::NSErrorPtr *error = nullptr) override;
    // Decodes up to frameLength frames of the region, across its repetitions. When the wrapped
    // stream ends before the region does (it was shorter than it claimed), the frames gathered so
    // far are returned and the region counts as exhausted: later calls deliver no frames.
    bool decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    // A frame of the region over all passes; beyond frameLength it fails with EINVAL.
    bool seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error = nullptr) override;

    std::string description() const override;

private:
    // The frames the intermediate buffer holds: decoding moves audio in chunks of at most this.
    static constexpr avfaudio::AVAudioFrameCount kBufferFrameCapacity = 512;

    bool failOpen(foundation::NSErrorPtr *error);
    bool passesAreDone() const noexcept { return repeatCount_ != -1 && completedLoops_ > repeatCount_; }

    std::shared_ptr<avfaudio::AVAudioPCMBuffer> buffer_;
    std::int64_t startFrame_ = -1;
    std::int64_t frameLength_ = -1;
    std::shared_ptr<KMRPCMDecoding> decoder_;
    std::int64_t requestedStartFrame_;
    std::int64_t requestedFrameLength_;
    std::int64_t repeatCount_;
    std::int64_t completedLoops_ = 0;
    // The wrapped stream ended before the region did.
    bool exhausted_ = false;
};
