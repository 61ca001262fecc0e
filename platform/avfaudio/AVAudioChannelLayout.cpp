/*
 * Builds immutable channel layouts from a tag or from a copied layout record, counts channels by
 * the kind of layout, and compares layouts field by field according to that kind; only the
 * factories can construct one, through the passkey.
 */
#include "platform/avfaudio/AVAudioChannelLayout.h"

#include <bit>

namespace avfaudio {

std::shared_ptr<AVAudioChannelLayout> AVAudioChannelLayout::layoutWithLayoutTag(AudioChannelLayoutTag layoutTag) {
    if (layoutTag == kAudioChannelLayoutTag_UseChannelDescriptions ||
        layoutTag == kAudioChannelLayoutTag_UseChannelBitmap)
        return nullptr;
    // No channel descriptions are needed, since the tag alone carries the layout.
    auto layout = AudioChannelLayoutAllocate(0);
    if (!layout)
        return nullptr;
    layout->mChannelLayoutTag = layoutTag;
    return std::make_shared<AVAudioChannelLayout>(Passkey{}, std::move(layout));
}

std::shared_ptr<AVAudioChannelLayout> AVAudioChannelLayout::layoutWithLayout(const AudioChannelLayout *layout) {
    auto copy = AudioChannelLayoutCopy(layout);
    if (!copy)
        return nullptr;
    return std::make_shared<AVAudioChannelLayout>(Passkey{}, std::move(copy));
}

AVAudioChannelLayout::AVAudioChannelLayout(Passkey, AudioChannelLayoutPtr layout) noexcept
    : layout_(std::move(layout)) {}

AVAudioChannelCount AVAudioChannelLayout::channelCount() const noexcept {
    switch (layout_->mChannelLayoutTag) {
    case kAudioChannelLayoutTag_UseChannelBitmap:
        // Each set bit is one channel; a bitmap of 0b111 gives 3.
        return static_cast<AVAudioChannelCount>(std::popcount(layout_->mChannelBitmap));
    case kAudioChannelLayoutTag_UseChannelDescriptions: return layout_->mNumberChannelDescriptions;
    // A predefined tag holds its channel count in its low 16 bits.
    default: return AudioChannelLayoutTag_GetNumberOfChannels(layout_->mChannelLayoutTag);
    }
}

namespace {

bool DescriptionsAreEqual(const AudioChannelDescription &a, const AudioChannelDescription &b) noexcept {
    if (a.mChannelLabel != b.mChannelLabel)
        return false;
    // A label other than UseCoordinates fully names the channel, so flags and coordinates are not
    // compared.
    if (a.mChannelLabel != kAudioChannelLabel_UseCoordinates)
        return true;
    // Coordinates compare exactly as floats, so any tiny difference makes the descriptions
    // unequal.
    return a.mChannelFlags == b.mChannelFlags && a.mCoordinates[0] == b.mCoordinates[0] &&
           a.mCoordinates[1] == b.mCoordinates[1] && a.mCoordinates[2] == b.mCoordinates[2];
}

} // namespace

bool AVAudioChannelLayout::isEqual(const AVAudioChannelLayout &other) const noexcept {
    const AudioChannelLayout &a = *layout_;
    const AudioChannelLayout &b = *other.layout_;
    if (a.mChannelLayoutTag != b.mChannelLayoutTag)
        return false;
    // The tags are equal here; a bitmap layout is decided by its bitmap alone.
    if (a.mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelBitmap)
        return a.mChannelBitmap == b.mChannelBitmap;
    // Any other predefined tag fully defines the layout, so equal tags suffice.
    if (a.mChannelLayoutTag != kAudioChannelLayoutTag_UseChannelDescriptions)
        return true;
    // Counts are checked first so the loop indexes neither record past its descriptions.
    if (a.mNumberChannelDescriptions != b.mNumberChannelDescriptions)
        return false;
    for (UInt32 i = 0; i < a.mNumberChannelDescriptions; ++i) {
        if (!DescriptionsAreEqual(a.mChannelDescriptions[i], b.mChannelDescriptions[i]))
            return false;
    }
    return true;
}

} // namespace avfaudio
