#pragma once

#include "platform/foundation/NotificationCenter.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace foundation {

// What an observation hears besides each did-change announcement.
enum class NSKeyValueObservingOptions : unsigned {
    none = 0,
    // Each will-change announcement too, before the value changes.
    prior = 0x08,
};

// One announcement: the key whose value changes, and whether it is the will-change one.
struct NSKeyValueObservedChange {
    std::string_view key;
    bool isPrior = false;
};

// Keeps an observation alive; destroying it or invalidate() ends it, with the guarantees of
// ObserverToken (once it returns, the handler is not running on another thread and is not called
// again; a handler may end its own observation or start others). It may outlive the object observed.
class NSKeyValueObservation {
public:
    NSKeyValueObservation() noexcept = default;

    void invalidate() noexcept { token_.reset(); }
    explicit operator bool() const noexcept { return static_cast<bool>(token_); }

private:
    friend class NSKeyValueObserving;
    explicit NSKeyValueObservation(ObserverToken token) noexcept : token_(std::move(token)) {}

    ObserverToken token_;
};

// Makes a class key-value observable: its setters announce that a key's value will change and did
// change, and observers of that key on that object hear the announcements synchronously, on the
// announcing thread, in the order in which they started observing. The observers live in the object
// itself, so an observation can never reach another object that later takes the same address.
class NSKeyValueObserving {
public:
    using ChangeHandler = std::function<void(const NSKeyValueObservedChange &change)>;

    // Observes the key (not empty) for as long as the result lives.
    [[nodiscard]] NSKeyValueObservation observe(std::string key, NSKeyValueObservingOptions options,
                                                ChangeHandler handler) const;

    void willChangeValueForKey(std::string_view key) const;
    void didChangeValueForKey(std::string_view key) const;

    // Announces the change around `change`; the did-change announcement is made also when it throws.
    template <typename Change>
    decltype(auto) changeValueForKey(std::string_view key, Change &&change) const {
        willChangeValueForKey(key);
        const struct DidChange {
            const NSKeyValueObserving &object;
            std::string_view key;
            ~DidChange() { object.didChangeValueForKey(key); }
        } didChange{*this, key};
        return std::forward<Change>(change)();
    }

protected:
    NSKeyValueObserving();
    ~NSKeyValueObserving();
    NSKeyValueObserving(const NSKeyValueObserving &) = delete;
    NSKeyValueObserving &operator=(const NSKeyValueObserving &) = delete;

private:
    void announce(std::string_view key, bool isPrior) const;

    const std::unique_ptr<NotificationCenter> observers_;
};

} // namespace foundation
