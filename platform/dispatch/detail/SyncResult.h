/*
 * Records what happened when a block ran, either its value or the exception it threw. capture runs
 * the block on whichever thread executes it, and take, called afterwards by the waiting caller,
 * rethrows that exception or returns the value.
 */
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace dispatch::detail {

// Carries the value or the exception of a block run synchronously back to the caller, whichever thread
// ran the block.
template <typename R>
class SyncResult {
public:
    template <typename F>
    void capture(F &block) noexcept {
        try {
            if constexpr (std::is_void_v<R>)
                std::invoke(block);
            else if constexpr (std::is_reference_v<R>)
                value_.emplace(std::addressof(std::invoke(block)));
            else
                value_.emplace(std::invoke(block));
        } catch (...) {
            error_ = std::current_exception();
        }
    }

    R take() {
        if (error_)
            std::rethrow_exception(error_);
        if constexpr (std::is_void_v<R>)
            return;
        else if constexpr (std::is_reference_v<R>)
            return static_cast<R>(**value_);
        else
            return std::move(*value_);
    }

private:
    using Stored = std::conditional_t<std::is_void_v<R>, char,
                                      std::conditional_t<std::is_reference_v<R>, std::remove_reference_t<R> *, R>>;

    // A reference result is kept as a pointer, and a void result as an unused char, because
    // std::optional cannot hold a reference or void.
    std::optional<Stored> value_;
    std::exception_ptr error_;
};

} // namespace dispatch::detail
