#pragma once

#include "platform/coreaudio/AudioHardware.h"

#include <memory>
#include <span>

// The interface's table of listener registrations, shared by every backend.
namespace hal::listeners {

OSStatus add(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
             const std::shared_ptr<dispatch::DispatchQueue> &queue, const AudioObjectPropertyListenerBlock &listener);
// Removes one registration of exactly that object, address, queue and listener.
OSStatus remove(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                const std::shared_ptr<dispatch::DispatchQueue> &queue,
                const AudioObjectPropertyListenerBlock &listener);
void removeAll();
void notify(AudioObjectID objectID, std::span<const AudioObjectPropertyAddress> addresses);

} // namespace hal::listeners
