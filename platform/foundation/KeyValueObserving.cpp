/*
 * Implements key-value observing on a notification centre owned by each object. observe registers
 * a wrapped handler under the key's name on that centre, and willChangeValueForKey and
 * didChangeValueForKey both post to it, putting in the user info a flag that tells a will-change
 * announcement from a did-change one. The wrapper drops will-change posts unless the observation
 * asked for the prior option.
 */
#include "platform/foundation/KeyValueObserving.h"

#include "platform/foundation/Assertion.h"

namespace foundation {

namespace {

// The user-info key whose Boolean tells whether a posted change is the will-change announcement.
constexpr const char *NSKeyValueChangeNotificationIsPriorKey = "NSKeyValueChangeNotificationIsPriorKey";

} // namespace

NSKeyValueObserving::NSKeyValueObserving() : observers_(std::make_unique<NotificationCenter>()) {}

NSKeyValueObserving::~NSKeyValueObserving() = default;

NSKeyValueObservation NSKeyValueObserving::observe(std::string key, NSKeyValueObservingOptions options,
                                                   ChangeHandler handler) const {
    // The centre takes an empty name for every name.
    NSParameterAssert(!key.empty());
    NSParameterAssert(handler);
    // Tests the prior bit of the options, so any other bits in the value are ignored.
    const bool prior = (static_cast<unsigned>(options) & static_cast<unsigned>(NSKeyValueObservingOptions::prior)) != 0;
    return NSKeyValueObservation(observers_->addObserver(
        std::move(key), nullptr, [prior, handler = std::move(handler)](const Notification &notification) {
            // A flag that is not a Boolean counts as a did-change announcement.
            const bool isPrior =
                notification.userInfo->at(NSKeyValueChangeNotificationIsPriorKey).asBool().value_or(false);
            if (isPrior && !prior) {
                return;
            }
            handler(NSKeyValueObservedChange{notification.name, isPrior});
        }));
}

void NSKeyValueObserving::willChangeValueForKey(std::string_view key) const {
    announce(key, true);
}

void NSKeyValueObserving::didChangeValueForKey(std::string_view key) const {
    announce(key, false);
}

void NSKeyValueObserving::announce(std::string_view key, bool isPrior) const {
    // The centre belongs to this object, so only observers registered through this object's
    // observe hear the post.
    observers_->post(std::string(key), this, Dictionary{{NSKeyValueChangeNotificationIsPriorKey, Value(isPrior)}});
}

} // namespace foundation
