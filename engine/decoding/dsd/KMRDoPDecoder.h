#pragma once

#include "engine/decoding/KMRAudioDecoding.h"
#include "engine/decoding/dsd/KMRDSDDecoding.h"
#include "platform/avfaudio/AVAudioCompressedBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

// A PCM decoder over any DSD packet decoder that repackages its bits, unchanged, as DSD over PCM:
// 24-bit big-endian samples at a sixteenth of the DSD rate, each a marker byte (0x05 and 0xFA
// alternating from frame to frame) and two DSD bytes of its channel, earliest sample in the most
// significant bit. One output frame per two DSD packets.
class KMRDoPDecoder final : public KMRPCMDecoding {
public:
    // The DSD decoder is chosen by KMRDSDDecoder's format selection; nothing, with its error, when
    // no DSD decoder fits.
    static std::shared_ptr<KMRDoPDecoder> initWithURL(const foundation::URL &url,
                                                      foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRDoPDecoder> initWithInputSource(std::shared_ptr<KMRInputSource> inputSource,
                                                              foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRDoPDecoder> initWithDecoder(std::shared_ptr<KMRDSDDecoding> decoder,
                                                          foundation::NSErrorPtr *error = nullptr);

    explicit KMRDoPDecoder(std::shared_ptr<KMRDSDDecoding> decoder);
    ~KMRDoPDecoder() override;
    KMRDoPDecoder(const KMRDoPDecoder &) = delete;
    KMRDoPDecoder &operator=(const KMRDoPDecoder &) = delete;

    const std::shared_ptr<KMRDSDDecoding> &decoder() const noexcept { return decoder_; }

    std::shared_ptr<KMRInputSource> inputSource() const override { return decoder_->inputSource(); }
    std::shared_ptr<avfaudio::AVAudioFormat> sourceFormat() const override { return decoder_->sourceFormat(); }
    std::shared_ptr<avfaudio::AVAudioFormat> processingFormat() const override { return processingFormat_; }
    bool decodingIsLossless() const override { return decoder_->decodingIsLossless(); }
    std::optional<foundation::Dictionary> properties() const override { return decoder_->properties(); }
    bool isOpen() const override { return buffer_ != nullptr; }
    bool supportsSeeking() const override { return decoder_->supportsSeeking(); }
    avfaudio::AVAudioFramePosition framePosition() const override { return decoder_->packetPosition() / 2; }
    avfaudio::AVAudioFramePosition frameLength() const override { return decoder_->packetCount() / 2; }

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRPCMDecoding::decodeIntoBuffer;
    // Decodes the buffer's frame capacity; the buffer must be a PCM buffer.
    bool decodeIntoBuffer(avfaudio::AVAudioBuffer &buffer, foundation::NSErrorPtr *error = nullptr) override;
    bool decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    // The marker alternation runs on across seeks.
    bool seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error = nullptr) override;

    // "<KMRDoPDecoder 0x...: <wrapped decoder>>".
    std::string description() const override;

private:
    std::shared_ptr<avfaudio::AVAudioCompressedBuffer> buffer_;
    // The output buffer's channel planes during a decode call.
    std::vector<uint8_t *> planes_;
    // The marker of the next output frame; neither a seek nor a reopen restarts the alternation.
    uint8_t marker_;
    // The DSD bytes arrive least significant bit first.
    bool reverseBits_ = false;
    std::shared_ptr<avfaudio::AVAudioFormat> processingFormat_;
    std::shared_ptr<KMRDSDDecoding> decoder_;
};
