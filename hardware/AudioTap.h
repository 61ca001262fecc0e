#pragma once

#include "hardware/AudioObject.h"
#include "hardware/GlobalSelectors.h"
#include "platform/coreaudio/AudioStreamBasicDescription.h"

#include <string_view>

namespace halvoria {

// A tap that captures the audio of chosen processes as its description says (class 'tcls'), which this
// process can create and destroy. The object is a handle only: releasing it leaves the tap. Every property
// lives at (global, main).
class AudioTap : public AudioObject, public GlobalSelectors<AudioTap> {
public:
    struct Selector : AudioObject::Selector {
        using S = AudioObjectSelector<AudioTap>;
        static constexpr S uid{kAudioTapPropertyUID};
        static constexpr S description{kAudioTapPropertyDescription};
        static constexpr S format{kAudioTapPropertyFormat};
    };

    using AudioObject::AudioObject;
    using GlobalSelectors::hasSelector;
    using GlobalSelectors::isSelectorSettable;
    using GlobalSelectors::whenSelectorChanges;

    // The system's taps in its order, made without reading their class (the id 0 names none).
    static std::vector<std::shared_ptr<AudioTap>> taps();
    // The tap with the UID, or null when there is none (which is no failure).
    static std::shared_ptr<AudioTap> makeTap(std::string_view uid);
    // A new tap of the description. A failure (also a creation that answers no tap) is logged with the
    // description's text and thrown with the status alone.
    static std::shared_ptr<AudioTap> create(const CATapDescription *description);
    // Destroys the tap. A failure is logged and thrown with the status alone and leaves the object's
    // listeners registered; after a success they are all removed.
    static void destroy(AudioTap &tap);

    std::string uid() const;
    // The description the interface holds now, owned by the caller.
    corefoundation::CFReference<const CATapDescription *> description() const;
    void setDescription(const CATapDescription *description) const;
    AudioStreamBasicDescription format() const;

    // "<AudioTap: 0x30 UID>"; the object's plain description when the UID cannot be read.
    std::string debugDescription() const override;
};

} // namespace halvoria
