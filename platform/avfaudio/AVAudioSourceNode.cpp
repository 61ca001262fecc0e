/*
 * Creates source nodes and requires a non-empty render block. An optional format serves as the
 * node's output format while it is unconnected; without one, the base default applies.
 */
#include "platform/avfaudio/AVAudioSourceNode.h"

namespace avfaudio {

// With no format, the unconnected node reports 44,100 Hz stereo.
std::shared_ptr<AVAudioSourceNode> AVAudioSourceNode::initWithRenderBlock(AVAudioSourceNodeRenderBlock block) {
    return initWithFormat(nullptr, std::move(block));
}

std::shared_ptr<AVAudioSourceNode> AVAudioSourceNode::initWithFormat(std::shared_ptr<AVAudioFormat> format,
                                                                     AVAudioSourceNodeRenderBlock block) {
    if (!block)
        return nullptr;
    return std::make_shared<AVAudioSourceNode>(Passkey{}, std::move(format), std::move(block));
}

AVAudioSourceNode::AVAudioSourceNode(Passkey, std::shared_ptr<AVAudioFormat> format, AVAudioSourceNodeRenderBlock block)
    : AVAudioNode(0, 1), format_(std::move(format)), block_(std::move(block)) {}

std::shared_ptr<AVAudioFormat> AVAudioSourceNode::defaultOutputFormat() const {
    return format_ ? format_ : AVAudioNode::defaultOutputFormat();
}

} // namespace avfaudio
