/*
 * Exercises FileHandle against a six-byte file made fresh for each test in its own temporary
 * directory. It covers reads, offsets and seeks first, then failures that come back as POSIX
 * errors carrying errno and the file's URL.
 */
#include "platform/foundation/FileHandle.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using foundation::FileHandle;
using foundation::NSErrorPtr;

namespace {

class FileHandleTests : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX of the buffer in place and returns that buffer, so
        // pattern must stay writable; directory_ then copies the resulting path.
        std::string pattern = (std::filesystem::temp_directory_path() / "lyrafon-filehandle-XXXXXX").string();
        directory_ = ::mkdtemp(pattern.data());
        std::ofstream(directory_ / "abc") << "abcdef";
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    foundation::URL urlFor(const std::string &name) const {
        return foundation::URL::fileURL((directory_ / name).string());
    }

    std::filesystem::path directory_;
};

} // namespace

TEST_F(FileHandleTests, ReadsSeeksAndTellsTheOffset) {
    auto handle = FileHandle::fileHandleForReadingFromURL(urlFor("abc"));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->readDataUpToLength(4)->stringView(), "abcd");
    std::uint64_t offset = 0;
    EXPECT_TRUE(handle->getOffset(&offset));
    // Offset 4 counts the four bytes just read, so the next read starts at 'e'.
    EXPECT_EQ(offset, 4U);
    // Asking for far more than there is reads what is there.
    EXPECT_EQ(handle->readDataUpToLength(std::size_t{1} << 40)->stringView(), "ef");
    // Once the last two bytes are gone, a read at the end of the file gives empty data rather than
    // failing.
    EXPECT_TRUE(handle->readDataUpToLength(10)->empty());
    ASSERT_TRUE(handle->seekToOffset(1));
    EXPECT_EQ(handle->readDataUpToLength(2)->stringView(), "bc");
    // Seeking to the end reports the file's size, 6, as the new offset.
    EXPECT_TRUE(handle->seekToEndReturningOffset(&offset));
    EXPECT_EQ(offset, 6U);
    EXPECT_TRUE(handle->readDataUpToLength(1)->empty());

    NSErrorPtr error;
    // The failed seek reports EINVAL through the optional error out-parameter, and the error names
    // the handle's URL.
    EXPECT_FALSE(handle->seekToOffset(UINT64_MAX, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), EINVAL);
    EXPECT_EQ(error->url(), urlFor("abc"));
}

TEST_F(FileHandleTests, FailuresCarryErrnoAndTheURL) {
    NSErrorPtr error;
    EXPECT_EQ(FileHandle::fileHandleForReadingFromURL(urlFor("missing"), &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
    EXPECT_EQ(error->code(), ENOENT);
    EXPECT_EQ(error->url(), urlFor("missing"));

    auto handle = FileHandle::fileHandleForReadingFromURL(urlFor("abc"));
    // Closing an already closed handle still reports success; only the read afterwards fails, with
    // EBADF.
    EXPECT_TRUE(handle->close());
    EXPECT_TRUE(handle->close());
    error = nullptr;
    EXPECT_FALSE(handle->readDataUpToLength(1, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), EBADF);
}
