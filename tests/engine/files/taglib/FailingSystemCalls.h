#pragma once

// Failures of the file system calls that saving makes, at a chosen call, for the tests of what a
// failed save leaves behind. This test binary defines pwrite, ftruncate, fsync and rename itself:
// they pass every call to the C library's own, except the one chosen to fail.

namespace failing_calls {

enum class Call { pwrite, ftruncate, fsync, rename };

// From now on the n-th call of `call` (counting from 1) fails with `error`; the others go through.
void FailNth(Call call, int n, int error);
// The calls of `call` made since the last FailNth or Reset.
int Count(Call call);
// No call fails; counts start again.
void Reset();

// Resets on leaving a scope, so a failing assertion leaves no armed call to the next test.
struct Armed {
    Armed(Call call, int n, int error) { FailNth(call, n, error); }
    ~Armed() { Reset(); }
    Armed(const Armed &) = delete;
    Armed &operator=(const Armed &) = delete;
};

} // namespace failing_calls
