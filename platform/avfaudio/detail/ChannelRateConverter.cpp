#include "platform/avfaudio/detail/ChannelRateConverter.h"

#include <algorithm>
#include <cmath>

namespace avfaudio::detail {

void ChannelRateConverter::Planes::allocate(std::size_t count, std::size_t frames) {
    memory.assign(count * frames, 0.0f);
    channels.resize(count);
    for (std::size_t c = 0; c < count; ++c)
        channels[c] = memory.data() + c * frames;
}

std::unique_ptr<ChannelRateConverter> ChannelRateConverter::make(const AVAudioFormat &input,
                                                                 const AVAudioFormat &output, soxr::Recipe recipe,
                                                                 std::size_t maximumFrames, std::string *error) {
    std::unique_ptr<ChannelRateConverter> converter(new ChannelRateConverter);
    converter->matrix_ = ChannelMatrix::between(input, output);
    converter->maximumFrames_ = maximumFrames;
    converter->recipe_ = recipe;
    const UInt32 inputs = input.channelCount();
    const UInt32 outputs = output.channelCount();
    if (input.sampleRate() == output.sampleRate()) {
        converter->maximumInputFrames_ = maximumFrames;
        converter->outputPointers_.resize(outputs);
        if (!converter->matrix_.isIdentity())
            converter->pulled_.allocate(inputs, maximumFrames);
        return converter;
    }

    // Resample the side with fewer channels.
    converter->mapBeforeResampling_ = outputs <= inputs;
    const unsigned resampledChannels = converter->mapBeforeResampling_ ? outputs : inputs;
    converter->resampler_ =
        soxr::SoxrResampler::make(input.sampleRate(), output.sampleRate(), resampledChannels, recipe, error);
    if (!converter->resampler_)
        return nullptr;
    converter->ratio_ = input.sampleRate() / output.sampleRate();
    converter->maximumInputFrames_ = static_cast<std::size_t>(std::ceil(double(maximumFrames) * converter->ratio_)) + 1;
    converter->pulled_.allocate(inputs, converter->maximumInputFrames_);
    if (converter->mapBeforeResampling_ && !converter->matrix_.isIdentity())
        converter->mapped_.allocate(outputs, converter->maximumInputFrames_);
    if (!converter->mapBeforeResampling_)
        converter->resampled_.allocate(inputs, maximumFrames);
    converter->discarded_.allocate(resampledChannels, maximumFrames);
    converter->inputPointers_.resize(resampledChannels);
    converter->outputPointers_.resize(resampledChannels);
    return converter;
}

std::size_t ChannelRateConverter::render(float *const *output, std::size_t frames, Source &source,
                                         InputStatus &status) noexcept {
    frames = std::min(frames, maximumFrames_);
    status = InputStatus::haveData;
    if (flushed_) {
        status = InputStatus::endOfStream;
        return 0;
    }
    return resampler_ ? renderResampled(output, frames, source, status) : renderDirect(output, frames, source, status);
}

std::size_t ChannelRateConverter::renderDirect(float *const *output, std::size_t frames, Source &source,
                                               InputStatus &status) noexcept {
    const bool identity = matrix_.isIdentity();
    std::size_t done = 0;
    while (done < frames) {
        for (std::size_t c = 0; c < outputPointers_.size(); ++c)
            outputPointers_[c] = output[c] + done;
        InputStatus pullStatus = InputStatus::haveData;
        std::size_t n;
        if (identity) {
            // Straight into the output: a plain copy, whatever the source does.
            n = source.pull(outputPointers_.data(), frames - done, pullStatus);
        } else {
            n = source.pull(pulled_.channels.data(), frames - done, pullStatus);
            if (n > 0)
                matrix_.apply(pulled_.channels.data(), outputPointers_.data(), n);
        }
        done += n;
        if (pullStatus == InputStatus::endOfStream) {
            ended_ = flushed_ = true;
            if (done < frames)
                status = InputStatus::endOfStream;
            break;
        }
        if (n == 0) {
            status = InputStatus::noDataNow;
            break;
        }
    }
    return done;
}

std::size_t ChannelRateConverter::renderResampled(float *const *output, std::size_t frames, Source &source,
                                                  InputStatus &status) noexcept {
    // The silence that warming left inside the resampler comes out first: dropping it keeps the
    // signal aligned to its start, as a resampler that never ran would.
    while (skipFrames_ > 0) {
        const std::size_t asked = std::min(skipFrames_, maximumFrames_);
        const std::size_t skipped = resample(discarded_.channels.data(), asked, source, status);
        skipFrames_ -= skipped;
        if (skipped < asked)
            return 0;
    }
    const bool mapAfter = !mapBeforeResampling_;
    const std::size_t done = resample(mapAfter ? resampled_.channels.data() : output, frames, source, status);
    if (mapAfter)
        matrix_.apply(resampled_.channels.data(), output, done);
    return done;
}

std::size_t ChannelRateConverter::resample(float *const *resamplerOutput, std::size_t frames, Source &source,
                                           InputStatus &status) noexcept {
    const unsigned channels = resampler_->channels();
    const bool mapBefore = mapBeforeResampling_ && !matrix_.isIdentity();
    float *const *resamplerInput = mapBefore ? mapped_.channels.data() : pulled_.channels.data();
    std::size_t done = 0;
    // Feeds the resampler `count` pending frames (none: only what it holds already; null: the end).
    auto process = [&](bool end, std::size_t count) {
        for (unsigned c = 0; c < channels; ++c) {
            inputPointers_[c] = resamplerInput[c] + pendingOffset_;
            outputPointers_[c] = resamplerOutput[c] + done;
        }
        std::size_t consumed = 0, produced = 0;
        const bool ok = resampler_->process(end ? nullptr : inputPointers_.data(), count, &consumed,
                                            outputPointers_.data(), frames - done, &produced);
        pendingOffset_ += consumed;
        pendingFrames_ -= consumed;
        done += produced;
        return ok ? produced : std::size_t(-1);
    };
    while (done < frames) {
        // New input only when what the resampler holds falls short: it takes as much input as the
        // missing output could need, so feeding it ahead would pile input up inside it without end.
        const bool flushing = ended_ && pendingFrames_ == 0;
        const std::size_t drained = process(flushing, 0);
        if (drained == std::size_t(-1) || (flushing && drained == 0)) {
            flushed_ = true;
            status = InputStatus::endOfStream;
            break;
        }
        if (done == frames || flushing)
            continue;
        if (pendingFrames_ == 0) {
            // What the whole render needs and a frame more, so that rounding never asks for a second
            // small pull; the rest waits here for the next render. Asked for only the output still
            // missing, the resampler (which fills blocks of its own before it gives out) would be fed
            // a few frames at a time, hundreds of pulls in one cycle.
            const auto wanted =
                std::min(maximumInputFrames_, static_cast<std::size_t>(std::ceil(double(frames) * ratio_)) + 1);
            InputStatus pullStatus = InputStatus::haveData;
            const std::size_t n = source.pull(pulled_.channels.data(), wanted, pullStatus);
            if (n > 0 && mapBefore)
                matrix_.apply(pulled_.channels.data(), mapped_.channels.data(), n);
            pendingOffset_ = 0;
            pendingFrames_ = n;
            if (pullStatus == InputStatus::endOfStream) {
                ended_ = true;
            } else if (n == 0) {
                status = InputStatus::noDataNow;
                break;
            }
        }
        if (pendingFrames_ > 0 && process(false, pendingFrames_) == std::size_t(-1)) {
            flushed_ = true;
            status = InputStatus::endOfStream;
            break;
        }
    }
    return done;
}

void ChannelRateConverter::reset() noexcept {
    pendingOffset_ = pendingFrames_ = 0;
    skipFrames_ = 0;
    ended_ = flushed_ = false;
    if (!resampler_)
        return;
    if (warmedFrames_ == 0) {
        resampler_->clear();
        return;
    }
    // Clearing would free what warming allocated: a warmed converter gets a new resampler, warmed too.
    auto fresh =
        soxr::SoxrResampler::make(resampler_->inputRate(), resampler_->outputRate(), resampler_->channels(), recipe_);
    if (fresh)
        resampler_ = std::move(fresh);
    else
        resampler_->clear();
    warm(warmedFrames_);
}

void ChannelRateConverter::warm(std::size_t typicalFrames) noexcept {
    if (!resampler_)
        return;
    class Silence final : public Source {
    public:
        explicit Silence(std::size_t count) : count_(count) {}
        std::size_t pull(float *const *channels, std::size_t frames, InputStatus &status) noexcept override {
            for (std::size_t c = 0; c < count_; ++c)
                std::fill(channels[c], channels[c] + frames, 0.0f);
            status = InputStatus::haveData;
            return frames;
        }

    private:
        std::size_t count_;
    } silence(matrix_.inputChannels());
    warmedFrames_ = std::clamp<std::size_t>(typicalFrames, 1, maximumFrames_);
    try {
        Planes scratch;
        scratch.allocate(matrix_.outputChannels(), maximumFrames_);
        InputStatus status;
        for (int i = 0; i < 16; ++i)
            render(scratch.channels.data(), maximumFrames_, silence, status);
        for (int i = 0; i < 64; ++i)
            render(scratch.channels.data(), warmedFrames_, silence, status);
    } catch (...) {
        // Without memory for the scratch the resampler stays cold: it allocates on its first cycles.
    }
    pendingOffset_ = pendingFrames_ = 0;
    skipFrames_ = static_cast<std::size_t>(std::llround(std::max(0.0, resampler_->delay())));
}

} // namespace avfaudio::detail
