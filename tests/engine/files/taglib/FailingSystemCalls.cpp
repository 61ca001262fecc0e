/*
 * Counts every call of the four intercepted file system functions and makes one chosen call of one
 * kind fail with a chosen errno. FailNth arms a kind, each wrapper asks Fails before passing the
 * call on, and Count and Reset let a test read and clear the counts between saves.
 */
#include "tests/engine/files/taglib/FailingSystemCalls.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#include <dlfcn.h>
#include <sys/types.h>

namespace failing_calls {

namespace {

constexpr int kCalls = 4;
// Static storage starts these at zero, so nothing fails before the first FailNth.
std::atomic<int> counts[kCalls];
std::atomic<int> failing[kCalls];
std::atomic<int> errors[kCalls];

// Whether this call of `call` is the one to fail; sets errno when it is.
bool Fails(Call call) {
    const int index = static_cast<int>(call);
    // The count rises before the check, so n = 1 fails the very first call, and a failing value of
    // 0 never matches.
    const int count = ++counts[index];
    if (failing[index] == 0 || count != failing[index])
        return false;
    errno = errors[index];
    return true;
}

template <typename Function>
Function Next(const char *name) {
    // RTLD_NEXT finds the next definition after this one, the C library's, so each wrapper can
    // pass its call on.
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

void FailNth(Call call, int n, int error) {
    // Resetting first leaves at most one kind armed at a time.
    Reset();
    failing[static_cast<int>(call)] = n;
    errors[static_cast<int>(call)] = error;
}

int Count(Call call) {
    return counts[static_cast<int>(call)];
}

void Reset() {
    for (int i = 0; i < kCalls; ++i) {
        counts[i] = 0;
        failing[i] = 0;
    }
}

} // namespace failing_calls

using failing_calls::Call;

extern "C" ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset) {
    // Looked up on the first call and kept in a function-local static.
    static const auto next = failing_calls::Next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    return failing_calls::Fails(Call::pwrite) ? -1 : next(fd, buffer, count, offset);
}

extern "C" int ftruncate(int fd, off_t length) noexcept {
    static const auto next = failing_calls::Next<int (*)(int, off_t)>("ftruncate");
    return failing_calls::Fails(Call::ftruncate) ? -1 : next(fd, length);
}

extern "C" int fsync(int fd) {
    static const auto next = failing_calls::Next<int (*)(int)>("fsync");
    return failing_calls::Fails(Call::fsync) ? -1 : next(fd);
}

extern "C" int rename(const char *from, const char *to) noexcept {
    static const auto next = failing_calls::Next<int (*)(const char *, const char *)>("rename");
    return failing_calls::Fails(Call::rename) ? -1 : next(from, to);
}
