#pragma once

#include <exception>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace foundation {

// The outcome of an asynchronous operation, handed to its completion: a value or the error that
// the operation threw.
template <typename T>
class Result {
public:
    Result(T value) : storage_(std::in_place_index<0>, std::move(value)) {}
    static Result success(T value) { return Result(std::move(value)); }
    // A null exception_ptr is replaced by a std::logic_error: a failure must carry its error.
    static Result failure(std::exception_ptr error) { return Result(Failure{std::move(error)}); }

    // Runs the function and captures what it returns or throws.
    template <typename F>
    static Result capturing(F &&function) {
        try {
            return Result(std::forward<F>(function)());
        } catch (...) {
            return failure(std::current_exception());
        }
    }

    bool isSuccess() const noexcept { return storage_.index() == 0; }
    bool isFailure() const noexcept { return !isSuccess(); }

    // The value; rethrows the error of a failure.
    const T &get() const & {
        check();
        return std::get<0>(storage_);
    }
    T &get() & {
        check();
        return std::get<0>(storage_);
    }
    T &&get() && {
        check();
        return std::get<0>(std::move(storage_));
    }

    // The error of a failure, null on success.
    std::exception_ptr error() const noexcept { return isSuccess() ? nullptr : std::get<1>(storage_); }

private:
    struct Failure {
        std::exception_ptr error;
    };
    explicit Result(Failure failure)
        : storage_(std::in_place_index<1>,
                   failure.error ? std::move(failure.error)
                                 : std::make_exception_ptr(std::logic_error("Result failure without an error"))) {}
    void check() const {
        if (!isSuccess())
            std::rethrow_exception(std::get<1>(storage_));
    }

    std::variant<T, std::exception_ptr> storage_;
};

template <>
class Result<void> {
public:
    Result() noexcept = default;
    static Result success() noexcept { return Result(); }
    static Result failure(std::exception_ptr error) {
        Result result;
        result.error_ =
            error ? std::move(error) : std::make_exception_ptr(std::logic_error("Result failure without an error"));
        return result;
    }

    template <typename F>
    static Result capturing(F &&function) {
        try {
            std::forward<F>(function)();
            return Result();
        } catch (...) {
            return failure(std::current_exception());
        }
    }

    bool isSuccess() const noexcept { return !error_; }
    bool isFailure() const noexcept { return static_cast<bool>(error_); }
    // Rethrows the error of a failure.
    void get() const {
        if (error_)
            std::rethrow_exception(error_);
    }
    std::exception_ptr error() const noexcept { return error_; }

private:
    std::exception_ptr error_;
};

} // namespace foundation
