/*
 * Holds the state every graph node shares: its engine, the formats of its connected buses and its
 * render-side time slot. The engine writes the engine pointer and the formats under mutex_. The
 * format getters read them under the same lock and fall back to the node's virtual default for any
 * bus without a format.
 */
#include "platform/avfaudio/AVAudioNode.h"

#include <cstdio>

namespace avfaudio {

// Each bus starts with a null format, which stands for an unconnected bus.
AVAudioNode::AVAudioNode(AVAudioNodeBus inputs, AVAudioNodeBus outputs)
    : inputs_(inputs), outputs_(outputs), inputFormats_(inputs), outputFormats_(outputs) {}

AVAudioNode::~AVAudioNode() = default;

std::shared_ptr<AVAudioEngine> AVAudioNode::engine() const {
    std::lock_guard lock(mutex_);
    return engine_.lock();
}

// The lock is released before defaultOutputFormat runs, because an override such as
// AVAudioOutputNode's calls engine(), which takes mutex_ again, and std::mutex is not recursive.
// An unconnected input also reports the default output format.
std::shared_ptr<AVAudioFormat> AVAudioNode::inputFormatForBus(AVAudioNodeBus bus) const {
    {
        std::lock_guard lock(mutex_);
        if (bus < inputFormats_.size() && inputFormats_[bus])
            return inputFormats_[bus];
    }
    return defaultOutputFormat();
}

std::shared_ptr<AVAudioFormat> AVAudioNode::outputFormatForBus(AVAudioNodeBus bus) const {
    {
        std::lock_guard lock(mutex_);
        if (bus < outputFormats_.size() && outputFormats_[bus])
            return outputFormats_[bus];
    }
    return defaultOutputFormat();
}

std::shared_ptr<AVAudioFormat> AVAudioNode::defaultOutputFormat() const {
    return AVAudioFormat::initStandardFormatWithSampleRate(44100, 2);
}

// Reads the render slot without taking mutex_; a slot with no time yet gives a null result.
std::shared_ptr<AVAudioTime> AVAudioNode::lastRenderTime() const {
    const auto time = renderState_.time.read();
    if (!time)
        return nullptr;
    return AVAudioTime::initWithHostTime(time->hostTime, time->sampleTime, time->sampleRate);
}

void AVAudioNode::reset() {}

std::string AVAudioNode::description() const {
    char text[96];
    std::snprintf(text, sizeof text, "<%s: %p>", className(), static_cast<const void *>(this));
    return text;
}

void AVAudioNode::setEngine(const std::shared_ptr<AVAudioEngine> &engine) {
    std::lock_guard lock(mutex_);
    engine_ = engine;
}

// A bus beyond the node's count is ignored, and a null format returns the bus to the default.
void AVAudioNode::setInputFormat(AVAudioNodeBus bus, std::shared_ptr<AVAudioFormat> format) {
    std::lock_guard lock(mutex_);
    if (bus < inputFormats_.size())
        inputFormats_[bus] = std::move(format);
}

void AVAudioNode::setOutputFormat(AVAudioNodeBus bus, std::shared_ptr<AVAudioFormat> format) {
    std::lock_guard lock(mutex_);
    if (bus < outputFormats_.size())
        outputFormats_[bus] = std::move(format);
}

} // namespace avfaudio
