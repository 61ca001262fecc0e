#pragma once

#include <functional>

#include "platform/avfaudio/AVAudioNode.h"
#include "platform/coreaudio/AudioBufferList.h"

namespace avfaudio {

// Fills the buffers (one per channel of the node's output format, each frameCount frames) for the
// cycle the time stamp describes and may set *isSilence. Called on the render thread.
using AVAudioSourceNodeRenderBlock = std::function<OSStatus(bool *isSilence, const AudioTimeStamp *timestamp,
                                                            AVAudioFrameCount frameCount, AudioBufferList *outputData)>;

// A node that renders whatever its block renders, in its output connection's format. A failing
// block renders silence.
class AVAudioSourceNode final : public AVAudioNode {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    static std::shared_ptr<AVAudioSourceNode> initWithRenderBlock(AVAudioSourceNodeRenderBlock block);
    // The format is the output's while the node is not connected.
    static std::shared_ptr<AVAudioSourceNode> initWithFormat(std::shared_ptr<AVAudioFormat> format,
                                                             AVAudioSourceNodeRenderBlock block);

    AVAudioSourceNode(Passkey, std::shared_ptr<AVAudioFormat> format, AVAudioSourceNodeRenderBlock block);

    const char *className() const noexcept override { return "AVAudioSourceNode"; }
    const AVAudioSourceNodeRenderBlock &renderBlock() const noexcept { return block_; }

protected:
    std::shared_ptr<AVAudioFormat> defaultOutputFormat() const override;

private:
    std::shared_ptr<AVAudioFormat> format_;
    AVAudioSourceNodeRenderBlock block_;
};

} // namespace avfaudio
