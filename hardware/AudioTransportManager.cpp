/*
 * Wraps a transport manager object. The static functions find managers through the system object.
 * The member functions read the manager's endpoint list, translate an endpoint UID and read its
 * transport type. Managers and endpoints are built with detail::construct straight from their ids,
 * so no class is read for them. The description reads the endpoint list itself and, if that read
 * throws, returns the plug-in's shorter text instead.
 */
#include "hardware/AudioTransportManager.h"

#include "hardware/AudioEndpoint.h"
#include "hardware/AudioSystem.h"

namespace halvoria {

std::vector<std::shared_ptr<AudioTransportManager>> AudioTransportManager::transportManagers() {
    return detail::constructEach<AudioTransportManager>(AudioSystem::instance()->getProperty(
        PropertyAddress(kAudioHardwarePropertyTransportManagerList), elementType<AudioObjectID>));
}

std::shared_ptr<AudioTransportManager> AudioTransportManager::makeTransportManager(std::string_view bundleID) {
    const auto id = AudioSystem::instance()->transportManagerID(bundleID);
    // An empty optional means no manager has that bundle id; it is answered as null rather than
    // thrown.
    return id ? detail::construct<AudioTransportManager>(*id) : nullptr;
}

std::vector<std::shared_ptr<AudioEndpoint>> AudioTransportManager::endpointList() const {
    return detail::constructEach<AudioEndpoint>(
        getProperty(PropertyAddress(kAudioTransportManagerPropertyEndPointList), elementType<AudioObjectID>));
}

std::shared_ptr<AudioEndpoint> AudioTransportManager::endpoint(std::string_view uid) const {
    const auto id = objectIDForString(kAudioTransportManagerPropertyTranslateUIDToEndPoint, uid);
    return id ? detail::construct<AudioEndpoint>(*id) : nullptr;
}

AudioDeviceTransportType AudioTransportManager::transportType() const {
    return getProperty<UInt32>(PropertyAddress(kAudioTransportManagerPropertyTransportType));
}

std::string AudioTransportManager::debugDescription() const {
    try {
        std::string text = descriptionHead();
        text += ", ";
        detail::appendEndpointDescriptions(
            text, getProperty(PropertyAddress(kAudioTransportManagerPropertyEndPointList), elementType<AudioObjectID>));
        // Closes the bracket that descriptionHead opens.
        text += '>';
        return text;
    } catch (const AudioHardwareError &) {
        // The failed read has written its error line.
        return AudioPlugIn::debugDescription();
    }
}

} // namespace halvoria
