/*
 * Keeps one process-wide table of property listener registrations and delivers change notices to
 * them. `add` appends a registration without looking for duplicates, `remove` takes out the first
 * exact match, and `removeAll` empties the table. `notify` picks, under the table's mutex, each
 * registration for the object whose address `addressesMatch` pairs with any changed address. It
 * then queues one call per registration, on the registration's queue or on the shared notification
 * queue. A queued call checks the registration's `live` flag before calling the listener, so a
 * removal made after queuing but before the call runs stops it.
 */
#include "platform/coreaudio/hal/PropertyListeners.h"

#include "platform/coreaudio/hal/Backend.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace hal::listeners {

namespace {

// Held through `shared_ptr` so that queued deliveries keep the registration alive after it has
// left the table.
struct Registration {
    AudioObjectID objectID;
    AudioObjectPropertyAddress address;
    std::shared_ptr<dispatch::DispatchQueue> queue;
    AudioObjectPropertyListenerBlock listener;
    // Cleared, under the table's mutex, when the registration is removed: a delivery already queued then
    // calls nothing.
    std::atomic<bool> live{true};
};

struct Table {
    std::mutex mutex;
    std::vector<std::shared_ptr<Registration>> registrations;
};

// Never destroyed: deliveries may run on pool threads while the process exits.
Table &table() {
    static Table &shared = *new Table;
    return shared;
}

// Where listeners registered without a queue are called.
const std::shared_ptr<dispatch::DispatchQueue> &notificationQueue() {
    // Created on first use and, like the table, never destroyed.
    static const auto &queue = *new std::shared_ptr<dispatch::DispatchQueue>(
        dispatch::DispatchQueue::create(foundation::Bundle::identifierWithSuffix("HAL.PropertyListeners")));
    return queue;
}

// Exact field-by-field equality with no wildcards; `remove` uses it, while `notify` matches
// through `addressesMatch` instead.
bool sameAddress(const AudioObjectPropertyAddress &a, const AudioObjectPropertyAddress &b) noexcept {
    return a.mSelector == b.mSelector && a.mScope == b.mScope && a.mElement == b.mElement;
}

} // namespace

OSStatus add(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
             const std::shared_ptr<dispatch::DispatchQueue> &queue, const AudioObjectPropertyListenerBlock &listener) {
    // Adding the same object, address, queue and listener twice gives two registrations: each is
    // called on a notice, and each `remove` takes out only one.
    auto registration = std::make_shared<Registration>();
    registration->objectID = objectID;
    registration->address = address;
    registration->queue = queue;
    registration->listener = listener;
    std::lock_guard lock(table().mutex);
    table().registrations.push_back(std::move(registration));
    return kAudioHardwareNoError;
}

OSStatus remove(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                const std::shared_ptr<dispatch::DispatchQueue> &queue,
                const AudioObjectPropertyListenerBlock &listener) {
    std::shared_ptr<Registration> removed;
    {
        std::lock_guard lock(table().mutex);
        auto &registrations = table().registrations;
        // The queue is compared as a `shared_ptr`, that is by pointer, so an equal but different
        // queue object does not match.
        const auto found = std::find_if(registrations.begin(), registrations.end(), [&](const auto &registration) {
            return registration->objectID == objectID && sameAddress(registration->address, address) &&
                   registration->queue == queue && registration->listener == listener;
        });
        if (found == registrations.end())
            return kAudioHardwareIllegalOperationError;
        (*found)->live.store(false, std::memory_order_release);
        // Moved out so the registration is destroyed when `removed` leaves scope, after the lock
        // is gone.
        removed = std::move(*found);
        registrations.erase(found);
    }
    // The listener (and whatever it holds) is released here, outside the table's mutex.
    return kAudioHardwareNoError;
}

void removeAll() {
    std::vector<std::shared_ptr<Registration>> removed;
    {
        std::lock_guard lock(table().mutex);
        // Swapping takes every registration out at once; they are released when `removed` goes out
        // of scope, after the mutex is unlocked.
        removed.swap(table().registrations);
        for (const auto &registration : removed)
            registration->live.store(false, std::memory_order_release);
    }
}

void notify(AudioObjectID objectID, std::span<const AudioObjectPropertyAddress> addresses) {
    struct Delivery {
        std::shared_ptr<Registration> registration;
        std::vector<AudioObjectPropertyAddress> addresses;
    };
    std::vector<Delivery> deliveries;
    {
        std::lock_guard lock(table().mutex);
        for (const auto &registration : table().registrations) {
            if (registration->objectID != objectID)
                continue;
            // For example, with changed addresses A, B and C where A and C match this
            // registration, the listener gets one call with count 2 and the list A, C.
            std::vector<AudioObjectPropertyAddress> matching;
            for (const auto &address : addresses) {
                if (addressesMatch(registration->address, address))
                    matching.push_back(address);
            }
            if (!matching.empty())
                deliveries.push_back({registration, std::move(matching)});
        }
    }
    for (auto &delivery : deliveries) {
        // Registrations made with a null queue are called on the shared notification queue.
        const auto &queue = delivery.registration->queue ? delivery.registration->queue : notificationQueue();
        // Queued after the mutex is released; the moved delivery owns a reference to the
        // registration, so it stays valid even if removed meanwhile.
        queue->async([delivery = std::move(delivery)] {
            if (!delivery.registration->live.load(std::memory_order_acquire))
                return;
            (*delivery.registration->listener)(static_cast<UInt32>(delivery.addresses.size()),
                                               delivery.addresses.data());
        });
    }
}

} // namespace hal::listeners
