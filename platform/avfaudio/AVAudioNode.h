#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/avfaudio/AVAudioFormat.h"
#include "platform/avfaudio/AVAudioTime.h"
#include "platform/avfaudio/detail/RenderTimeSlot.h"

namespace avfaudio {

class AVAudioEngine;
using AVAudioNodeBus = UInt32;

// A node of the audio-engine graph. Nodes are attached to one engine at a time and joined by
// connections, each carrying deinterleaved 32-bit float of one format; a bus's format is its
// connection's, or the node's own default while unconnected.
class AVAudioNode : public std::enable_shared_from_this<AVAudioNode> {
public:
    virtual ~AVAudioNode();
    AVAudioNode(const AVAudioNode &) = delete;
    AVAudioNode &operator=(const AVAudioNode &) = delete;

    // Null while detached.
    std::shared_ptr<AVAudioEngine> engine() const;
    AVAudioNodeBus numberOfInputs() const noexcept { return inputs_; }
    AVAudioNodeBus numberOfOutputs() const noexcept { return outputs_; }
    std::shared_ptr<AVAudioFormat> inputFormatForBus(AVAudioNodeBus bus) const;
    virtual std::shared_ptr<AVAudioFormat> outputFormatForBus(AVAudioNodeBus bus) const;

    // The start of the node's latest render: its sample time at its output rate since the engine
    // last started, and the host time at which the cycle's first frame is heard. Null before the
    // first cycle after a start.
    std::shared_ptr<AVAudioTime> lastRenderTime() const;

    // Clears the node's rendering state (scheduled events, for one).
    virtual void reset();

    // "<AVAudioMixerNode: 0x…>".
    std::string description() const;
    virtual const char *className() const noexcept = 0;

    // The node's render-side state, for the engine's render plans.
    struct RenderState {
        detail::RenderTimeSlot time;
        std::atomic<std::int64_t> framesRendered{0};
        static_assert(std::atomic<std::int64_t>::is_always_lock_free);
    };
    RenderState &renderState() noexcept { return renderState_; }

protected:
    AVAudioNode(AVAudioNodeBus inputs, AVAudioNodeBus outputs);
    // The format of an unconnected output bus: 44,100 Hz stereo unless the node knows better.
    virtual std::shared_ptr<AVAudioFormat> defaultOutputFormat() const;

private:
    friend class AVAudioEngine;
    void setEngine(const std::shared_ptr<AVAudioEngine> &engine);
    void setInputFormat(AVAudioNodeBus bus, std::shared_ptr<AVAudioFormat> format);
    void setOutputFormat(AVAudioNodeBus bus, std::shared_ptr<AVAudioFormat> format);

    AVAudioNodeBus inputs_;
    AVAudioNodeBus outputs_;
    mutable std::mutex mutex_; // the engine and the connection formats; never taken while rendering
    std::weak_ptr<AVAudioEngine> engine_;
    std::vector<std::shared_ptr<AVAudioFormat>> inputFormats_;
    std::vector<std::shared_ptr<AVAudioFormat>> outputFormats_;
    RenderState renderState_;
};

} // namespace avfaudio
