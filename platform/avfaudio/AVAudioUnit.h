#pragma once

#include <functional>
#include <optional>

#include "platform/audiotoolbox/AudioUnit.h"
#include "platform/avfaudio/AVAudioNode.h"
#include "platform/avfaudio/soxr/SoxrResampler.h"
#include "platform/foundation/NSError.h"

namespace avfaudio {

// A node made from an audio component. The format converter ('aufc', 'conv', 'appl') converts rate
// and channels from its input's format to its output's; its audio unit answers
// kAudioUnitProperty_RenderQuality and kAudioUnitProperty_SampleRateConverterComplexity, which
// choose its resampler from the next cycle on.
class AVAudioUnit : public AVAudioNode {
public:
    using CompletionHandler = std::function<void(std::shared_ptr<AVAudioUnit> audioUnit, foundation::NSErrorPtr error)>;

    // Calls the handler before returning: with the unit, or with an error (kAudioUnitErr_InvalidProperty
    // when no such component exists here). Options are not used.
    static void instantiateWithComponentDescription(const AudioComponentDescription &description, UInt32 options,
                                                    const CompletionHandler &completionHandler);

    const AudioComponentDescription &audioComponentDescription() const noexcept { return description_; }
    virtual AudioUnit audioUnit() noexcept = 0;
    const char *className() const noexcept override { return "AVAudioUnit"; }

    // The resampler of a unit that converts; nothing for a unit that passes its input through.
    virtual std::optional<soxr::Recipe> resamplerRecipe() const { return std::nullopt; }

protected:
    explicit AVAudioUnit(const AudioComponentDescription &description);
    // Tells the engine that the next cycles must render differently.
    void settingsChanged();

private:
    AudioComponentDescription description_;
};

} // namespace avfaudio
