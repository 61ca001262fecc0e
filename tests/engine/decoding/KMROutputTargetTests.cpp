/*
 * Checks the three kinds of output target (a file named by a file URL, a fixed caller buffer and
 * growable in-memory data) for how writes, reads and seeks move the offset and length, and how
 * each refuses what it cannot do. It also checks the byte order of typed writes. Small helpers
 * query offset and length and check POSIX errors, and record a test failure when a query itself
 * fails.
 */
#include "engine/decoding/KMROutputTarget.h"

#include "engine/decoding/KMRBufferOutputTarget.h"
#include "engine/decoding/KMRFileOutputTarget.h"
#include "engine/decoding/KMRMutableDataOutputTarget.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>

using foundation::Data;
using foundation::NSErrorPtr;

namespace {

std::int64_t offsetOf(const KMROutputTarget &target) {
    // The -1 left on a failed query is a value no real offset or length can have.
    std::int64_t offset = -1;
    EXPECT_TRUE(target.getOffset(&offset));
    return offset;
}

std::int64_t lengthOf(const KMROutputTarget &target) {
    std::int64_t length = -1;
    EXPECT_TRUE(target.getLength(&length));
    return length;
}

void expectPOSIXError(const NSErrorPtr &error, int code) {
    // A failing ASSERT here returns only from this helper, so the calling test carries on after a
    // null error.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
    EXPECT_EQ(error->code(), code);
}

} // namespace

TEST(KMROutputTargetTests, OnlyFileURLsMakeFileTargets) {
    auto url = foundation::URL::fromString("https://example.com/a.flac");
    ASSERT_TRUE(url);
    NSErrorPtr error;
    // A non-file URL is refused at creation with EINVAL and that URL.
    EXPECT_EQ(KMROutputTarget::outputTargetForURL(*url, &error), nullptr);
    expectPOSIXError(error, EINVAL);
    EXPECT_EQ(error->url(), url);

    TemporaryDirectory directory;
    auto target = KMROutputTarget::outputTargetForURL(directory.url("out.flac"));
    ASSERT_NE(dynamic_cast<KMRFileOutputTarget *>(target.get()), nullptr);
    EXPECT_FALSE(target->isOpen());
    // The file target is not open until asked, and having no in-memory data it answers no data.
    EXPECT_FALSE(target->data());
}

TEST(KMROutputTargetTests, FileTargetTruncatesWritesAndReadsBack) {
    TemporaryDirectory directory;
    const auto url = directory.write("out.bin", Data::fromString("old contents"));
    auto target = KMROutputTarget::outputTargetForURL(url);
    ASSERT_TRUE(target->open());
    // Opening truncates, so the old 12 bytes are gone and the length starts at 0.
    EXPECT_EQ(lengthOf(*target), 0);

    EXPECT_TRUE(target->writeData(Data::fromString("abcd")));
    EXPECT_TRUE(target->writeUInt32BigEndian(0x01020304));
    EXPECT_TRUE(target->seekToOffset(2));
    EXPECT_EQ(lengthOf(*target), 8);
    EXPECT_EQ(offsetOf(*target), 2);

    char buffer[4];
    std::int64_t count = 0;
    // After 4 data bytes and a 4-byte integer the length is 8; reading 4 from offset 2 gives "cd"
    // and the integer's first two bytes, which leaves the offset at 6.
    EXPECT_TRUE(target->readBytes(buffer, 4, &count));
    EXPECT_EQ(std::string(buffer, 4), std::string("cd\x01\x02", 4));

    NSErrorPtr error;
    EXPECT_FALSE(target->seekToOffset(-1, &error));
    expectPOSIXError(error, EINVAL);
    EXPECT_EQ(offsetOf(*target), 6);

    EXPECT_TRUE(target->close());
    // After close the file holds exactly the 8 bytes written, with the integer in big-endian
    // order.
    EXPECT_EQ(directory.read("out.bin"), (Data{'a', 'b', 'c', 'd', 1, 2, 3, 4}));
}

TEST(KMROutputTargetTests, BufferTargetStopsAtItsCapacity) {
    std::uint8_t buffer[4] = {};
    auto target = KMROutputTarget::outputTargetWithBuffer(buffer, sizeof buffer);
    // A buffer target's length is its capacity from the start, not the amount written.
    EXPECT_EQ(lengthOf(*target), 4);

    std::int64_t count = 0;
    // A write longer than the room left is cut to fit, 4 of 6 bytes, and still answers true; only
    // a write with no room at all fails with EINVAL.
    EXPECT_TRUE(target->writeBytes("abcdef", 6, &count));
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(target->atEOF());
    NSErrorPtr error;
    EXPECT_FALSE(target->writeBytes("g", 1, &count, &error));
    expectPOSIXError(error, EINVAL);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 4), "abcd");

    error = nullptr;
    char readBack[8];
    // At the buffer's end a read fails with EINVAL instead of answering zero bytes as the memory
    // input source does.
    EXPECT_FALSE(target->readBytes(readBack, 1, &count, &error));
    expectPOSIXError(error, EINVAL);
    EXPECT_TRUE(target->seekToOffset(1));
    EXPECT_TRUE(target->readBytes(readBack, 8, &count));
    EXPECT_EQ(std::string(readBack, static_cast<std::size_t>(count)), "bcd");

    for (std::int64_t offset : {std::int64_t{5}, std::int64_t{-1}, INT64_MIN}) {
        error = nullptr;
        EXPECT_FALSE(target->seekToOffset(offset, &error)) << offset;
        expectPOSIXError(error, EINVAL);
    }
    EXPECT_EQ(offsetOf(*target), 4);

    // A typed write that does not fit answers false without an error.
    ASSERT_TRUE(target->seekToOffset(2));
    error = nullptr;
    // At offset 2 only 2 of the integer's 4 bytes would fit, so nothing succeeds and no error is
    // given.
    EXPECT_FALSE(target->writeUInt32(7, &error));
    EXPECT_EQ(error, nullptr);

    EXPECT_TRUE(target->close());
    EXPECT_FALSE(target->isOpen());
}

TEST(KMROutputTargetTests, MemoryTargetOverwritesExtendsAndGrowsOnSeek) {
    auto target = KMROutputTarget::dataOutputTarget();
    ASSERT_NE(dynamic_cast<KMRMutableDataOutputTarget *>(target.get()), nullptr);
    EXPECT_TRUE(target->isOpen());
    EXPECT_TRUE(target->writeData(Data{0x61, 0x62, 0x63, 0x64}));
    EXPECT_TRUE(target->seekToOffset(1));
    // Two bytes written at offset 1 replace "bc" in place, so the length stays 4 and the offset
    // moves to 3.
    EXPECT_TRUE(target->writeData(Data{0x58, 0x59}));
    EXPECT_EQ(target->data(), (Data{0x61, 0x58, 0x59, 0x64}));
    EXPECT_EQ(offsetOf(*target), 3);
    EXPECT_EQ(lengthOf(*target), 4);

    // Writing past the end extends the data.
    EXPECT_TRUE(target->writeData(Data{0x01, 0x02}));
    EXPECT_EQ(target->data(), (Data{0x61, 0x58, 0x59, 0x01, 0x02}));

    // A seek past the end grows the data with zeros to exactly the offset.
    EXPECT_TRUE(target->seekToOffset(8));
    EXPECT_EQ(target->data(), (Data{0x61, 0x58, 0x59, 0x01, 0x02, 0, 0, 0}));
    EXPECT_TRUE(target->atEOF());

    NSErrorPtr error;
    EXPECT_FALSE(target->seekToOffset(-1, &error));
    expectPOSIXError(error, EINVAL);
    EXPECT_EQ(offsetOf(*target), 8);

    EXPECT_TRUE(target->close());
    EXPECT_FALSE(target->isOpen());
    // Closing releases the data, so data() answers nothing afterwards.
    EXPECT_FALSE(target->data());
}

TEST(KMROutputTargetTests, TypedWritesHonourByteOrder) {
    auto target = KMROutputTarget::dataOutputTarget();
    EXPECT_TRUE(target->writeUInt32BigEndian(0x01020304));
    EXPECT_TRUE(target->writeUInt32LittleEndian(0x01020304));
    EXPECT_TRUE(target->writeUInt16BigEndian(0x0A0B));
    EXPECT_TRUE(target->writeUInt64BigEndian(0x1112131415161718));
    EXPECT_TRUE(target->writeInt8(-1));
    EXPECT_TRUE(target->writeData(Data()));
    // Typed writes append in call order, 4 + 4 + 2 + 8 + 1 = 19 bytes, with -1 stored as 0xFF and
    // the empty write adding nothing.
    EXPECT_EQ(target->data(),
              (Data{1, 2, 3, 4, 4, 3, 2, 1, 0x0A, 0x0B, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0xFF}));
}

TEST(KMROutputTargetTests, ErrorDomainDescribesItsCodes) {
    EXPECT_EQ(KMROutputTargetErrorDomain, std::string("org.lyrafon.AudioEngine.OutputTarget"));
    EXPECT_EQ(foundation::NSError(KMROutputTargetErrorDomain, 0).localizedDescription(),
              "The requested file was not found.");
    EXPECT_EQ(foundation::NSError(KMROutputTargetErrorDomain, 1).localizedDescription(),
              "An input/output error occurred.");
    // Code 2 has no built-in description.
    EXPECT_FALSE(
        foundation::NSError(KMROutputTargetErrorDomain, 2).userInfoValue(foundation::NSLocalizedDescriptionKey));
}
