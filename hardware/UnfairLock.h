#pragma once

#include "platform/os/Lock.h"

#include <memory>
#include <type_traits>
#include <utility>

namespace halvoria {

// State that one unfair lock guards, held in storage that copies of the box share. Every access happens
// in withLock, on the calling thread, between taking and releasing the lock; the lock is not recursive,
// so the body must not reach the same box again.
template <typename State>
class UnfairLock {
public:
    explicit UnfairLock(State initialState = State()) : storage_(std::make_shared<Storage>(std::move(initialState))) {}

    template <typename Body>
    std::invoke_result_t<Body &, State &> withLock(Body &&body) const {
        os_unfair_lock_lock(&storage_->lock);
        struct Unlock {
            os_unfair_lock *lock;
            ~Unlock() { os_unfair_lock_unlock(lock); }
        } unlock{&storage_->lock};
        return body(storage_->state);
    }

private:
    struct Storage {
        explicit Storage(State state) : state(std::move(state)) {}
        os_unfair_lock lock = OS_UNFAIR_LOCK_INIT;
        State state;
    };

    std::shared_ptr<Storage> storage_;
};

} // namespace halvoria
