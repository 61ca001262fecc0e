#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace drbg {

// Fills `words` from the kernel's random source (getrandom, or /dev/urandom where that call is
// refused), reading again after a short read and drawing again when every word came out zero, so a
// generator seeded from it is never stuck at the all-zero state. Throws std::system_error when no
// source can be read and std::runtime_error when the source gives nothing but zeros.
void fillFromRandomDevice(std::span<std::uint64_t> words);

namespace detail {

// One read of at most `size` bytes into `buffer`, answering as read(2) does: the count read, 0 at
// the end, or -1 with errno set.
using ReadFunction = std::function<ssize_t(std::byte *buffer, std::size_t size)>;

// Calls `read` until `buffer` is full, going on after a short read or EINTR. False with errno set
// when a read fails or the source ends first.
bool readFully(std::span<std::byte> buffer, const ReadFunction &read);

// Fills `buffer` from /dev/urandom, which is open only for the duration of the call.
bool readURandom(std::span<std::byte> buffer);

// Fills `words` through `fill` (false with errno set on failure), again while all of them are zero.
void fillNonZero(std::span<std::uint64_t> words, const std::function<bool(std::span<std::byte>)> &fill);

} // namespace detail

} // namespace drbg
