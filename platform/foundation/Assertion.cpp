/*
 * Prints a failed assertion to standard error and flushes it, so the message is written before
 * abort ends the process without running exit handlers.
 */
#include "platform/foundation/Assertion.h"

#include <cstdio>
#include <cstdlib>

namespace foundation::detail {

void parameterAssertionFailed(const char *condition, const char *file, int line, const char *function) noexcept {
    std::fprintf(stderr, "*** Assertion failure in %s, %s:%d\nInvalid parameter not satisfying: %s\n", function, file,
                 line, condition);
    std::fflush(stderr);
    std::abort();
}

void assertionFailed(const char *description, const char *file, int line, const char *function) noexcept {
    std::fprintf(stderr, "*** Assertion failure in %s, %s:%d\n%s\n", function, file, line, description);
    std::fflush(stderr);
    std::abort();
}

} // namespace foundation::detail
