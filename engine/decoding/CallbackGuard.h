#pragma once

#include <exception>
#include <type_traits>
#include <utility>

namespace kmr {

// Keeps C++ exceptions out of a C library's frames. Every callback that a decoder hands to a library
// runs its body through run(): what the body throws is caught and kept, and the library is answered
// with the failure status that its callback contract has for an error or an abort. Once the library
// returns, the decoder's method that called it asks failed(), which logs what was kept: a library may
// take a failed read for the end of its data, or shrug off a failed seek, and report success.
class CallbackGuard {
public:
    template <typename Body>
    std::invoke_result_t<Body &> run(std::type_identity_t<std::invoke_result_t<Body &>> failure, Body &&body) noexcept {
        try {
            return body();
        } catch (...) {
            keep();
            return failure;
        }
    }

    // For callbacks that answer nothing: the library finds out from the decoder's method.
    template <typename Body>
    void run(Body &&body) noexcept {
        try {
            body();
        } catch (...) {
            keep();
        }
    }

    // Whether a callback has thrown since the last ask; when one has, what it threw is logged as the
    // error of the library call named, and forgotten.
    bool failed(const char *call) noexcept;

    // Forgets what a callback threw without logging it.
    void reset() noexcept { exception_ = nullptr; }

private:
    // The first exception counts: what follows it is mostly the library tripping over the failure.
    void keep() noexcept {
        if (!exception_)
            exception_ = std::current_exception();
    }

    std::exception_ptr exception_;
};

} // namespace kmr
