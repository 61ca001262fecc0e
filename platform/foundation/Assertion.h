#pragma once

// Stops the process when a caller breaks a function's contract. Active in every build: a violated
// precondition would otherwise turn into a crash or corruption somewhere far from its cause.
// Prints "*** Assertion failure in FUNCTION, FILE:LINE" and "Invalid parameter not satisfying:
// CONDITION" to standard error, then aborts.
#define NSParameterAssert(condition)                                                                                   \
    do {                                                                                                               \
        if (!(condition)) [[unlikely]]                                                                                 \
            ::foundation::detail::parameterAssertionFailed(#condition, __FILE__, __LINE__, __func__);                  \
    } while (0)

// Stops the process when the code's own assumption breaks, printing "*** Assertion failure in
// FUNCTION, FILE:LINE" and the description (a fixed text). Active in every build, like
// NSParameterAssert.
#define NSAssert(condition, description)                                                                               \
    do {                                                                                                               \
        if (!(condition)) [[unlikely]]                                                                                 \
            ::foundation::detail::assertionFailed((description), __FILE__, __LINE__, __func__);                        \
    } while (0)

namespace foundation::detail {

[[noreturn]] void parameterAssertionFailed(const char *condition, const char *file, int line,
                                           const char *function) noexcept;
[[noreturn]] void assertionFailed(const char *description, const char *file, int line, const char *function) noexcept;

} // namespace foundation::detail
