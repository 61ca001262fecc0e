#pragma once

#include "hardware/AudioControl.h"

#include <span>

namespace halvoria {

// A selector: a control that picks items from a list (class 'slct'). Items are 32-bit ids, four-char
// codes by the interface's convention; the current items are a list too.
class SelectorControl : public AudioControl, public GlobalSelectors<SelectorControl> {
public:
    // One item of one selector control: a plain value naming the control by id, which asks the control
    // afresh for the item's name and kind.
    struct Item {
        AudioObjectID controlID = kAudioObjectUnknown;
        UInt32 id = 0;

        std::string name() const;
        UInt32 kind() const;
        // "<Item: 'ispk' \"Internal Speakers\">", or "<Item: 'ispk'>" when the name cannot be read.
        std::string debugDescription() const;

        friend bool operator==(const Item &, const Item &) = default;
    };

    struct Selector : AudioControl::Selector {
        using S = AudioObjectSelector<SelectorControl>;
        static constexpr S currentItem{kAudioSelectorControlPropertyCurrentItem};
        static constexpr S availableItems{kAudioSelectorControlPropertyAvailableItems};
        static constexpr S itemName{kAudioSelectorControlPropertyItemName};
        static constexpr S itemKind{kAudioSelectorControlPropertyItemKind};
    };

    using AudioControl::AudioControl;
    using AudioControl::hasSelector;
    using AudioControl::isSelectorSettable;
    using AudioControl::whenSelectorChanges;
    using GlobalSelectors<SelectorControl>::hasSelector;
    using GlobalSelectors<SelectorControl>::isSelectorSettable;
    using GlobalSelectors<SelectorControl>::whenSelectorChanges;

    // The kind's class its class says; a class the kind does not know is logged at debug level and gives a
    // plain SelectorControl. Fails when the class cannot be read. The id must be 2 or more.
    static std::shared_ptr<SelectorControl> make(AudioObjectID objectID);

    std::vector<UInt32> currentItem() const;
    // Writes the ids as given, 4 bytes each (none for an empty list).
    void setCurrentItem(std::span<const UInt32> items) const;
    std::vector<UInt32> availableItems() const;
    // The item's name and kind, asked with the id as qualifier.
    std::string nameOfItem(UInt32 item) const;
    UInt32 kindOfItem(UInt32 item) const;

    // "<DataSourceControl: 0x7, (output, main), ['ispk', 'hdpn']>" with the current items; the control's
    // plain description when a read fails.
    std::string debugDescription() const override;
};

} // namespace halvoria

template <>
struct std::hash<halvoria::SelectorControl::Item> {
    std::size_t operator()(const halvoria::SelectorControl::Item &item) const noexcept;
};
