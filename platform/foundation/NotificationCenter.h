#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace foundation {

struct Notification {
    std::string name;
    // The sender's identity (its address), or null. Valid only while the notification is delivered.
    const void *object = nullptr;
    std::optional<Dictionary> userInfo;

    // The sender as the type the observer knows it to be (from the notification's name).
    template <typename T>
    T *objectAs() const noexcept {
        return static_cast<T *>(const_cast<void *>(object));
    }
};

class NotificationCenter;

// Keeps an observation alive; destroying or resetting it removes the observer. Once reset()
// returns, the observer's block is not running on any other thread and will not be called again
// (a block may reset its own token; it then returns normally from the running call).
class ObserverToken {
public:
    ObserverToken() noexcept = default;
    ObserverToken(ObserverToken &&other) noexcept = default;
    ObserverToken &operator=(ObserverToken &&other) noexcept;
    ObserverToken(const ObserverToken &) = delete;
    ObserverToken &operator=(const ObserverToken &) = delete;
    ~ObserverToken() { reset(); }

    void reset() noexcept;
    explicit operator bool() const noexcept { return static_cast<bool>(observer_); }

private:
    friend class NotificationCenter;
    struct Observer;
    struct Registry;
    ObserverToken(std::weak_ptr<Registry> registry, std::shared_ptr<Observer> observer) noexcept
        : registry_(std::move(registry)), observer_(std::move(observer)) {}

    std::weak_ptr<Registry> registry_;
    std::shared_ptr<Observer> observer_;
};

// Delivers notifications synchronously, on the posting thread, to the blocks observing them, in the
// order in which they were added. Posting may happen on any thread and may nest (a block may post);
// no lock is held while a block runs, so blocks may also add and remove observers.
class NotificationCenter {
public:
    using Block = std::function<void(const Notification &)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // The process-wide centre; it is never destroyed.
    static NotificationCenter &defaultCenter();

    // Observes notifications of the name (every name when it is empty) sent by the object (by any
    // sender when it is null). The observation lasts as long as the returned token.
    [[nodiscard]] ObserverToken addObserver(std::string name, const void *object, Block block);

    void post(const Notification &notification);
    void post(std::string name, const void *object = nullptr, std::optional<Dictionary> userInfo = std::nullopt);

private:
    std::shared_ptr<ObserverToken::Registry> registry_;
};

} // namespace foundation
