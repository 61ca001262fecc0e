/*
 * Tests the random-device reading helpers with fake sources. readFully keeps calling its reader
 * through short reads and EINTR, and returns false with errno set on an error or an early end.
 * readURandom must close what it opens. fillNonZero redraws all-zero results and throws for
 * sources that stay zero or fail. fillFromRandomDevice is then run on the real device.
 */
#include "playback/drbg/RandomDevice.h"

#include "playback/drbg/Generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// Counts this process's open descriptors through /proc/self/fd, which exists on Linux. The
// iterator's own descriptor is counted in both readings alike.
std::size_t openDescriptors() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

TEST(RandomDeviceTest, ShortAndInterruptedReadsAreContinued) {
    std::vector<std::byte> buffer(20);
    std::size_t calls = 0;
    std::uint8_t nextByte = 1;
    // The fake gives at most 3 bytes per call and fails with EINTR on its second call. The 20
    // bytes take seven successful calls (6×3 + 2) plus the interrupted one, and values 1..20 in
    // order show that no byte was skipped or overwritten.
    const bool filled = drbg::detail::readFully(buffer, [&](std::byte *data, std::size_t size) -> ssize_t {
        if (++calls == 2) {
            errno = EINTR;
            return -1;
        }
        const std::size_t count = std::min<std::size_t>(size, 3);
        for (std::size_t i = 0; i < count; ++i)
            data[i] = std::byte{nextByte++};
        return static_cast<ssize_t>(count);
    });
    ASSERT_TRUE(filled);
    for (std::size_t i = 0; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], std::byte(i + 1)) << "byte " << i;
}

TEST(RandomDeviceTest, FailedOrEndedSourceIsReported) {
    std::vector<std::byte> buffer(8);
    bool first = true;
    // The first call gives 4 of the 8 bytes, then 0 marks the end. readFully must give up with
    // errno EIO rather than loop forever.
    EXPECT_FALSE(drbg::detail::readFully(buffer, [&](std::byte *, std::size_t size) -> ssize_t {
        if (!std::exchange(first, false))
            return 0;
        return static_cast<ssize_t>(size / 2);
    }));
    EXPECT_EQ(errno, EIO);

    // An error other than EINTR ends the read, and its errno is left for the caller.
    EXPECT_FALSE(drbg::detail::readFully(buffer, [](std::byte *, std::size_t) -> ssize_t {
        errno = EACCES;
        return -1;
    }));
    EXPECT_EQ(errno, EACCES);
}

TEST(RandomDeviceTest, DeviceFallbackClosesTheDevice) {
    // Three reads with the same descriptor count after them show that each read closed its device.
    const std::size_t before = openDescriptors();
    for (int i = 0; i < 3; ++i) {
        std::vector<std::uint64_t> words(8);
        ASSERT_TRUE(drbg::detail::readURandom(std::as_writable_bytes(std::span(words))));
        EXPECT_FALSE(drbg::isAllZero(words));
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(RandomDeviceTest, AllZeroResultIsDrawnAgain) {
    std::vector<std::uint64_t> words(4);
    int calls = 0;
    // The fake source gives zeros twice, then a 7 in the last byte. fillNonZero must call it
    // exactly three times and stop at the first non-zero result.
    drbg::detail::fillNonZero(words, [&](std::span<std::byte> bytes) {
        std::fill(bytes.begin(), bytes.end(), std::byte{0});
        if (++calls == 3)
            bytes.back() = std::byte{7};
        return true;
    });
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(drbg::isAllZero(words));
}

TEST(RandomDeviceTest, BrokenSourcesThrow) {
    std::vector<std::uint64_t> words(4);
    // A source that only gives zeros must end in an exception, not an endless redraw.
    EXPECT_THROW(drbg::detail::fillNonZero(words,
                                           [](std::span<std::byte> bytes) {
                                               std::fill(bytes.begin(), bytes.end(), std::byte{0});
                                               return true;
                                           }),
                 std::runtime_error);
    try {
        // A failing source becomes a system_error carrying its errno. rfind at position 0 checks
        // that the message starts with the given text.
        drbg::detail::fillNonZero(words, [](std::span<std::byte>) {
            errno = ENOENT;
            return false;
        });
        FAIL() << "no exception";
    } catch (const std::system_error &error) {
        EXPECT_EQ(error.code().value(), ENOENT);
        EXPECT_EQ(std::string(error.what()).rfind("Error reading the random device", 0), 0u);
    }
}

TEST(RandomDeviceTest, FillsEveryWord) {
    std::vector<std::uint64_t> first(8), second(8);
    drbg::fillFromRandomDevice(first);
    drbg::fillFromRandomDevice(second);
    // Two fills from the device must differ.
    EXPECT_NE(first, second);
    // With 64 random bits a word is zero with probability 2^-64: a zero word is a short read.
    for (std::uint64_t word : first)
        EXPECT_NE(word, 0u);
}

} // namespace
