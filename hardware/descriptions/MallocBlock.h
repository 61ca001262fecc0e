#pragma once

#include <cstdlib>
#include <memory>

namespace omberlyn {

struct FreeDeleter {
    void operator()(void *block) const noexcept { std::free(block); }
};

// Owns one block from malloc, seen as a T at its start, and frees it once.
template <typename T>
using MallocBlock = std::unique_ptr<T, FreeDeleter>;

} // namespace omberlyn
