#pragma once

#include "platform/avfaudio/AVAudioChannelLayout.h"
#include "platform/coreaudio/AudioChannelLayout.h"

#include <memory>
#include <span>
#include <string>
#include <utility>

namespace omberlyn {

// A channel layout as the hardware interface wrote it: the only owner of a block holding an
// AudioChannelLayout with its mNumberChannelDescriptions descriptions, which it trusts (whoever reads the
// block checks that the descriptions are there).
class AudioChannelLayoutWrapper {
public:
    explicit AudioChannelLayoutWrapper(AudioChannelLayoutPtr block) noexcept : block_(std::move(block)) {}
    AudioChannelLayoutWrapper(const AudioChannelLayoutWrapper &) = delete;
    AudioChannelLayoutWrapper &operator=(const AudioChannelLayoutWrapper &) = delete;

    // As the layout's tag, bitmap or descriptions give it.
    UInt32 channelCount() const noexcept;
    AudioChannelLayoutTag tag() const noexcept { return block_->mChannelLayoutTag; }
    AudioChannelBitmap bitmap() const noexcept { return block_->mChannelBitmap; }
    UInt32 numberChannelDescriptions() const noexcept { return block_->mNumberChannelDescriptions; }
    // Valid while the wrapper lives.
    std::span<const AudioChannelDescription> channelDescriptions() const noexcept {
        return {block_->mChannelDescriptions, block_->mNumberChannelDescriptions};
    }
    // Calls the body once with the layout, valid during the call only, and answers what it answers.
    template <typename Body>
    decltype(auto) withUnsafePointer(Body &&body) const {
        return std::forward<Body>(body)(static_cast<const AudioChannelLayout *>(block_.get()));
    }

    // A new layout object with a copy of the layout; null when the memory cannot be had.
    std::shared_ptr<avfaudio::AVAudioChannelLayout> avAudioChannelLayout() const;

    // "<AudioChannelLayoutWrapper: 2 ch, Stereo>", "<AudioChannelLayoutWrapper: 2 ch, Left | Right>",
    // "<AudioChannelLayoutWrapper: 2 ch, [Left, Right]>".
    std::string debugDescription() const;

private:
    AudioChannelLayoutPtr block_;
};

} // namespace omberlyn
