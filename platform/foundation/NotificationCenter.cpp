#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace foundation {

struct ObserverToken::Observer {
    std::string name;
    const void *object;
    NotificationCenter::Block block;

    // Calls in progress, by thread, so that removal can wait for the other threads' calls.
    std::mutex mutex;
    std::condition_variable idle;
    std::vector<std::thread::id> callers;
    bool removed = false;

    bool observes(const Notification &notification) const {
        return (name.empty() || name == notification.name) && (object == nullptr || object == notification.object);
    }

    void deliver(const Notification &notification) {
        {
            std::lock_guard lock(mutex);
            if (removed)
                return;
            callers.push_back(std::this_thread::get_id());
        }
        struct Leave {
            Observer &observer;
            ~Leave() {
                std::lock_guard lock(observer.mutex);
                observer.callers.erase(
                    std::find(observer.callers.begin(), observer.callers.end(), std::this_thread::get_id()));
                observer.idle.notify_all();
            }
        } leave{*this};
        block(notification);
    }

    // Stops further calls and waits for those of other threads; the current thread's own calls
    // (a block removing itself) cannot be waited for and finish after this returns.
    void remove() {
        std::unique_lock lock(mutex);
        removed = true;
        auto self = std::this_thread::get_id();
        idle.wait(lock,
                  [&] { return std::all_of(callers.begin(), callers.end(), [&](auto id) { return id == self; }); });
    }
};

struct ObserverToken::Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers;
};

ObserverToken &ObserverToken::operator=(ObserverToken &&other) noexcept {
    if (this != &other) {
        reset();
        registry_ = std::move(other.registry_);
        observer_ = std::move(other.observer_);
    }
    return *this;
}

void ObserverToken::reset() noexcept {
    if (!observer_)
        return;
    if (auto registry = registry_.lock()) {
        std::lock_guard lock(registry->mutex);
        std::erase(registry->observers, observer_);
    }
    observer_->remove();
    // The block may own objects whose destruction must not happen inside the registry's lock, and
    // a post in flight may still hold the observer: its block stays until the last holder drops it.
    observer_.reset();
    registry_.reset();
}

NotificationCenter::NotificationCenter() : registry_(std::make_shared<ObserverToken::Registry>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter &NotificationCenter::defaultCenter() {
    static auto *center = new NotificationCenter;
    return *center;
}

ObserverToken NotificationCenter::addObserver(std::string name, const void *object, Block block) {
    auto observer = std::make_shared<ObserverToken::Observer>();
    observer->name = std::move(name);
    observer->object = object;
    observer->block = std::move(block);
    {
        std::lock_guard lock(registry_->mutex);
        registry_->observers.push_back(observer);
    }
    return ObserverToken(registry_, std::move(observer));
}

void NotificationCenter::post(const Notification &notification) {
    std::vector<std::shared_ptr<ObserverToken::Observer>> matching;
    {
        std::lock_guard lock(registry_->mutex);
        for (const auto &observer : registry_->observers)
            if (observer->observes(notification))
                matching.push_back(observer);
    }
    for (const auto &observer : matching)
        observer->deliver(notification);
}

void NotificationCenter::post(std::string name, const void *object, std::optional<Dictionary> userInfo) {
    post(Notification{std::move(name), object, std::move(userInfo)});
}

} // namespace foundation
