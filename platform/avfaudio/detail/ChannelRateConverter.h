#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/avfaudio/AVAudioFormat.h"
#include "platform/avfaudio/detail/ChannelMatrix.h"
#include "platform/avfaudio/soxr/SoxrResampler.h"

namespace avfaudio::detail {

// The one conversion of rate and channels that the audio converter, the mixer and the converter
// unit share, on deinterleaved 32-bit float. It pulls its input from a source as it needs it, maps
// channels (ChannelMatrix) on the side with fewer channels and resamples with libsoxr. Equal rates
// and channels are a plain copy, bit for bit.
//
// Every buffer is made with the converter; rendering allocates nothing, takes no lock and makes no
// system call, so it can run on a real-time thread once the resampler has been warmed.
class ChannelRateConverter {
public:
    enum class InputStatus { haveData, noDataNow, endOfStream };

    // Where input comes from: fills up to frames frames into the channels and answers how many, with
    // haveData, or with noDataNow or endOfStream when it has nothing (now, or ever again).
    class Source {
    public:
        virtual std::size_t pull(float *const *channels, std::size_t frames, InputStatus &status) noexcept = 0;

    protected:
        ~Source() = default;
    };

    // Null, with the reason in *error, when libsoxr refuses the rates. maximumFrames bounds every render.
    static std::unique_ptr<ChannelRateConverter> make(const AVAudioFormat &input, const AVAudioFormat &output,
                                                      soxr::Recipe recipe, std::size_t maximumFrames,
                                                      std::string *error = nullptr);
    ChannelRateConverter(const ChannelRateConverter &) = delete;
    ChannelRateConverter &operator=(const ChannelRateConverter &) = delete;

    // Writes up to frames (at most maximumFrames) frames and answers how many. Fewer than asked for
    // only when the source had no data now (status noDataNow) or the stream has ended and every
    // frame is out (endOfStream, also for every later call until reset).
    std::size_t render(float *const *output, std::size_t frames, Source &source, InputStatus &status) noexcept;

    // Forgets the stream: pending input, the resampler's state, an ended stream. May allocate; a
    // warmed converter is warmed again.
    void reset() noexcept;
    // Runs the resampler through silence at its largest blocks and at the blocks it will mostly
    // render, so that rendering allocates nothing afterwards. The first render drops the silence
    // left inside, so the signal stays aligned to its start.
    void warm(std::size_t typicalFrames) noexcept;

    bool resamples() const noexcept { return resampler_ != nullptr; }
    const ChannelMatrix &matrix() const noexcept { return matrix_; }
    std::size_t maximumFrames() const noexcept { return maximumFrames_; }
    // The input frames one render of maximumFrames may pull at once.
    std::size_t maximumInputFrames() const noexcept { return maximumInputFrames_; }

private:
    ChannelRateConverter() = default;

    struct Planes {
        std::vector<float> memory;
        std::vector<float *> channels;
        void allocate(std::size_t count, std::size_t frames);
    };

    std::size_t renderDirect(float *const *output, std::size_t frames, Source &source, InputStatus &status) noexcept;
    std::size_t renderResampled(float *const *output, std::size_t frames, Source &source, InputStatus &status) noexcept;
    std::size_t resample(float *const *resamplerOutput, std::size_t frames, Source &source,
                         InputStatus &status) noexcept;

    ChannelMatrix matrix_;
    std::unique_ptr<soxr::SoxrResampler> resampler_;
    soxr::Recipe recipe_;
    double ratio_ = 1; // input frames per output frame
    std::size_t warmedFrames_ = 0;
    std::size_t maximumFrames_ = 0;
    std::size_t maximumInputFrames_ = 0;
    bool mapBeforeResampling_ = false;
    Planes pulled_;    // what the source delivered
    Planes mapped_;    // pulled input mapped before resampling
    Planes resampled_; // resampled output mapped afterwards
    Planes discarded_; // what warming left in the resampler, on its way out
    std::size_t skipFrames_ = 0;
    std::vector<const float *> inputPointers_;
    std::vector<float *> outputPointers_;
    std::size_t pendingOffset_ = 0; // input frames held for the resampler
    std::size_t pendingFrames_ = 0;
    bool ended_ = false;
    bool flushed_ = false;
};

} // namespace avfaudio::detail
