#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace dispatch {

class DispatchQueue;
class DispatchSourceMemoryPressure;
class DispatchSourceTimer;

// An event source: a timer or the system's memory-pressure events. A source is made inactive; give it an
// event handler (and a timer its schedule), then resume() it once. Its handler runs on the source's queue
// (a global queue when none is given), one run at a time, and events that arrive while a run is pending
// are merged into that run (data() tells how many timer expirations or which pressure levels).
//
// Sources are held by std::shared_ptr (made by the make functions). A source lives as long as its owner
// holds it: dropping the last reference stops it as cancel() does. (Unlike the original platform, an
// active source nobody holds does not go on firing; an owner that replaces a timer field without
// cancelling the old timer therefore stops it too.)
class DispatchSource : public std::enable_shared_from_this<DispatchSource> {
public:
    // The levels of memory-pressure events, combinable into a mask.
    struct MemoryPressureEvent {
        unsigned long rawValue = 0;

        static const MemoryPressureEvent normal;
        static const MemoryPressureEvent warning;
        static const MemoryPressureEvent critical;
        static const MemoryPressureEvent all;

        constexpr bool contains(MemoryPressureEvent other) const noexcept {
            return (rawValue & other.rawValue) == other.rawValue;
        }
        constexpr bool intersects(MemoryPressureEvent other) const noexcept { return (rawValue & other.rawValue) != 0; }
        friend constexpr MemoryPressureEvent operator|(MemoryPressureEvent a, MemoryPressureEvent b) noexcept {
            return MemoryPressureEvent{a.rawValue | b.rawValue};
        }
        constexpr bool operator==(const MemoryPressureEvent &) const noexcept = default;
    };

    static std::shared_ptr<DispatchSourceTimer> makeTimerSource(std::shared_ptr<DispatchQueue> queue = nullptr);
    // Watches the system's memory pressure through a pressure-stall trigger; where none can be armed the
    // source only receives simulated events.
    static std::shared_ptr<DispatchSourceMemoryPressure>
    makeMemoryPressureSource(MemoryPressureEvent eventMask, std::shared_ptr<DispatchQueue> queue = nullptr);
    // Delivers an event of the level to every active memory-pressure source whose mask includes it, as the
    // system would: for tests, and for callers that learn of pressure by other means.
    static void simulateMemoryPressure(MemoryPressureEvent level);
    // From now on the system's memory pressure reaches no source, only simulated events do: for test
    // processes, whose caches a stall caused by other work on the machine would empty under their checks.
    static void ignoreSystemMemoryPressure();

    virtual ~DispatchSource();
    DispatchSource(const DispatchSource &) = delete;
    DispatchSource &operator=(const DispatchSource &) = delete;

    void setEventHandler(std::function<void()> handler);
    // Activates the source. Resuming a source that is active already is a programming error and aborts.
    void resume();
    // No handler run begins after cancel() returns; a run in progress finishes. The handler is released.
    void cancel();
    bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

protected:
    enum class Merge { add, combine };

    DispatchSource(std::shared_ptr<DispatchQueue> queue, Merge merge);

    // Merges one event's data into the pending data and, unless a handler run is pending already, queues one.
    void deliver(unsigned long data);
    // The merged data of the handler run in progress.
    unsigned long currentData() const noexcept { return currentData_.load(std::memory_order_acquire); }
    // Whether resume() has been called. Read with mutex_ held.
    bool isActiveLocked() const noexcept { return active_; }

    // Called once, on the first resume().
    virtual void activate() = 0;

    std::mutex mutex_;

private:
    void runEventHandler();

    const Merge merge_;
    // A serial queue of the source's own that targets the given queue: handler runs never overlap.
    const std::shared_ptr<DispatchQueue> queue_;
    std::shared_ptr<const std::function<void()>> handler_;
    unsigned long pendingData_ = 0;
    bool runQueued_ = false;
    bool active_ = false;
    std::atomic<bool> cancelled_{false};
    std::atomic<unsigned long> currentData_{0};
};

inline constexpr DispatchSource::MemoryPressureEvent DispatchSource::MemoryPressureEvent::normal{0x1};
inline constexpr DispatchSource::MemoryPressureEvent DispatchSource::MemoryPressureEvent::warning{0x2};
inline constexpr DispatchSource::MemoryPressureEvent DispatchSource::MemoryPressureEvent::critical{0x4};
inline constexpr DispatchSource::MemoryPressureEvent DispatchSource::MemoryPressureEvent::all{0x7};

} // namespace dispatch
