/*
 * Implements the stage kinds a plan is built from, the plan's render, and the slot that hands
 * plans to the render thread. Each stage renders in place into the buffers it is given, pulling
 * from its upstream first, and stamps its node with MarkRendered so other threads can read the
 * node's render time. A RenderPlan owns its stages and runs the root once for each slice of at
 * most kMaximumFrames. PlanSlot::render is the device callback, and exchange swaps plans, using
 * the odd or even epoch_ count to wait out a cycle that may still hold the old plan.
 */
#include "platform/avfaudio/detail/RenderPlan.h"

#include "platform/avfaudio/AVAudioUnitEffect.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace avfaudio::detail {

namespace {

// The node's render time for this render, and its sample time advanced past it; answers the
// render's first sample time.
std::int64_t MarkRendered(AVAudioNode &node, std::size_t frames, const CycleTime &cycle, double rate) noexcept {
    // framesRendered is the node's running sample clock: with 0 frames rendered and frames 512,
    // this render is stamped at 0 and the next one starts at 512.
    auto &state = node.renderState();
    const std::int64_t start = state.framesRendered.load(std::memory_order_relaxed);
    state.time.write({start, cycle.hostTime, rate});
    state.framesRendered.store(start + static_cast<std::int64_t>(frames), std::memory_order_relaxed);
    return start;
}

void Zero(float *const *channels, std::size_t count, std::size_t from, std::size_t to) noexcept {
    for (std::size_t c = 0; c < count; ++c)
        std::memset(channels[c] + from, 0, (to - from) * sizeof(float));
}

class SilenceStage final : public Stage {
public:
    explicit SilenceStage(UInt32 channels) : channels_(channels) {}
    bool render(float *const *output, std::size_t frames, const CycleTime &cycle) noexcept override {
        Zero(output, channels_, 0, frames);
        // Silence has no more audio to give, so it is at its end whenever the graph drains.
        return cycle.draining;
    }

private:
    UInt32 channels_;
};

class SourceStage final : public Stage {
public:
    // listMemory_ holds an AudioBufferList with room for one buffer per channel (at least one),
    // allocated here so that render never allocates.
    SourceStage(AVAudioSourceNode &node, const AVAudioFormat &format)
        : node_(node), channels_(format.channelCount()), rate_(format.sampleRate()),
          listMemory_(AudioBufferListByteSize(std::max<UInt32>(channels_, 1))) {}

    bool render(float *const *output, std::size_t frames, const CycleTime &cycle) noexcept override {
        const std::int64_t start = MarkRendered(node_, frames, cycle, rate_);
        // Its audio has ended: the block is not asked for more.
        if (cycle.draining) {
            Zero(output, channels_, 0, frames);
            return true;
        }
        // Each output channel becomes a one-channel buffer of the list, so the block writes
        // straight into the plan's buffers.
        auto &list = *reinterpret_cast<AudioBufferList *>(listMemory_.data());
        list.mNumberBuffers = channels_;
        for (UInt32 c = 0; c < channels_; ++c)
            list.mBuffers[c] = AudioBuffer{1, static_cast<UInt32>(frames * sizeof(float)), output[c]};
        AudioTimeStamp time{};
        // The sample time is this node's own frame count from MarkRendered.
        time.mSampleTime = static_cast<Float64>(start);
        time.mHostTime = cycle.hostTime;
        time.mRateScalar = 1.0;
        time.mFlags = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid | kAudioTimeStampRateScalarValid;
        bool isSilence = false;
        const OSStatus status = node_.renderBlock()(&isSilence, &time, static_cast<AVAudioFrameCount>(frames), &list);
        // A failing block yields silence rather than whatever it left in the buffers.
        if (status != noErr)
            Zero(output, channels_, 0, frames);
        // Unless the graph drains, a source never reports its end; isSilence is not consulted.
        return false;
    }

private:
    AVAudioSourceNode &node_;
    UInt32 channels_;
    double rate_;
    std::vector<std::byte> listMemory_;
};

class PassStage final : public Stage {
public:
    // effect_ is null for a node that is not an effect, and then gain_ is null as well.
    PassStage(AVAudioNode &node, Stage &upstream, double rate, UInt32 channels)
        : node_(node), effect_(dynamic_cast<AVAudioUnitEffect *>(&node)),
          gain_(effect_ ? effect_->passGain() : nullptr), upstream_(upstream), rate_(rate), channels_(channels) {}

    bool render(float *const *output, std::size_t frames, const CycleTime &cycle) noexcept override {
        MarkRendered(node_, frames, cycle, rate_);
        // The upstream renders into the same buffers, so the gain below is applied in place.
        const bool ended = upstream_.render(output, frames, cycle);
        // With no effect the gain is 1, so the test below stops before effect_ is dereferenced;
        // that order must stay.
        const float gain = gain_ ? gain_->load(std::memory_order_relaxed) : 1.0F;
        // A gain of exactly 1, or a bypassed effect, leaves the samples as they came.
        if (gain == 1.0F || effect_->bypass())
            return ended;
        for (UInt32 c = 0; c < channels_; ++c) {
            for (std::size_t i = 0; i < frames; ++i)
                output[c][i] *= gain;
        }
        return ended;
    }

private:
    AVAudioNode &node_;
    const AVAudioUnitEffect *effect_;
    const std::atomic<float> *gain_;
    Stage &upstream_;
    double rate_;
    UInt32 channels_;
};

// Feeds a converter from the stage upstream, within the cycle being rendered; the end of the upstream's
// audio, once the graph drains, is the end of the converter's input.
class UpstreamSource final : public ChannelRateConverter::Source {
public:
    explicit UpstreamSource(Stage &upstream) : upstream_(upstream) {}
    std::size_t pull(float *const *channels, std::size_t frames,
                     ChannelRateConverter::InputStatus &status) noexcept override {
        // cycle is set by the owning ConversionStage before each converter render; every pull
        // renders the full request, so this source never answers noDataNow.
        const bool ended = upstream_.render(channels, frames, *cycle);
        status = ended ? ChannelRateConverter::InputStatus::endOfStream : ChannelRateConverter::InputStatus::haveData;
        return frames;
    }
    const CycleTime *cycle = nullptr;

private:
    Stage &upstream_;
};

class ConversionStage final : public Stage {
public:
    // channels_ is read from converter_ after the move, so it must stay declared after converter_.
    ConversionStage(AVAudioNode &node, Stage &upstream, std::unique_ptr<ChannelRateConverter> converter, double rate,
                    ConversionRole role)
        : node_(node), source_(upstream), converter_(std::move(converter)), rate_(rate), role_(role),
          channels_(converter_->matrix().outputChannels()) {}

    bool render(float *const *output, std::size_t frames, const CycleTime &cycle) noexcept override {
        const std::int64_t start = MarkRendered(node_, frames, cycle, rate_);
        // The converter pulls through source_ during this call, so the cycle pointer has to be
        // current first.
        source_.cycle = &cycle;
        ChannelRateConverter::InputStatus status;
        const std::size_t made = converter_->render(output, frames, source_, status);
        // Frames the converter could not make are zeroed, so the gains below act on silence and
        // not on stale samples.
        if (made < frames)
            Zero(output, channels_, made, frames);
        // Out of input for good only once its input ended and the resampler gave out what it held.
        const bool ended = status == ChannelRateConverter::InputStatus::endOfStream;
        switch (role_) {
        case ConversionRole::plain: break;
        case ConversionRole::mixer:
            // The mixer's volume schedule runs on this node's own sample timeline, beginning at
            // start.
            static_cast<AVAudioMixerNode &>(node_).volume().apply(output, channels_, frames, start);
            break;
        case ConversionRole::output: {
            const auto &outputNode = static_cast<AVAudioOutputNode &>(node_);
            for (UInt32 c = 0; c < channels_; ++c) {
                const float gain = outputNode.gainOfChannel(c);
                // Unity gain is skipped, which leaves those samples bit for bit.
                if (gain == 1.0f)
                    continue;
                float *samples = output[c];
                for (std::size_t i = 0; i < frames; ++i)
                    samples[i] *= gain;
            }
            break;
        }
        }
        return ended;
    }

private:
    AVAudioNode &node_;
    UpstreamSource source_;
    std::unique_ptr<ChannelRateConverter> converter_;
    double rate_;
    ConversionRole role_;
    UInt32 channels_;
};

} // namespace

std::unique_ptr<Stage> MakeSilenceStage(UInt32 channels) {
    return std::make_unique<SilenceStage>(channels);
}

std::unique_ptr<Stage> MakeSourceStage(AVAudioSourceNode &node, const AVAudioFormat &format) {
    return std::make_unique<SourceStage>(node, format);
}

std::unique_ptr<Stage> MakePassStage(AVAudioNode &node, Stage &upstream, double sampleRate, UInt32 channels) {
    return std::make_unique<PassStage>(node, upstream, sampleRate, channels);
}

std::unique_ptr<Stage> MakeConversionStage(AVAudioNode &node, Stage &upstream,
                                           std::unique_ptr<ChannelRateConverter> converter, double sampleRate,
                                           ConversionRole role) {
    return std::make_unique<ConversionStage>(node, upstream, std::move(converter), sampleRate, role);
}

// pointers_ is sized here so that render can aim it at each slice without allocating.
RenderPlan::RenderPlan(UInt32 outputChannels, std::vector<std::shared_ptr<AVAudioNode>> nodes)
    : outputChannels_(outputChannels), nodes_(std::move(nodes)), pointers_(outputChannels) {}

Stage &RenderPlan::add(std::unique_ptr<Stage> stage) {
    stages_.push_back(std::move(stage));
    // The returned reference stays valid as stages_ grows, since only the unique_ptrs move.
    return *stages_.back();
}

bool RenderPlan::render(const AudioTimeStamp &time, UInt32 frames, AudioBufferList &output, bool draining) noexcept {
    // With no root, or a buffer count that differs from the plan's channels, the cycle is silence,
    // and while draining that counts as ended.
    if (root_ == nullptr || output.mNumberBuffers != outputChannels_) {
        for (UInt32 c = 0; c < output.mNumberBuffers; ++c)
            std::memset(output.mBuffers[c].mData, 0, output.mBuffers[c].mDataByteSize);
        return draining;
    }
    // A zero-frame cycle renders nothing, and only while draining does it report ended.
    bool ended = draining && frames == 0;
    for (std::size_t done = 0; done < frames;) {
        // Example: 10000 frames render as slices of 4096, 4096 and 1808, each written at offset
        // done; ended comes from the last slice only.
        const std::size_t n = std::min<std::size_t>(frames - done, kMaximumFrames);
        for (UInt32 c = 0; c < outputChannels_; ++c)
            pointers_[c] = static_cast<float *>(output.mBuffers[c].mData) + done;
        // Every node of the cycle is stamped with the host time at which the cycle's first frame is heard.
        ended = root_->render(pointers_.data(), n, CycleTime{time.mHostTime, draining});
        done += n;
    }
    return ended;
}

OSStatus PlanSlot::render(void *context, const AudioTimeStamp &time, UInt32 frames, AudioBufferList &output) noexcept {
    auto &slot = *static_cast<PlanSlot *>(context);
    // epoch_ turns odd before the plan is loaded and even again after rendering, which is how
    // exchange tells that a cycle may hold the old plan.
    slot.epoch_.fetch_add(1, std::memory_order_seq_cst);
    RenderPlan *plan = slot.plan_.load(std::memory_order_seq_cst);
    // Read after the plan: a plan published after the flag was cleared never sees it set.
    const bool draining = slot.draining_.load(std::memory_order_seq_cst);
    bool ended = draining;
    if (plan) {
        ended = plan->render(time, frames, output, draining);
    } else {
        for (UInt32 c = 0; c < output.mNumberBuffers; ++c)
            std::memset(output.mBuffers[c].mData, 0, output.mBuffers[c].mDataByteSize);
    }
    // drained_ is set only here, by a cycle that ran draining and found its end.
    if (draining && ended)
        slot.drained_.store(true, std::memory_order_release);
    slot.epoch_.fetch_add(1, std::memory_order_seq_cst);
    // The callback always succeeds; failures inside stages come out as silence.
    return noErr;
}

std::unique_ptr<RenderPlan> PlanSlot::exchange(std::unique_ptr<RenderPlan> plan) {
    // Cleared before the new plan shows, so that no cycle runs the new plan draining.
    draining_.store(false, std::memory_order_seq_cst);
    // The slot takes ownership of the new plan, and old takes ownership of the previous one.
    std::unique_ptr<RenderPlan> old(plan_.exchange(plan.release(), std::memory_order_seq_cst));
    // A cycle under way may still run the old plan; every later one runs the new.
    const std::uint64_t epoch = epoch_.load(std::memory_order_seq_cst);
    // An odd epoch means a cycle is running and may have loaded the old plan; waiting for the
    // count to change outlasts that cycle, and any cycle starting later loads the new plan.
    // drained_ is cleared only after this wait, so the old plan's last cycle cannot leave it set.
    if (epoch & 1) {
        while (epoch_.load(std::memory_order_seq_cst) == epoch)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // What the old plan's last cycle found does not hold for the new one.
    drained_.store(false, std::memory_order_release);
    return old;
}

} // namespace avfaudio::detail
