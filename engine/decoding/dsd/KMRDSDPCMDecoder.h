#pragma once

#include "engine/decoding/KMRAudioDecoding.h"
#include "engine/decoding/dsd/DXD.h"
#include "engine/decoding/dsd/KMRDSDDecoding.h"
#include "platform/avfaudio/AVAudioCompressedBuffer.h"

#include <atomic>
#include <memory>
#include <vector>

// A PCM decoder over any DSD packet decoder: converts 1-bit DSD at 2,822,400 Hz into 32-bit float
// PCM at an eighth of that rate through a 96-tap low-pass filter, one sample per DSD byte, followed
// by a linear gain. One PCM frame per DSD packet.
class KMRDSDPCMDecoder final : public KMRPCMDecoding {
public:
    // The DSD decoder is chosen by KMRDSDDecoder's format selection; nothing, with its error, when
    // no DSD decoder fits.
    static std::shared_ptr<KMRDSDPCMDecoder> initWithURL(const foundation::URL &url,
                                                         foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRDSDPCMDecoder> initWithInputSource(std::shared_ptr<KMRInputSource> inputSource,
                                                                 foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRDSDPCMDecoder> initWithDecoder(std::shared_ptr<KMRDSDDecoding> decoder,
                                                             foundation::NSErrorPtr *error = nullptr);

    explicit KMRDSDPCMDecoder(std::shared_ptr<KMRDSDDecoding> decoder);
    ~KMRDSDPCMDecoder() override;
    KMRDSDPCMDecoder(const KMRDSDPCMDecoder &) = delete;
    KMRDSDPCMDecoder &operator=(const KMRDSDPCMDecoder &) = delete;

    const std::shared_ptr<KMRDSDDecoding> &decoder() const noexcept { return decoder_; }
    // About +6 dB by default; read and set from any thread, it takes effect at the next decode call.
    float linearGain() const noexcept { return linearGain_.load(std::memory_order_relaxed); }
    void setLinearGain(float linearGain) noexcept { linearGain_.store(linearGain, std::memory_order_relaxed); }

    std::shared_ptr<KMRInputSource> inputSource() const override { return decoder_->inputSource(); }
    std::shared_ptr<avfaudio::AVAudioFormat> sourceFormat() const override { return decoder_->sourceFormat(); }
    std::shared_ptr<avfaudio::AVAudioFormat> processingFormat() const override { return processingFormat_; }
    bool decodingIsLossless() const override { return false; }
    std::optional<foundation::Dictionary> properties() const override { return decoder_->properties(); }
    bool isOpen() const override { return buffer_ != nullptr; }
    bool supportsSeeking() const override { return decoder_->supportsSeeking(); }
    avfaudio::AVAudioFramePosition framePosition() const override { return decoder_->packetPosition(); }
    avfaudio::AVAudioFramePosition frameLength() const override { return decoder_->packetCount(); }

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRPCMDecoding::decodeIntoBuffer;
    // Decodes the buffer's frame capacity; the buffer must be a PCM buffer.
    bool decodeIntoBuffer(avfaudio::AVAudioBuffer &buffer, foundation::NSErrorPtr *error = nullptr) override;
    bool decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    // The filter histories are kept: the first samples after a seek still depend on what came before.
    bool seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error = nullptr) override;

    // "<KMRDSDPCMDecoder 0x...: _decoder = ..., _linearGain = 2.00>".
    std::string description() const override;

private:
    std::shared_ptr<avfaudio::AVAudioCompressedBuffer> buffer_;
    // One filter state per channel, kept from one open to the next.
    std::vector<kmr::DXD> context_;
    std::atomic<float> linearGain_;
    std::shared_ptr<avfaudio::AVAudioFormat> processingFormat_;
    std::shared_ptr<KMRDSDDecoding> decoder_;
};
