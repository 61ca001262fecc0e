/*
 * Gives a wrapped channel layout its channel count, a layout object copied from it, and a debug
 * text that names it by bitmap bits, by tag, or by listing each channel description.
 */
#include "hardware/descriptions/AudioChannelLayoutWrapper.h"

#include "hardware/descriptions/ChannelLayoutDescriptions.h"

namespace omberlyn {

UInt32 AudioChannelLayoutWrapper::channelCount() const noexcept {
    return omberlyn::channelCount(*block_);
}

std::shared_ptr<avfaudio::AVAudioChannelLayout> AudioChannelLayoutWrapper::avAudioChannelLayout() const {
    return avfaudio::AVAudioChannelLayout::layoutWithLayout(block_.get());
}

std::string AudioChannelLayoutWrapper::debugDescription() const {
    std::string text = "<AudioChannelLayoutWrapper: " + std::to_string(channelCount()) + " ch, ";
    // The bitmap case is checked first and any other tag is then named, so only a layout that uses
    // channel descriptions reaches the list.
    if (usesChannelBitmap(*block_))
        return text + bitmapDescription(bitmap()) + ">";
    if (!usesChannelDescriptions(*block_))
        return text + channelLayoutTagName(tag()) + ">";
    text += "[";
    const char *separator = "";
    for (const AudioChannelDescription &description : channelDescriptions()) {
        text += separator + channelDescription(description);
        separator = ", ";
    }
    return text + "]>";
}

} // namespace omberlyn
