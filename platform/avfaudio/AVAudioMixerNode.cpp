/*
 * Builds the engine's mixer node and ties its output volume to an AUAudioUnit. The unit's
 * parameter getter and setter call back into outputVolume and setOutputVolume. Its schedule block
 * queues timed changes on the same MixerVolume that reset clears, so the node and its unit share
 * one volume state.
 */
#include "platform/avfaudio/AVAudioMixerNode.h"

#include "platform/log/Logger.h"

#include <cmath>

namespace avfaudio {

namespace {

// A function-local static, so the logger is built once, on first use, and every mixer shares it.
const oslog::Logger &Log() {
    static const oslog::Logger log("org.lyrafon.AudioEngine", "AVAudioMixerNode");
    return log;
}

} // namespace

std::shared_ptr<AVAudioMixerNode> AVAudioMixerNode::init() {
    return std::make_shared<AVAudioMixerNode>(Passkey{});
}

AVAudioMixerNode::AVAudioMixerNode(Passkey) : AVAudioNode(1, 1) {
    // The unit lives as long as the node and is reached only through it.
    auto volume = std::make_shared<AUParameter>(
        kOutputVolumeAddress, 0, kAudioUnitScope_Output, 0, [this] { return outputVolume(); },
        [this](AUValue value) { setOutputVolume(value); });
    auto tree = std::make_shared<AUParameterTree>(std::vector<std::shared_ptr<AUParameter>>{volume});
    // Events for any other address, or with a NaN, infinite or negative value, are logged and
    // dropped. Valid ones go to the volume with their sample time and ramp length; if schedule
    // returns false, the event is logged and lost.
    AUScheduleParameterBlock schedule = [this](AUEventSampleTime time, AUAudioFrameCount ramp,
                                               AUParameterAddress address, AUValue value) {
        if (address != kOutputVolumeAddress || !std::isfinite(value) || value < 0) {
            Log().error("Ignoring parameter event for address %llu with value %g",
                        static_cast<unsigned long long>(address), static_cast<double>(value));
            return;
        }
        if (!volume_.schedule(time, ramp, value))
            Log().error("Parameter event queue full: dropping event at sample time %lld", static_cast<long long>(time));
    };
    unit_ = std::make_shared<AUAudioUnit>(std::move(tree), std::move(schedule));
}

void AVAudioMixerNode::setOutputVolume(float volume) noexcept {
    if (std::isfinite(volume) && volume >= 0)
        volume_.setVolume(volume);
}

void AVAudioMixerNode::reset() {
    volume_.dropScheduled();
}

} // namespace avfaudio
