#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/avfaudio/AVAudioMixerNode.h"
#include "platform/avfaudio/AVAudioNode.h"
#include "platform/avfaudio/AVAudioOutputNode.h"
#include "platform/avfaudio/AVAudioSourceNode.h"
#include "platform/avfaudio/detail/ChannelRateConverter.h"
#include "platform/coreaudio/AudioBufferList.h"
#include "platform/coreaudio/AudioTimeStamp.h"

// What the render thread runs: an immutable plan of stages, one per node from the output back to
// the source, each filling deinterleaved float for its node. Everything here is real-time safe: no
// allocation, no lock, no log, no dispatch, no system call; every buffer is made with the plan.
namespace avfaudio::detail {

struct CycleTime {
    std::uint64_t hostTime;
    // The graph drains: the sources' audio has ended.
    bool draining = false;
};

class Stage {
public:
    virtual ~Stage() = default;
    // Fills frames frames (at most the stage's maximum) of every output channel. Answers whether
    // nothing but silence follows: the graph drains and every frame the stage's input gave it is out.
    virtual bool render(float *const *output, std::size_t frames, const CycleTime &cycle) noexcept = 0;
};

// Silence, for an input that nothing feeds.
std::unique_ptr<Stage> MakeSilenceStage(UInt32 channels);
// The source node's block, into its output format.
std::unique_ptr<Stage> MakeSourceStage(AVAudioSourceNode &node, const AVAudioFormat &format);
// A node that passes its input through at its format: unchanged, or scaled by an effect's pass gain (the
// zero-band equalizer's global gain) unless the effect is bypassed.
std::unique_ptr<Stage> MakePassStage(AVAudioNode &node, Stage &upstream, double sampleRate, UInt32 channels);

// A node that converts its input's rate and channels to its output's, then: nothing more (the
// converter unit), the output volume (the mixer), or the output gains (the output node).
enum class ConversionRole { plain, mixer, output };
std::unique_ptr<Stage> MakeConversionStage(AVAudioNode &node, Stage &upstream,
                                           std::unique_ptr<ChannelRateConverter> converter, double sampleRate,
                                           ConversionRole role);

// One plan: the stages and everything they point at, kept alive as long as the plan.
class RenderPlan {
public:
    // The most frames one stage renders at once; longer device cycles render in parts.
    static constexpr std::size_t kMaximumFrames = 4096;

    RenderPlan(UInt32 outputChannels, std::vector<std::shared_ptr<AVAudioNode>> nodes);

    // Renders one device cycle: every buffer of output, from the root stage. Answers whether, the graph
    // draining, nothing but silence follows.
    bool render(const AudioTimeStamp &time, UInt32 frames, AudioBufferList &output, bool draining) noexcept;

    Stage &add(std::unique_ptr<Stage> stage);
    void setRoot(Stage *root) noexcept { root_ = root; }
    UInt32 outputChannels() const noexcept { return outputChannels_; }

private:
    UInt32 outputChannels_;
    std::vector<std::shared_ptr<AVAudioNode>> nodes_;
    std::vector<std::unique_ptr<Stage>> stages_;
    Stage *root_ = nullptr;
    std::vector<float *> pointers_;
};

// Where the render thread finds the current plan. A new plan is published with one atomic
// exchange; the caller frees the old one once no cycle can still be running it.
class PlanSlot {
public:
    // The device's render procedure; the context is the slot.
    static OSStatus render(void *context, const AudioTimeStamp &time, UInt32 frames, AudioBufferList &output) noexcept;

    // Publishes the plan (which may be null) and answers the previous one, safe to free. The new plan
    // does not drain.
    std::unique_ptr<RenderPlan> exchange(std::unique_ptr<RenderPlan> plan);

    // The plan drains from the next cycle on (CycleTime::draining); isDrained once a cycle found
    // nothing but silence to follow.
    void drain() noexcept { draining_.store(true, std::memory_order_seq_cst); }
    bool isDrained() const noexcept { return drained_.load(std::memory_order_acquire); }
    bool isDraining() const noexcept {
        return draining_.load(std::memory_order_acquire) && !drained_.load(std::memory_order_acquire);
    }

private:
    std::atomic<RenderPlan *> plan_{nullptr};
    std::atomic<bool> draining_{false};
    std::atomic<bool> drained_{false};
    // Odd while a cycle runs.
    std::atomic<std::uint64_t> epoch_{0};
    static_assert(std::atomic<RenderPlan *>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free);
};

} // namespace avfaudio::detail
