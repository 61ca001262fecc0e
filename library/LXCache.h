#pragma once

#include "library/LXUnfairLock.h"

#include "platform/dispatch/DispatchSource.h"
#include "platform/dispatch/DispatchSourceMemoryPressure.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

// Moved on by every removal from an LXCache; see there.
using LXCacheGeneration = std::uint64_t;

// The thread-safe cache that every cache of the application is made of: values by key, emptied on every
// memory-pressure event. Each operation takes and releases the lock itself, for the map operation only.
// Held by std::shared_ptr (create()); the memory-pressure handler does not keep its cache alive.
//
// A value is read on one thread (a library's queue) while the rows it came from may change and be
// invalidated on another (the collection's notification queue): an invalidation that runs between the read
// and the store finds nothing to drop, and the store would then keep the old value until the row changes
// again. So every removal moves the cache's generation on; a reader takes generation() before it reads and
// stores with it, and a store whose read may have missed an invalidation is dropped (the next look-up
// misses and reads again).
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class LXCache : public std::enable_shared_from_this<LXCache<Key, Value, Hash>> {
    struct Token {
        explicit Token() = default;
    };

public:
    using Generation = LXCacheGeneration;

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
        storeLocked(std::move(value), key);
    }

    // The current generation, to take before reading a value that will be stored with it.
    Generation generation() const {
        std::lock_guard guard(lock_);
        return generation_;
    }

    // Stores as setValue() does, unless a removal has run since the reader took the generation: the value
    // may then predate the change that the removal announced. Answers whether it stored.
    bool setValue(std::optional<Value> value, const Key &key, Generation readGeneration) {
        std::lock_guard guard(lock_);
        if (readGeneration != generation_) {
            return false;
        }
        storeLocked(std::move(value), key);
        return true;
    }

    // Removes every key of the collection; keys not present are ignored (a read in flight may be about to
    // store one of them).
    template <typename Keys>
    void removeValues(const Keys &keys) {
        std::lock_guard guard(lock_);
        ++generation_;
        for (const Key &key : keys) {
            storage_.erase(key);
        }
    }

    // The values go after the lock is released.
    void removeAll() {
        std::unordered_map<Key, Value, Hash> removed;
        std::lock_guard guard(lock_);
        ++generation_;
        storage_.swap(removed);
    }

private:
    void storeLocked(std::optional<Value> value, const Key &key) {
        if (value) {
            storage_.insert_or_assign(key, std::move(*value));
        } else {
            storage_.erase(key);
        }
    }

    std::unordered_map<Key, Value, Hash> storage_;
    Generation generation_ = 0;
    std::shared_ptr<dispatch::DispatchSourceMemoryPressure> memoryPressureSource_;
    mutable LXUnfairLock lock_;
};
