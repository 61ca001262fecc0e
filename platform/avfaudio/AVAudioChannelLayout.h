#pragma once

#include <memory>

#include "platform/avfaudio/AVAudioTypes.h"
#include "platform/coreaudio/AudioChannelLayout.h"

namespace avfaudio {

// An immutable channel layout: a layout tag, or a whole layout record (bitmap or channel
// descriptions), copied on creation.
class AVAudioChannelLayout {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // Null for kAudioChannelLayoutTag_UseChannelDescriptions and kAudioChannelLayoutTag_UseChannelBitmap,
    // which say nothing without the record that carries the descriptions or the bitmap.
    static std::shared_ptr<AVAudioChannelLayout> layoutWithLayoutTag(AudioChannelLayoutTag layoutTag);
    // Copies AudioChannelLayoutByteSize(layout->mNumberChannelDescriptions) bytes. Null for a null
    // layout or when the memory cannot be had.
    static std::shared_ptr<AVAudioChannelLayout> layoutWithLayout(const AudioChannelLayout *layout);

    AVAudioChannelLayout(Passkey, AudioChannelLayoutPtr layout) noexcept;

    AudioChannelLayoutTag layoutTag() const noexcept { return layout_->mChannelLayoutTag; }
    const AudioChannelLayout *layout() const noexcept { return layout_.get(); }
    // The set bits of a bitmap layout, the descriptions of a descriptions layout, otherwise the count
    // that the tag carries.
    AVAudioChannelCount channelCount() const noexcept;

    // Equal layouts name the same channels in the same way: the same tag; for a bitmap layout the same
    // bitmap; for a descriptions layout the same labels in order (and for channels placed by
    // coordinates the same flags and coordinates). Layouts that merely play alike, such as a stereo
    // tag and the descriptions left and right, are not equal; the audio-format services answer that.
    bool isEqual(const AVAudioChannelLayout &other) const noexcept;
    friend bool operator==(const AVAudioChannelLayout &a, const AVAudioChannelLayout &b) noexcept {
        return a.isEqual(b);
    }

private:
    AudioChannelLayoutPtr layout_;
};

} // namespace avfaudio
