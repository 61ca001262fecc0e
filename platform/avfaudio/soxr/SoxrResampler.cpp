/*
 * Wraps one libsoxr stream of 32-bit float channels held in separate buffers. make builds and
 * checks the stream, process feeds it block by block, clear resets it and the destructor frees it.
 */
#include "platform/avfaudio/soxr/SoxrResampler.h"

namespace avfaudio::soxr {

std::unique_ptr<SoxrResampler> SoxrResampler::make(double inputRate, double outputRate, unsigned channels,
                                                   Recipe recipe, std::string *error) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(recipe.quality, recipe.flags);
    // One thread, so all filtering runs inside the caller's process call.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t failure = nullptr;
    soxr_t resampler = soxr_create(inputRate, outputRate, channels, &failure, &io, &quality, &runtime);
    // Either sign counts as failure. The libsoxr message is copied out before the handle goes to
    // soxr_delete, and the caller gets null.
    if (resampler == nullptr || failure != nullptr) {
        if (error)
            *error = soxr_strerror(failure);
        soxr_delete(resampler);
        return nullptr;
    }
    // The constructor is private, so make builds with new rather than std::make_unique.
    return std::unique_ptr<SoxrResampler>(new SoxrResampler(resampler, inputRate, outputRate, channels));
}

SoxrResampler::SoxrResampler(soxr_t resampler, double inputRate, double outputRate, unsigned channels) noexcept
    : resampler_(resampler), inputRate_(inputRate), outputRate_(outputRate), channels_(channels) {}

SoxrResampler::~SoxrResampler() {
    soxr_delete(resampler_);
}

bool SoxrResampler::process(const float *const *input, std::size_t inputFrames, std::size_t *consumed,
                            float *const *output, std::size_t outputFrames, std::size_t *produced) noexcept {
    std::size_t in = 0, out = 0;
    const soxr_error_t failure =
        soxr_process(resampler_, static_cast<soxr_in_t>(input), input ? inputFrames : 0, &in,
                     static_cast<soxr_out_t>(const_cast<float **>(output)), outputFrames, &out);
    *consumed = in;
    *produced = out;
    return failure == nullptr;
}

void SoxrResampler::clear() noexcept {
    soxr_clear(resampler_);
}

double SoxrResampler::delay() const noexcept {
    return soxr_delay(resampler_);
}

} // namespace avfaudio::soxr
