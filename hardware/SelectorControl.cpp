/*
 * Implements selector controls. make reads an object's class and builds the matching subclass,
 * falling back to a plain SelectorControl for unknown classes. The accessors read and write the
 * current and available item lists as UInt32 arrays. Item names and kinds come from separate
 * property reads that pass the item id as qualifier, whether asked through the control or through
 * a standalone Item value. Debug descriptions quote each current item as a four-char code.
 */
#include "hardware/SelectorControl.h"

#include "hardware/AudioDeviceItem.h"
#include "hardware/ClassReading.h"
#include "hardware/ClockSourceControl.h"
#include "hardware/DataDestinationControl.h"
#include "hardware/DataSourceControl.h"
#include "hardware/HighPassFilterControl.h"
#include "hardware/LineLevelControl.h"
#include "platform/corefoundation/CFBridging.h"

namespace halvoria {

std::shared_ptr<SelectorControl> SelectorControl::make(AudioObjectID objectID) {
    // Ids 0 and 1, the unknown object and the system object, are not controls, so the assertion
    // rejects them before any class read.
    NSParameterAssert(objectID > kAudioObjectSystemObject);
    const AudioClassID classID = detail::readClass(objectID);
    // Each known class id maps to its subclass; e.g. a class of kAudioDataSourceControlClassID
    // gives a DataSourceControl.
    switch (classID) {
    case kAudioClockSourceControlClassID: return detail::construct<ClockSourceControl>(objectID);
    case kAudioDataDestinationControlClassID: return detail::construct<DataDestinationControl>(objectID);
    case kAudioDataSourceControlClassID: return detail::construct<DataSourceControl>(objectID);
    case kAudioHighPassFilterControlClassID: return detail::construct<HighPassFilterControl>(objectID);
    case kAudioLineLevelControlClassID: return detail::construct<LineLevelControl>(objectID);
    case kAudioSelectorControlClassID: return detail::construct<SelectorControl>(objectID);
    default:
        // An unknown class is logged and still gets a plain SelectorControl, so its generic
        // selector properties stay readable.
        detail::logUnknownClass("Unknown selector control class '%{public}@' for audio object 0x%{public}@", classID,
                                objectID);
        return detail::construct<SelectorControl>(objectID);
    }
}

std::vector<UInt32> SelectorControl::currentItem() const {
    // The reply is read as a UInt32 array, so a selector with several current items returns all of
    // them.
    return getProperty(PropertyAddress(kAudioSelectorControlPropertyCurrentItem), elementType<UInt32>);
}

void SelectorControl::setCurrentItem(std::span<const UInt32> items) const {
    // Goes through the free setter with the span, so the byte size written is the item count times
    // four.
    setPropertyData(objectID(), PropertyAddress(kAudioSelectorControlPropertyCurrentItem), items);
}

std::vector<UInt32> SelectorControl::availableItems() const {
    return getProperty(PropertyAddress(kAudioSelectorControlPropertyAvailableItems), elementType<UInt32>);
}

std::string SelectorControl::nameOfItem(UInt32 item) const {
    // A temporary Item performs the read, so the control and Item share one code path for names
    // and kinds.
    return Item{objectID(), item}.name();
}

UInt32 SelectorControl::kindOfItem(UInt32 item) const {
    return Item{objectID(), item}.kind();
}

std::string SelectorControl::debugDescription() const {
    return describeWithValue([this] {
        std::string items = "[";
        // The size check puts a separator before every item but the first, since the text starts
        // as just "[".
        for (UInt32 item : currentItem()) {
            if (items.size() > 1)
                items += ", ";
            items += "'" + fourCC(item) + "'";
        }
        return items + "]";
    });
}

std::string SelectorControl::Item::name() const {
    // The item id is passed by address as a 4-byte qualifier, and get() hands the reply's
    // CFStringRef to the conversion.
    return corefoundation::toString(
        AudioObject::getPropertyData<CFStringRef>(controlID, PropertyAddress(kAudioSelectorControlPropertyItemName),
                                                  PropertyQualifier(&id))
            .get());
}

UInt32 SelectorControl::Item::kind() const {
    return AudioObject::getPropertyData<UInt32>(controlID, PropertyAddress(kAudioSelectorControlPropertyItemKind),
                                                PropertyQualifier(&id));
}

std::string SelectorControl::Item::debugDescription() const {
    // describeItem receives the name as a callback; the "<Item: 'ispk'>" form is what results when
    // that read fails.
    return detail::describeItem("<Item: '", fourCC(id) + "'", [this] { return name(); });
}

} // namespace halvoria

std::size_t
std::hash<halvoria::SelectorControl::Item>::operator()(const halvoria::SelectorControl::Item &item) const noexcept {
    // Mixes both fields that operator== compares, so equal items hash alike.
    return halvoria::detail::combineHash(std::hash<UInt32>()(item.controlID), std::hash<UInt32>()(item.id));
}
