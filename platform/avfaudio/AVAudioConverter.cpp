/*
 * Converts PCM between formats by two paths: a one-shot convertToBuffer that needs equal sample
 * rates and maps channels and sample encodings frame for frame, and a pull-model convertToBuffer
 * that asks the caller's input block for buffers. With equal rates the pulled frames go through
 * that same frame mapping; otherwise a float rate converter is built on first use and fed through
 * BlockSource. Both pull paths keep the partly consumed input buffer and its offset in heldInput_
 * and heldOffset_ between calls; reset() clears them with the end-of-stream flag and the rate
 * converter's state.
 */
#include "platform/avfaudio/AVAudioConverter.h"

#include "platform/audiotoolbox/AudioConverter.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace avfaudio {

namespace {

using audiotoolbox::ChannelSamples;
using audiotoolbox::PCMSampleLayout;

// The most frames one pass of the pull model converts.
constexpr AVAudioFrameCount kStreamChunk = 4096;
// Samples cross between layouts through blocks on the stack.
constexpr std::size_t kBlock = 256;

// Records the status as an NSOSStatusErrorDomain error only when the caller asked for one, and
// returns false so callers can return it directly.
bool Fail(foundation::NSErrorPtr *outError, OSStatus status) {
    if (outError)
        *outError = foundation::NSError::make(foundation::NSOSStatusErrorDomain, status);
    return false;
}

// The buffer stores samples as the format does.
bool HoldsSamplesOf(const AVAudioBuffer &buffer, const AVAudioFormat &format) {
    // Sample rate and channel layout are not compared, so a buffer of another rate or layout still
    // passes.
    const AudioStreamBasicDescription &a = *buffer.format()->streamDescription();
    const AudioStreamBasicDescription &b = *format.streamDescription();
    return a.mFormatID == b.mFormatID && a.mFormatFlags == b.mFormatFlags && a.mBytesPerFrame == b.mBytesPerFrame &&
           a.mChannelsPerFrame == b.mChannelsPerFrame && a.mBitsPerChannel == b.mBitsPerChannel;
}

} // namespace

// Feeds the stream converter from the caller's input block, one buffer at a time.
class AVAudioConverter::BlockSource final : public detail::ChannelRateConverter::Source {
public:
    // Holds references only: the source lives on the stack of convertToBuffer for the length of
    // one call.
    BlockSource(AVAudioConverter &converter, const AVAudioConverterInputBlock &block)
        : converter_(converter), block_(block) {}

    std::size_t pull(float *const *channels, std::size_t frames,
                     detail::ChannelRateConverter::InputStatus &status) noexcept override {
        using Status = detail::ChannelRateConverter::InputStatus;
        auto &held = converter_.heldInput_;
        // A new buffer is asked for only once the held one is used up, so frames left from the
        // previous call are consumed first.
        if (!held || converter_.heldOffset_ >= held->frameLength()) {
            held.reset();
            converter_.heldOffset_ = 0;
            AVAudioConverterInputStatus inputStatus = AVAudioConverterInputStatus_NoDataNow;
            std::shared_ptr<AVAudioBuffer> buffer;
            try {
                // The frame count goes out as the packet count; for PCM a packet is one frame.
                buffer = block_(static_cast<AVAudioPacketCount>(frames), &inputStatus);
            } catch (...) {
                // A throwing input block ends the stream for the rate converter, since pull is
                // noexcept; the error is reported afterwards through failure.
                failure = kAudio_ParamError;
                status = Status::endOfStream;
                return 0;
            }
            if (inputStatus == AVAudioConverterInputStatus_EndOfStream) {
                status = Status::endOfStream;
                return 0;
            }
            auto pcm = std::dynamic_pointer_cast<AVAudioPCMBuffer>(buffer);
            // A HaveData buffer that is not PCM, or stores samples differently from the input
            // format, stops the conversion with FormatNotSupported.
            if (inputStatus == AVAudioConverterInputStatus_HaveData && buffer &&
                (!pcm || !HoldsSamplesOf(*pcm, *converter_.inputFormat_))) {
                failure = kAudioConverterErr_FormatNotSupported;
                status = Status::endOfStream;
                return 0;
            }
            // NoDataNow, a null buffer or an empty one means no data for now rather than the end,
            // so the caller can pull again later.
            if (inputStatus != AVAudioConverterInputStatus_HaveData || !pcm || pcm->frameLength() == 0) {
                status = Status::noDataNow;
                return 0;
            }
            held = std::move(pcm);
        }
        // At most what was asked for and what remains held; 4096 asked with 1000 held from offset
        // 600 gives 400.
        const std::size_t n = std::min<std::size_t>(frames, held->frameLength() - converter_.heldOffset_);
        const PCMSampleLayout &layout = converter_.input_;
        // Each channel is unpacked into the float array the rate converter passed for it, whatever
        // the input's interleaving.
        for (UInt32 c = 0; c < layout.channels; ++c)
            audiotoolbox::UnpackSamples(
                layout, audiotoolbox::SamplesOfChannel(layout, *held->audioBufferList(), c, converter_.heldOffset_), n,
                channels[c]);
        converter_.heldOffset_ += static_cast<AVAudioFrameCount>(n);
        status = Status::haveData;
        return n;
    }

    // Set when pulling stopped on an error; convertToBuffer checks it after each render.
    OSStatus failure = noErr;

private:
    AVAudioConverter &converter_;
    const AVAudioConverterInputBlock &block_;
};

// Null when either format is missing or PCMSampleLayout::of cannot describe it.
std::shared_ptr<AVAudioConverter> AVAudioConverter::initFromFormat(std::shared_ptr<AVAudioFormat> fromFormat,
                                                                   std::shared_ptr<AVAudioFormat> toFormat) {
    if (!fromFormat || !toFormat)
        return nullptr;
    const auto input = PCMSampleLayout::of(*fromFormat->streamDescription());
    const auto output = PCMSampleLayout::of(*toFormat->streamDescription());
    if (!input || !output)
        return nullptr;
    return std::make_shared<AVAudioConverter>(Passkey{}, std::move(fromFormat), std::move(toFormat), *input, *output);
}

// samplesAreStoredAlike_ allows raw byte copies only when the matrix is the identity and every
// property of the two sample layouts matches.
AVAudioConverter::AVAudioConverter(Passkey, std::shared_ptr<AVAudioFormat> fromFormat,
                                   std::shared_ptr<AVAudioFormat> toFormat, PCMSampleLayout input,
                                   PCMSampleLayout output)
    : inputFormat_(std::move(fromFormat)), outputFormat_(std::move(toFormat)), input_(input), output_(output),
      matrix_(detail::ChannelMatrix::between(*inputFormat_, *outputFormat_)),
      samplesAreStoredAlike_(matrix_.isIdentity() && input.isFloat == output.isFloat &&
                             input.isSigned == output.isSigned && input.bigEndian == output.bigEndian &&
                             input.alignedHigh == output.alignedHigh && input.interleaved == output.interleaved &&
                             input.containerBytes == output.containerBytes && input.bits == output.bits &&
                             input.channels == output.channels) {}

// Also clears the end-of-stream flag, so the next pull calls the input block again.
void AVAudioConverter::reset() {
    if (stream_)
        stream_->reset();
    heldInput_.reset();
    heldOffset_ = 0;
    inputEnded_ = false;
}

bool AVAudioConverter::convertToBuffer(AVAudioPCMBuffer &outputBuffer, const AVAudioPCMBuffer &inputBuffer,
                                       foundation::NSErrorPtr *outError) {
    // This path converts frame for frame, so any rate change is refused here and left to the pull
    // model.
    if (inputFormat_->sampleRate() != outputFormat_->sampleRate())
        return Fail(outError, kAudioConverterErr_OutputSampleRateOutOfRange);
    if (!HoldsSamplesOf(inputBuffer, *inputFormat_) || !HoldsSamplesOf(outputBuffer, *outputFormat_))
        return Fail(outError, kAudioConverterErr_FormatNotSupported);
    const AVAudioFrameCount frames = inputBuffer.frameLength();
    // Output frames equal input frames, so 512 input frames need an output capacity of at least
    // 512.
    if (outputBuffer.frameCapacity() < frames)
        return Fail(outError, kAudioConverterErr_InvalidOutputSize);

    convertFrames(*inputBuffer.audioBufferList(), 0, *outputBuffer.mutableAudioBufferList(), 0, frames);
    outputBuffer.setFrameLength(frames);
    return true;
}

void AVAudioConverter::convertFrames(const AudioBufferList &from, AVAudioFrameCount fromFrame, AudioBufferList &to,
                                     AVAudioFrameCount toFrame, AVAudioFrameCount frames) {
    // Identical storage lets each buffer be copied as raw bytes, frames times bytesPerFrame from
    // the requested frame offsets.
    if (samplesAreStoredAlike_) {
        for (UInt32 b = 0; b < output_.bufferCount(); ++b)
            std::memcpy(static_cast<std::uint8_t *>(to.mBuffers[b].mData) +
                            std::size_t(toFrame) * output_.bytesPerFrame,
                        static_cast<const std::uint8_t *>(from.mBuffers[b].mData) +
                            std::size_t(fromFrame) * input_.bytesPerFrame,
                        std::size_t(frames) * output_.bytesPerFrame);
        return;
    }
    const bool integers = !input_.isFloat && !output_.isFloat;
    for (UInt32 o = 0; o < output_.channels; ++o) {
        const ChannelSamples out = audiotoolbox::SamplesOfChannel(output_, to, o, toFrame);
        const auto &terms = matrix_.termsOf(o);
        // An output channel fed by no input channel gets silence.
        if (terms.empty()) {
            audiotoolbox::PackSilence(output_, out, frames);
            continue;
        }
        // When routeOf gives a single input channel it is copied without mixing; otherwise all of
        // the channel's terms are summed.
        const auto route = matrix_.routeOf(o);
        // Work goes in blocks of kBlock frames held on the stack; 600 frames go as 256, 256 and
        // 88.
        for (std::size_t done = 0; done < frames; done += kBlock) {
            const std::size_t n = std::min<std::size_t>(kBlock, frames - done);
            // The output position advances by done frames times the channel's stride.
            const ChannelSamples at{out.first + done * out.stride, out.stride};
            if (route && integers) {
                // Integers to integers move as exact bit patterns.
                std::int32_t block[kBlock];
                audiotoolbox::UnpackSamples(
                    input_, audiotoolbox::SamplesOfChannel(input_, from, *route, fromFrame + done), n, block);
                audiotoolbox::PackSamples(output_, at, n, block);
                continue;
            }
            if (route && output_.isFloat && output_.containerBytes == 4) {
                // Into 32-bit floats: each sample is rounded to float once, as through doubles.
                float block[kBlock];
                audiotoolbox::UnpackSamples(
                    input_, audiotoolbox::SamplesOfChannel(input_, from, *route, fromFrame + done), n, block);
                audiotoolbox::PackSamples(output_, at, n, block);
                continue;
            }
            // The mixing case: the weighted sum of every term's input channel is built in doubles
            // and packed once, so the output is rounded a single time.
            double sum[kBlock];
            double block[kBlock];
            for (std::size_t t = 0; t < terms.size(); ++t) {
                audiotoolbox::UnpackSamples(
                    input_, audiotoolbox::SamplesOfChannel(input_, from, terms[t].input, fromFrame + done), n, block);
                const double gain = terms[t].gain;
                // The first term starts the sum, so sum needs no clearing; a gain of exactly 1
                // skips the multiply.
                for (std::size_t i = 0; i < n; ++i)
                    sum[i] = (t == 0 ? 0.0 : sum[i]) + (gain == 1.0 ? block[i] : block[i] * gain);
            }
            audiotoolbox::PackSamples(output_, at, n, sum);
        }
    }
}

bool AVAudioConverter::makeStreamConverter(foundation::NSErrorPtr *outError) {
    // Built once and reused on later calls; reset() only resets its state.
    if (stream_)
        return true;
    // Made for chunks of at most kStreamChunk frames, the most each render below asks for.
    stream_ = detail::ChannelRateConverter::make(*inputFormat_, *outputFormat_, soxr::Recipe{SOXR_HQ, 0}, kStreamChunk);
    // Any failure to build it is reported as an output rate out of range.
    if (!stream_)
        return Fail(outError, kAudioConverterErr_OutputSampleRateOutOfRange);
    // The rate converter writes separate native float32 channels; any other output gets a
    // one-chunk staging buffer in the standard format to pack from.
    if (!output_.isNativeFloat32() || output_.interleaved) {
        auto standard = outputFormat_->channelLayout()
                            ? AVAudioFormat::initStandardFormatWithSampleRate(outputFormat_->sampleRate(),
                                                                              outputFormat_->channelLayout())
                            : AVAudioFormat::initStandardFormatWithSampleRate(outputFormat_->sampleRate(),
                                                                              outputFormat_->channelCount());
        streamOutput_ = AVAudioPCMBuffer::initWithPCMFormat(std::move(standard), kStreamChunk);
        if (!streamOutput_) {
            // Dropping the stream converter makes the next call build both again.
            stream_.reset();
            return Fail(outError, kAudio_MemFullError);
        }
    }
    return true;
}

AVAudioConverterOutputStatus AVAudioConverter::convertToBuffer(AVAudioPCMBuffer &outputBuffer,
                                                               foundation::NSErrorPtr *outError,
                                                               const AVAudioConverterInputBlock &inputBlock) {
    if (!HoldsSamplesOf(outputBuffer, *outputFormat_)) {
        Fail(outError, kAudioConverterErr_FormatNotSupported);
        return AVAudioConverterOutputStatus_Error;
    }
    // Without a rate to change, the float stream would only cost integers of more than 24 bits
    // their low bits.
    if (inputFormat_->sampleRate() == outputFormat_->sampleRate())
        return convertPulledFrames(outputBuffer, outError, inputBlock);
    if (!makeStreamConverter(outError))
        return AVAudioConverterOutputStatus_Error;

    BlockSource source(*this, inputBlock);
    const AVAudioFrameCount capacity = outputBuffer.frameCapacity();
    AudioBufferList &to = *outputBuffer.mutableAudioBufferList();
    // Per-channel pointers into the output, used when it can take the converter's floats directly.
    std::vector<float *> direct(output_.channels);
    auto status = detail::ChannelRateConverter::InputStatus::haveData;
    AVAudioFrameCount produced = 0;
    while (produced < capacity) {
        // Each pass asks for at most one chunk, and no more than the room left in the output.
        const std::size_t wanted = std::min(capacity - produced, kStreamChunk);
        float *const *into;
        if (streamOutput_) {
            into = streamOutput_->floatChannelData();
        } else {
            for (UInt32 c = 0; c < output_.channels; ++c)
                direct[c] = static_cast<float *>(to.mBuffers[c].mData) + produced;
            into = direct.data();
        }
        // The source's pulls during render update status.
        const std::size_t n = stream_->render(into, wanted, source, status);
        if (streamOutput_) {
            for (UInt32 c = 0; c < output_.channels; ++c)
                audiotoolbox::PackSamples(output_, audiotoolbox::SamplesOfChannel(output_, to, c, produced), n,
                                          into[c]);
        }
        produced += static_cast<AVAudioFrameCount>(n);
        // Stops after a failure, or once input ran dry or ended; frames already rendered are kept.
        if (source.failure != noErr || status != detail::ChannelRateConverter::InputStatus::haveData)
            break;
    }
    // Set even on failure, so frames rendered before the error stay in the buffer.
    outputBuffer.setFrameLength(produced);
    if (source.failure != noErr) {
        Fail(outError, source.failure);
        return AVAudioConverterOutputStatus_Error;
    }
    switch (status) {
    // The input has nothing for now; the output may be partly filled.
    case detail::ChannelRateConverter::InputStatus::noDataNow: return AVAudioConverterOutputStatus_InputRanDry;
    case detail::ChannelRateConverter::InputStatus::endOfStream:
        // The last frames come with HaveData; the end itself with an empty buffer.
        return produced > 0 ? AVAudioConverterOutputStatus_HaveData : AVAudioConverterOutputStatus_EndOfStream;
    default: return AVAudioConverterOutputStatus_HaveData;
    }
}

AVAudioConverterOutputStatus AVAudioConverter::convertPulledFrames(AVAudioPCMBuffer &outputBuffer,
                                                                   foundation::NSErrorPtr *outError,
                                                                   const AVAudioConverterInputBlock &inputBlock) {
    const AVAudioFrameCount capacity = outputBuffer.frameCapacity();
    AudioBufferList &to = *outputBuffer.mutableAudioBufferList();
    AVAudioFrameCount produced = 0;
    bool ranDry = false;
    while (produced < capacity) {
        // Same pull rules as BlockSource, but held frames are converted straight into the output
        // without the rate converter.
        if (!heldInput_ || heldOffset_ >= heldInput_->frameLength()) {
            heldInput_.reset();
            heldOffset_ = 0;
            // After the end of stream the block is not called again until reset().
            if (inputEnded_)
                break;
            AVAudioConverterInputStatus inputStatus = AVAudioConverterInputStatus_NoDataNow;
            std::shared_ptr<AVAudioBuffer> buffer;
            try {
                // Asks only for the room left in the output.
                buffer = inputBlock(capacity - produced, &inputStatus);
            } catch (...) {
                // Frames converted before the failure stay counted in the output.
                outputBuffer.setFrameLength(produced);
                Fail(outError, kAudio_ParamError);
                return AVAudioConverterOutputStatus_Error;
            }
            if (inputStatus == AVAudioConverterInputStatus_EndOfStream) {
                inputEnded_ = true;
                break;
            }
            auto pcm = std::dynamic_pointer_cast<AVAudioPCMBuffer>(buffer);
            if (inputStatus == AVAudioConverterInputStatus_HaveData && buffer &&
                (!pcm || !HoldsSamplesOf(*pcm, *inputFormat_))) {
                outputBuffer.setFrameLength(produced);
                Fail(outError, kAudioConverterErr_FormatNotSupported);
                return AVAudioConverterOutputStatus_Error;
            }
            if (inputStatus != AVAudioConverterInputStatus_HaveData || !pcm || pcm->frameLength() == 0) {
                ranDry = true;
                break;
            }
            heldInput_ = std::move(pcm);
        }
        // With capacity 1024, 300 produced and 2000 held from offset 1500, this is min(724, 500) =
        // 500.
        const AVAudioFrameCount n = std::min(capacity - produced, heldInput_->frameLength() - heldOffset_);
        convertFrames(*heldInput_->audioBufferList(), heldOffset_, to, produced, n);
        heldOffset_ += n;
        produced += n;
    }
    outputBuffer.setFrameLength(produced);
    if (ranDry)
        return AVAudioConverterOutputStatus_InputRanDry;
    // The last frames come with HaveData; the end itself with an empty buffer.
    return inputEnded_ && produced == 0 ? AVAudioConverterOutputStatus_EndOfStream
                                        : AVAudioConverterOutputStatus_HaveData;
}

} // namespace avfaudio
