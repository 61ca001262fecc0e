#pragma once

#include <functional>
#include <memory>

#include "platform/audiotoolbox/PCMSamplePacking.h"
#include "platform/avfaudio/AVAudioFormat.h"
#include "platform/avfaudio/AVAudioPCMBuffer.h"
#include "platform/avfaudio/detail/ChannelMatrix.h"
#include "platform/avfaudio/detail/ChannelRateConverter.h"
#include "platform/foundation/NSError.h"

namespace avfaudio {

enum AVAudioConverterInputStatus : long {
    AVAudioConverterInputStatus_HaveData = 0,
    AVAudioConverterInputStatus_NoDataNow = 1,
    AVAudioConverterInputStatus_EndOfStream = 2,
};

enum AVAudioConverterOutputStatus : long {
    AVAudioConverterOutputStatus_HaveData = 0,
    AVAudioConverterOutputStatus_InputRanDry = 1,
    AVAudioConverterOutputStatus_EndOfStream = 2,
    AVAudioConverterOutputStatus_Error = 3,
};

// Asked for input by the pull model: answers a buffer of the converter's input format holding at
// most the asked-for frames and HaveData, or nothing and NoDataNow or EndOfStream.
using AVAudioConverterInputBlock = std::function<std::shared_ptr<AVAudioBuffer>(
    AVAudioPacketCount inNumberOfPackets, AVAudioConverterInputStatus *outStatus)>;

// Converts PCM to PCM: any sample format of the sample-packing unit to any other, channels as
// the channel matrix maps them, and, in the pull model, the sample rate (libsoxr, high quality).
// At equal rates both models move samples the same way, so integers reach integers bit for bit
// whatever their width. Failures are errors in NSOSStatusErrorDomain.
class AVAudioConverter {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // Null unless both formats are linear PCM that the sample-packing unit stores.
    static std::shared_ptr<AVAudioConverter> initFromFormat(std::shared_ptr<AVAudioFormat> fromFormat,
                                                            std::shared_ptr<AVAudioFormat> toFormat);

    AVAudioConverter(Passkey, std::shared_ptr<AVAudioFormat> fromFormat, std::shared_ptr<AVAudioFormat> toFormat,
                     audiotoolbox::PCMSampleLayout input, audiotoolbox::PCMSampleLayout output);

    const std::shared_ptr<AVAudioFormat> &inputFormat() const noexcept { return inputFormat_; }
    const std::shared_ptr<AVAudioFormat> &outputFormat() const noexcept { return outputFormat_; }

    // Forgets the stream in progress: held input, the resampler's state, an ended stream.
    void reset();

    // Converts every frame of inputBuffer into outputBuffer, whose frame length becomes the input's.
    // Fails when the rates differ, a buffer is not of its side's format, or the output is too small.
    bool convertToBuffer(AVAudioPCMBuffer &outputBuffer, const AVAudioPCMBuffer &inputBuffer,
                         foundation::NSErrorPtr *outError = nullptr);

    // Fills outputBuffer up to its capacity with input pulled from the block. HaveData: the output
    // holds frames (all it can take, or the last ones of the stream); InputRanDry: the block had no
    // data now, the output holds what could be made; EndOfStream: the stream is over and the output
    // is empty; Error: a block's buffer was not of the input format, or the resampler failed.
    AVAudioConverterOutputStatus convertToBuffer(AVAudioPCMBuffer &outputBuffer, foundation::NSErrorPtr *outError,
                                                 const AVAudioConverterInputBlock &inputBlock);

private:
    class BlockSource;

    // Converts frames frames from the input buffers at fromFrame into the output buffers at toFrame.
    void convertFrames(const AudioBufferList &from, AVAudioFrameCount fromFrame, AudioBufferList &to,
                       AVAudioFrameCount toFrame, AVAudioFrameCount frames);
    // The pull model at equal rates: the block's buffers go through convertFrames.
    AVAudioConverterOutputStatus convertPulledFrames(AVAudioPCMBuffer &outputBuffer, foundation::NSErrorPtr *outError,
                                                     const AVAudioConverterInputBlock &inputBlock);
    bool makeStreamConverter(foundation::NSErrorPtr *outError);

    std::shared_ptr<AVAudioFormat> inputFormat_;
    std::shared_ptr<AVAudioFormat> outputFormat_;
    audiotoolbox::PCMSampleLayout input_;
    audiotoolbox::PCMSampleLayout output_;
    detail::ChannelMatrix matrix_;
    // Both sides store samples the same way, channel for channel: converting is copying.
    bool samplesAreStoredAlike_;
    std::unique_ptr<detail::ChannelRateConverter> stream_;
    std::shared_ptr<AVAudioPCMBuffer> streamOutput_; // deinterleaved float, when the output is not
    std::shared_ptr<AVAudioPCMBuffer> heldInput_;    // the block's last buffer, from heldOffset_ on
    AVAudioFrameCount heldOffset_ = 0;
    bool inputEnded_ = false; // the block reported the end (equal rates)
};

} // namespace avfaudio
