#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <utility>

namespace vantordb {

// A callable handed to SQLite: SQLite passes the box's address back to a trampoline as user data.
// Freeing the box releases what the callable captured.
class HookBox {
public:
    virtual ~HookBox() = default;
};

template <typename Callable>
class CallableBox final : public HookBox {
public:
    explicit CallableBox(Callable callable) : callable(std::move(callable)) {}
    Callable callable;
};

// The boxes of the hooks and of the busy handler installed on one connection, one slot per kind. SQLite
// never frees hook user data, and the value it hands back on replacement is not always a box (the WAL slot
// starts out holding the automatic-checkpoint threshold), so the connection keeps what it installed: a new
// installation frees the box it replaces, and the rest go after the handle has been closed.
class HookBoxes {
public:
    enum Slot : std::size_t { commit, rollback, walCommit, update, busyHandler, slotCount };

    HookBox *operator[](Slot slot) const noexcept { return boxes_[slot].get(); }
    // Stores the box SQLite now holds in the slot and frees the one it held before.
    void replace(Slot slot, std::unique_ptr<HookBox> box) noexcept { boxes_[slot] = std::move(box); }

private:
    std::array<std::unique_ptr<HookBox>, slotCount> boxes_;
};

} // namespace vantordb
