#include "playback/drbg/RandomDevice.h"

#include "playback/drbg/Generator.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace drbg {

namespace {

// A working kernel source gives an all-zero state with probability 2^-64 at most, so zeros this
// many times in a row mean a broken source (such as /dev/zero mounted in its place).
constexpr int kZeroAttempts = 4;

} // namespace

namespace detail {

bool readFully(std::span<std::byte> buffer, const ReadFunction &read) {
    while (!buffer.empty()) {
        const ssize_t count = read(buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (count == 0) {
            errno = EIO;
            return false;
        }
        buffer = buffer.subspan(static_cast<std::size_t>(count));
    }
    return true;
}

bool readURandom(std::span<std::byte> buffer) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool filled = readFully(buffer, [fd](std::byte *data, std::size_t size) { return ::read(fd, data, size); });
    const int readError = errno;
    ::close(fd);
    errno = readError;
    return filled;
}

void fillNonZero(std::span<std::uint64_t> words, const std::function<bool(std::span<std::byte>)> &fill) {
    for (int attempt = 0; attempt < kZeroAttempts; ++attempt) {
        if (!fill(std::as_writable_bytes(words)))
            throw std::system_error(errno, std::generic_category(), "Error reading the random device");
        if (!isAllZero(words))
            return;
    }
    throw std::runtime_error("Error reading the random device: it gives only zeros");
}

} // namespace detail

void fillFromRandomDevice(std::span<std::uint64_t> words) {
    detail::fillNonZero(words, [](std::span<std::byte> bytes) {
        // getrandom is missing on old kernels and refused by some sandboxes; the device then serves.
        return detail::readFully(bytes, [](std::byte *data, std::size_t size) { return ::getrandom(data, size, 0); }) ||
               detail::readURandom(bytes);
    });
}

} // namespace drbg
