#pragma once

#include "library/LXUnfairLock.h"

#include "platform/dispatch/DispatchSource.h"
#include "platform/dispatch/DispatchSourceMemoryPressure.h"

#include <cstdint>
#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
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
//
// A cache made with a cost function and a budget keeps the summed costs of its values within the budget: a
// store that goes over it removes the values stored longest ago first (never the one just stored). Such an
// eviction is no invalidation and leaves the generation alone.
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class LXCache : public std::enable_shared_from_this<LXCache<Key, Value, Hash>> {
    struct Token {
        explicit Token() = default;
    };

public:
    using Generation = LXCacheGeneration;

    using CostFunction = std::function<std::size_t(const Value &)>;

    // Without a cost function, the cache keeps everything stored until it is removed.
    static std::shared_ptr<LXCache> create(CostFunction cost = {}, std::size_t totalCostLimit = 0) {
        auto cache = std::make_shared<LXCache>(Token());
        cache->cost_ = std::move(cost);
        cache->totalCostLimit_ = totalCostLimit;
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
        return found != storage_.end() ? std::optional<Value>(found->second.value) : std::nullopt;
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
            eraseLocked(key);
        }
    }

    // The values go after the lock is released.
    void removeAll() {
        std::unordered_map<Key, Entry, Hash> removed;
        std::lock_guard guard(lock_);
        ++generation_;
        storage_.swap(removed);
        order_.clear();
        totalCost_ = 0;
    }

    // The summed costs of the values stored (0 without a cost function).
    std::size_t totalCost() const {
        std::lock_guard guard(lock_);
        return totalCost_;
    }

private:
    struct Entry {
        Value value;
        std::size_t cost = 0;
        typename std::list<Key>::iterator position;
    };

    void storeLocked(std::optional<Value> value, const Key &key) {
        if (!value) {
            eraseLocked(key);
            return;
        }
        const std::size_t cost = cost_ ? cost_(*value) : 0;
        eraseLocked(key);
        order_.push_back(key);
        storage_.insert_or_assign(key, Entry{std::move(*value), cost, std::prev(order_.end())});
        totalCost_ += cost;
        while (cost_ && totalCost_ > totalCostLimit_ && order_.size() > 1) {
            eraseLocked(order_.front());
        }
    }

    void eraseLocked(const Key &key) {
        const auto found = storage_.find(key);
        if (found == storage_.end()) {
            return;
        }
        totalCost_ -= found->second.cost;
        order_.erase(found->second.position);
        storage_.erase(found);
    }

    std::unordered_map<Key, Entry, Hash> storage_;
    // Keys from the one stored longest ago to the newest.
    std::list<Key> order_;
    CostFunction cost_;
    std::size_t totalCostLimit_ = 0;
    std::size_t totalCost_ = 0;
    Generation generation_ = 0;
    std::shared_ptr<dispatch::DispatchSourceMemoryPressure> memoryPressureSource_;
    mutable LXUnfairLock lock_;
};
