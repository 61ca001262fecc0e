/*
 * Names and describes the selectable items of a device by asking the device to translate an item
 * id. itemName and itemKind pass the id as the translation input of one property read, and
 * describeItem builds the debug text, dropping only the name when its read fails. The template's
 * debugDescription is defined here for the four item kinds, and the play-through destination takes
 * the same path in its fixed scope.
 */
#include "hardware/AudioDeviceItem.h"

#include "hardware/AudioHardwareError.h"
#include "hardware/AudioObject.h"
#include "platform/corefoundation/CFBridging.h"

namespace halvoria {

namespace detail {

std::string itemName(AudioObjectID deviceID, AudioObjectPropertySelector selector, PropertyScope scope, UInt32 id) {
    const PropertyAddress property(PropertySelector(selector), scope);
    // The reference from the read stays alive until toString has built the std::string.
    return corefoundation::toString(
        AudioObject::getPropertyData(deviceID, property, translatingValue(id), toType<CFStringRef>).get());
}

UInt32 itemKind(AudioObjectID deviceID, AudioObjectPropertySelector selector, PropertyScope scope, UInt32 id) {
    const PropertyAddress property(PropertySelector(selector), scope);
    return AudioObject::getPropertyData(deviceID, property, translatingValue(id), toType<UInt32>);
}

std::string describeItem(const char *prefix, const std::string &middle, const std::function<std::string()> &name) {
    std::string text = prefix + middle;
    try {
        // Only AudioHardwareError is caught; any other exception, such as bad_alloc, leaves the
        // function.
        text += " \"" + name() + "\"";
    } catch (const AudioHardwareError &) {
        // The failed read has written its error line; the item is described without its name.
    }
    return text + ">";
}

} // namespace detail

template <typename Kind>
std::string AudioDeviceItem<Kind>::debugDescription() const {
    return detail::describeItem(Kind::prefix, scope.description() + ", '" + fourCC(id) + "')",
                                [this] { return name(); });
}

// These match the header's extern declarations, so these four kinds are instantiated here and
// nowhere else.
template struct AudioDeviceItem<detail::DataSourceKind>;
template struct AudioDeviceItem<detail::ClockSourceKind>;
template struct AudioDeviceItem<detail::ChannelNominalLineLevelKind>;
template struct AudioDeviceItem<detail::HighPassFilterSettingKind>;

std::string AudioDevicePlayThroughDestination::name() const {
    return detail::itemName(deviceID, kAudioDevicePropertyPlayThruDestinationNameForIDCFString,
                            PropertyScope::playThrough, id);
}

std::string AudioDevicePlayThroughDestination::debugDescription() const {
    return detail::describeItem("<PlayThroughDestination: '", fourCC(id) + "'", [this] { return name(); });
}

} // namespace halvoria
