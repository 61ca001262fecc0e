#pragma once

#include <cstddef>
#include <limits>
#include <new>

namespace halvoria::detail {

// The memory of hardware objects, which lists make and drop dozens at a time on every call. A thread that
// makes objects keeps the blocks freed on it for the next objects of their size, many more than the C
// library's own per-thread cache holds. Blocks may be freed on any thread: each is a plain block of its size
// class from operator new, which the freeing thread either keeps or returns. A thread's blocks go back when
// it ends.
void *allocateObjectMemory(std::size_t size);
void deallocateObjectMemory(void *block, std::size_t size) noexcept;

// The allocator that std::allocate_shared makes hardware objects (with their reference counts) with.
template <typename T>
struct ObjectAllocator {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "blocks are aligned as operator new aligns");

    using value_type = T;

    ObjectAllocator() noexcept = default;
    template <typename U>
    ObjectAllocator(const ObjectAllocator<U> &) noexcept {}

    T *allocate(std::size_t count) {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T *>(allocateObjectMemory(count * sizeof(T)));
    }
    void deallocate(T *block, std::size_t count) noexcept { deallocateObjectMemory(block, count * sizeof(T)); }

    template <typename U>
    friend bool operator==(const ObjectAllocator &, const ObjectAllocator<U> &) noexcept {
        return true;
    }
};

} // namespace halvoria::detail
