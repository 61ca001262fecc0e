#pragma once

#include "engine/decoding/KMRInputSource.h"
#include "platform/foundation/NSError.h"

#include <cstdint>
#include <exception>
#include <type_traits>
#include <utility>

namespace kmr {

// Keeps C++ exceptions out of a C library's frames, and failed reads out of its idea of the end of
// the data. Every callback that a decoder hands to a library runs its body through run(): what the
// body throws is caught and kept, and the library is answered with the failure status that its
// callback contract has for an error or an abort. The read callbacks read through readBytes(), which
// keeps a failed read with the input source's error in the same way. Once the library returns, the
// decoder's method that called it asks failed(), which logs what was kept: a library may take a
// failed read for the end of its data, or shrug off a failed seek, and report success.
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

    // The input source's readBytes for a library's read callback. A read that fails is kept with the
    // source's error (EIO when it gives none) and answered false, for the callback to answer the
    // library its failure status.
    bool readBytes(KMRInputSource &inputSource, void *buffer, std::int64_t length, std::int64_t *bytesRead);

    // Whether a callback has thrown or a read has failed since the last ask; when one has, it is
    // logged as the error of the library call named, and forgotten. The error of a failed read goes
    // to readError, when given, for the caller to report in place of its own.
    bool failed(const char *call, foundation::NSErrorPtr *readError = nullptr) noexcept;

    // Forgets what a callback threw or which read failed without logging it.
    void reset() noexcept {
        exception_ = nullptr;
        readError_ = nullptr;
    }

private:
    // The first failure counts: what follows it is mostly the library tripping over it.
    bool holdsFailure() const noexcept { return exception_ || readError_; }
    void keep() noexcept {
        if (!holdsFailure())
            exception_ = std::current_exception();
    }

    std::exception_ptr exception_;
    foundation::NSErrorPtr readError_;
};

} // namespace kmr
