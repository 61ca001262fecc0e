#pragma once

#include "library/LXUnfairLock.h"

#include "platform/dispatch/DispatchSource.h"
#include "platform/dispatch/DispatchSourceMemoryPressure.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

// The thread-safe cache that every cache of the application is made of: values by key, emptied on every
// memory-pressure event. Each operation takes and releases the lock itself, for the map operation only.
// Held by std::shared_ptr (create()); the memory-pressure handler does not keep its cache alive.
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class LXCache : public std::enable_shared_from_this<LXCache<Key, Value, Hash>> {
    struct Token {
        explicit Token() = default;
    };

public:
    static std::shared_ptr<LXCache> create() {
        auto cache = std::make_shared<LXCache>(Token());
        cache->memoryPressureSource_->setEventHandler([weakCache = cache->weak_from_this()] {
            if (const std::shared_ptr<LXCache> cache = weakCache.lock()) {
                cache->removeAll();
            }
        });
        cache->memoryPressureSource_->resume();
        return cache;
    }

    explicit LXCache(Token)
        : memoryPressureSource_(
              dispatch::DispatchSource::makeMemoryPressureSource(dispatch::DispatchSource::MemoryPressureEvent::all)) {}

    ~LXCache() { memoryPressureSource_->cancel(); }

    LXCache(const LXCache &) = delete;
    LXCache &operator=(const LXCache &) = delete;

    // A copy of the value stored for the key, or nothing.
    std::optional<Value> value(const Key &key) const {
        std::lock_guard guard(lock_);
        const auto found = storage_.find(key);
        return found != storage_.end() ? std::optional<Value>(found->second) : std::nullopt;
    }

    // Stores the value for the key, replacing an earlier one; nothing removes the key.
    void setValue(std::optional<Value> value, const Key &key) {
        std::lock_guard guard(lock_);
        if (value) {
            storage_.insert_or_assign(key, std::move(*value));
        } else {
            storage_.erase(key);
        }
    }

    // Removes every key of the collection; keys not present are ignored.
    template <typename Keys>
    void removeValues(const Keys &keys) {
        std::lock_guard guard(lock_);
        for (const Key &key : keys) {
            storage_.erase(key);
        }
    }

    // The values go after the lock is released.
    void removeAll() {
        std::unordered_map<Key, Value, Hash> removed;
        std::lock_guard guard(lock_);
        storage_.swap(removed);
    }

private:
    std::unordered_map<Key, Value, Hash> storage_;
    std::shared_ptr<dispatch::DispatchSourceMemoryPressure> memoryPressureSource_;
    mutable LXUnfairLock lock_;
};
