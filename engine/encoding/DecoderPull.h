#pragma once

#include "engine/decoding/KMRAudioDecoding.h"
#include "platform/avfaudio/AVAudioConverter.h"
#include "platform/avfaudio/AVAudioPCMBuffer.h"
#include "platform/foundation/NSError.h"

#include <memory>

namespace kmr {

// The input of a pull-model conversion from a decoder, as the converter and the exporter feed it:
// each request decodes at most the frames asked for into one decode buffer, made once. Frames give
// HaveData with the buffer; the end of the stream EndOfStream; a failing decode NoDataNow, with the
// failure kept for the caller to check after each conversion call, before the converter's status.
class DecoderPull {
public:
    // The decode buffer holds frameCapacity frames of the decoder's processing format.
    DecoderPull(std::shared_ptr<KMRPCMDecoding> decoder, std::shared_ptr<avfaudio::AVAudioPCMBuffer> decodeBuffer)
        : decoder_(std::move(decoder)), decodeBuffer_(std::move(decodeBuffer)) {}

    // The block for AVAudioConverter::convertToBuffer; it refers to this object.
    avfaudio::AVAudioConverterInputBlock inputBlock() {
        return [this](avfaudio::AVAudioPacketCount frames, avfaudio::AVAudioConverterInputStatus *status) {
            return pull(frames, status);
        };
    }

    // Whether the most recent decode failed, and its error.
    bool decodeFailed() const noexcept { return failed_; }
    const foundation::NSErrorPtr &decodeError() const noexcept { return error_; }

private:
    std::shared_ptr<avfaudio::AVAudioBuffer> pull(avfaudio::AVAudioPacketCount frames,
                                                  avfaudio::AVAudioConverterInputStatus *status) {
        error_.reset();
        failed_ = !decoder_->decodeIntoBuffer(*decodeBuffer_, frames, &error_);
        if (failed_) {
            *status = avfaudio::AVAudioConverterInputStatus_NoDataNow;
            return nullptr;
        }
        if (decodeBuffer_->frameLength() == 0) {
            *status = avfaudio::AVAudioConverterInputStatus_EndOfStream;
            return nullptr;
        }
        *status = avfaudio::AVAudioConverterInputStatus_HaveData;
        return decodeBuffer_;
    }

    std::shared_ptr<KMRPCMDecoding> decoder_;
    std::shared_ptr<avfaudio::AVAudioPCMBuffer> decodeBuffer_;
    bool failed_ = false;
    foundation::NSErrorPtr error_;
};

} // namespace kmr
