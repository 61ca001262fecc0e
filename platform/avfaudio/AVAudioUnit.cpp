/*
 * Builds audio-unit nodes from a component description. Only the converter triple yields a unit: a
 * FormatConverterUnit, which is both the node and, through its private base, the audio unit it
 * hands out. Its render quality and converter complexity sit in two atomics. setProperty checks
 * the address, the size and the value, swaps the slot, and tells the engine only on a real change.
 * resamplerRecipe reads both slots to pick the resampler recipe.
 */
#include "platform/avfaudio/AVAudioUnit.h"

#include "platform/avfaudio/AVAudioEngine.h"

#include <atomic>
#include <cstring>

namespace avfaudio {

namespace {

// True only for the five named quality levels; any other number is rejected by setProperty, even
// one that falls between them.
bool IsRenderQuality(UInt32 quality) {
    return quality == kRenderQuality_Min || quality == kRenderQuality_Low || quality == kRenderQuality_Medium ||
           quality == kRenderQuality_High || quality == kRenderQuality_Max;
}

// Accepts exactly the four complexity constants listed, and nothing else.
bool IsComplexity(UInt32 complexity) {
    return complexity == kAudioUnitSampleRateConverterComplexity_Linear ||
           complexity == kAudioUnitSampleRateConverterComplexity_Normal ||
           complexity == kAudioUnitSampleRateConverterComplexity_Mastering ||
           complexity == kAudioUnitSampleRateConverterComplexity_MinimumPhase;
}

// The format converter unit.
class FormatConverterUnit final : public AVAudioUnit, private OpaqueAudioComponentInstance {
public:
    explicit FormatConverterUnit(const AudioComponentDescription &description) : AVAudioUnit(description) {}

    AudioUnit audioUnit() noexcept override { return this; }

    // Complexity takes precedence over quality. Linear and Mastering fix the recipe whatever the
    // quality is; only Normal and MinimumPhase let quality choose it. With the defaults (High,
    // Normal) the result is {SOXR_HQ, 0}; Medium with MinimumPhase gives {SOXR_MQ,
    // SOXR_MINIMUM_PHASE}.
    std::optional<soxr::Recipe> resamplerRecipe() const override {
        const UInt32 quality = quality_.load(std::memory_order_acquire);
        const UInt32 complexity = complexity_.load(std::memory_order_acquire);
        if (complexity == kAudioUnitSampleRateConverterComplexity_Linear)
            return soxr::Recipe{SOXR_QQ, 0};
        if (complexity == kAudioUnitSampleRateConverterComplexity_Mastering)
            return soxr::Recipe{SOXR_VHQ, 0};
        unsigned long recipe = SOXR_HQ;
        switch (quality) {
        case kRenderQuality_Min:
        case kRenderQuality_Low: recipe = SOXR_LQ; break;
        case kRenderQuality_Medium: recipe = SOXR_MQ; break;
        case kRenderQuality_High: recipe = SOXR_HQ; break;
        // Max lands here and gets the very-high recipe.
        default: recipe = SOXR_VHQ; break;
        }
        const bool minimumPhase = complexity == kAudioUnitSampleRateConverterComplexity_MinimumPhase;
        return soxr::Recipe{recipe, minimumPhase ? static_cast<unsigned long>(SOXR_MINIMUM_PHASE) : 0ul};
    }

private:
    // The checks run in this order, so a wrong property reports InvalidProperty even when the
    // scope and element are also wrong. Only global scope, element 0 is served.
    static OSStatus checkAddress(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) {
        if (id != kAudioUnitProperty_RenderQuality && id != kAudioUnitProperty_SampleRateConverterComplexity)
            return kAudioUnitErr_InvalidProperty;
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        if (element != 0)
            return kAudioUnitErr_InvalidElement;
        return noErr;
    }

    // Any id other than RenderQuality selects complexity_, so callers must pass checkAddress
    // first.
    std::atomic<UInt32> &slot(AudioUnitPropertyID id) {
        return id == kAudioUnitProperty_RenderQuality ? quality_ : complexity_;
    }

    OSStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void *data,
                         UInt32 *dataSize) override {
        if (const OSStatus status = checkAddress(id, scope, element); status != noErr)
            return status;
        // A larger buffer is accepted: exactly four bytes are written and dataSize is set to four.
        if (*dataSize < sizeof(UInt32))
            return kAudioUnitErr_InvalidPropertyValue;
        const UInt32 value = slot(id).load(std::memory_order_acquire);
        std::memcpy(data, &value, sizeof value);
        *dataSize = sizeof value;
        return noErr;
    }

    OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void *data,
                         UInt32 dataSize) override {
        if (const OSStatus status = checkAddress(id, scope, element); status != noErr)
            return status;
        UInt32 value;
        // Unlike getProperty, the size here must match exactly.
        if (dataSize != sizeof value)
            return kAudioUnitErr_InvalidPropertyValue;
        std::memcpy(&value, data, sizeof value);
        if (id == kAudioUnitProperty_RenderQuality ? !IsRenderQuality(value) : !IsComplexity(value))
            return kAudioUnitErr_InvalidPropertyValue;
        // exchange returns the previous value, so setting the value already held succeeds without
        // notifying the engine. acq_rel pairs with the acquire loads in resamplerRecipe and
        // getProperty.
        if (slot(id).exchange(value, std::memory_order_acq_rel) != value)
            settingsChanged();
        return noErr;
    }

    std::atomic<UInt32> quality_{kRenderQuality_High};
    std::atomic<UInt32> complexity_{kAudioUnitSampleRateConverterComplexity_Normal};
};

} // namespace

AVAudioUnit::AVAudioUnit(const AudioComponentDescription &description) : AVAudioNode(1, 1), description_(description) {}

void AVAudioUnit::settingsChanged() {
    // A unit not attached to an engine has no one to tell; the change is then only stored.
    if (const auto engine = this->engine())
        engine->nodeSettingsChanged();
}

void AVAudioUnit::instantiateWithComponentDescription(const AudioComponentDescription &description, UInt32,
                                                      const CompletionHandler &completionHandler) {
    // Only these three fields are compared; flags and masks are ignored but kept in the stored
    // description. The handler runs before this function returns.
    if (description.componentType == kAudioUnitType_FormatConverter &&
        description.componentSubType == kAudioUnitSubType_AUConverter &&
        description.componentManufacturer == kAudioUnitManufacturer_Apple) {
        completionHandler(std::make_shared<FormatConverterUnit>(description), nullptr);
        return;
    }
    // Any other component ends here with a null unit, including other subtypes of the converter
    // type.
    completionHandler(nullptr,
                      foundation::NSError::make(foundation::NSOSStatusErrorDomain, kAudioUnitErr_InvalidProperty));
}

} // namespace avfaudio
