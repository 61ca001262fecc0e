/*
 * Exercises every kind of input source the factory makes (a plain file source, a file read into
 * memory, a memory-mapped file and in-memory data) and checks that they read, seek and report
 * length and offset alike. It also checks how each one fails on missing files, bad seeks and short
 * reads. The header-reading helpers are tested on sources and on file handles: they read from the
 * start of the input, can skip a leading ID3v2 tag, and restore the position afterwards. Errors
 * are checked for their domain, code and attached URL.
 */
#include "engine/decoding/KMRInputSource.h"

#include "engine/decoding/KMRContentTypeMethods.h"
#include "engine/decoding/KMRDataInputSource.h"
#include "engine/decoding/KMRFileContentsInputSource.h"
#include "engine/decoding/KMRFileInputSource.h"
#include "engine/decoding/KMRHeaderReading.h"
#include "engine/decoding/KMRMemoryMappedFileInputSource.h"
#include "platform/log/Logger.h"
#include "tests/engine/decoding/PipeInputSource.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using foundation::Data;
using foundation::NSErrorPtr;

namespace {

// An error that no operation makes, to show that a failing call left the out-parameter alone.
NSErrorPtr sentinelError() {
    // The domain and code differ from every error these tests expect, so finding it afterwards
    // shows that nothing overwrote the out-parameter.
    return foundation::NSError::make("Sentinel", 99);
}

// An ID3v2 tag whose header carries the size bytes 00 00 02 01 (257 bytes of tag data), followed by
// "HEAD" at offset 267, or at 277 when the footer flag adds a 10-byte footer.
Data fileWithID3v2Tag(bool footer) {
    // Ten header bytes: "ID3", version 4, revision 0, flags (0x10 for the footer), then four size
    // bytes of seven bits each, so 00 00 02 01 gives 2 × 128 + 1 = 257.
    Data data{'I', 'D', '3', 4, 0, static_cast<std::uint8_t>(footer ? 0x10 : 0), 0, 0, 2, 1};
    // With the footer, 267 filler bytes stand for the 257 counted in the size plus the 10-byte
    // footer, so "HEAD" sits where a reader that adds the footer expects it.
    data.append(Data(std::vector<std::uint8_t>(footer ? 267 : 257, 0xAA)));
    data.append(Data::fromString("HEAD"));
    data.append(Data::fromString("tail"));
    return data;
}

// A source for each way of making one over the same file.
std::vector<std::shared_ptr<KMRInputSource>> sourcesFor(const foundation::URL &url) {
    std::vector<std::shared_ptr<KMRInputSource>> sources;
    // 0 asks for no flag, and 1 and 2 each set a single flag bit; open must answer true for all
    // three.
    for (KMRInputSourceFlags flags : {0U, 1U, 2U}) {
        NSErrorPtr error;
        auto source = KMRInputSource::inputSourceForURL(url, flags, &error);
        EXPECT_NE(source, nullptr) << (error ? error->description() : "");
        EXPECT_TRUE(source->open(&error));
        sources.push_back(source);
    }
    return sources;
}

// Prints the pointer with %p, so the expected descriptions match only if the sources print their
// address in that same form.
std::string addressOf(const void *object) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", object);
    return text;
}

} // namespace

// With no flags the factory gives an unopened file source. With both flags the memory-mapped kind
// wins and is already open. Loading alone gives a contents source that keeps the URL.
TEST(KMRInputSourceTests, FactoryFlagsChooseTheKindOfSource) {
    TemporaryDirectory directory;
    const auto url = directory.write("a.bin", Data::fromString("abc"));

    auto fileSource = KMRInputSource::inputSourceForURL(url);
    ASSERT_NE(dynamic_cast<KMRFileInputSource *>(fileSource.get()), nullptr);
    EXPECT_FALSE(fileSource->isOpen());
    EXPECT_TRUE(fileSource->open());
    EXPECT_TRUE(fileSource->isOpen());

    auto mapped = KMRInputSource::inputSourceForURL(url, KMRInputSourceFlagsMemoryMapFiles |
                                                             KMRInputSourceFlagsLoadFilesInMemory);
    EXPECT_NE(dynamic_cast<KMRMemoryMappedFileInputSource *>(mapped.get()), nullptr);
    EXPECT_TRUE(mapped->isOpen());
    auto contents = KMRInputSource::inputSourceForURL(url, KMRInputSourceFlagsLoadFilesInMemory);
    EXPECT_NE(dynamic_cast<KMRFileContentsInputSource *>(contents.get()), nullptr);
    EXPECT_EQ(contents->url(), url);

    // A file source names only the file's last path component, in quotes, while a data source
    // shows just its class and address.
    EXPECT_EQ(fileSource->description(), "<KMRFileInputSource " + addressOf(fileSource.get()) + ": \"a.bin\">");
    auto memory = KMRInputSource::inputSourceWithData(Data::fromString("x"));
    EXPECT_EQ(memory->description(), "<KMRDataInputSource " + addressOf(memory.get()) + ">");
}

// The same script runs over the three file-backed kinds, so any difference between them fails with
// that source's description in the trace.
TEST(KMRInputSourceTests, EveryKindReadsSeeksAndReportsTheSameBytes) {
    TemporaryDirectory directory;
    const auto url = directory.write("hello.bin", Data::fromString("hello world"));

    for (const auto &source : sourcesFor(url)) {
        SCOPED_TRACE(source->description());
        std::int64_t length = 0;
        EXPECT_TRUE(source->getLength(&length));
        EXPECT_EQ(length, 11);
        EXPECT_TRUE(source->supportsSeeking());

        char buffer[16] = {};
        std::int64_t count = 0;
        EXPECT_TRUE(source->readBytes(buffer, 5, &count));
        EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(count)), "hello");
        EXPECT_TRUE(source->seekToOffset(6));
        // Asking for 16 bytes at offset 6 of an 11-byte file yields the 5 that remain, answers
        // true rather than failing, and leaves the source at its end.
        EXPECT_TRUE(source->readBytes(buffer, 16, &count));
        EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(count)), "world");
        EXPECT_TRUE(source->atEOF());
        std::int64_t offset = 0;
        EXPECT_TRUE(source->getOffset(&offset));
        EXPECT_EQ(offset, 11);
        EXPECT_TRUE(source->close());
        EXPECT_FALSE(source->isOpen());
    }
}

// A file source is not at EOF just after opening an empty file; its first read succeeds with zero
// bytes and only then reports EOF.
TEST(KMRInputSourceTests, EmptyFileOpensAndReachesTheEndOnItsFirstRead) {
    TemporaryDirectory directory;
    auto source = KMRInputSource::inputSourceForURL(directory.write("empty", Data()));
    ASSERT_TRUE(source->open());
    EXPECT_FALSE(source->atEOF());
    char byte = 0;
    std::int64_t count = -1;
    EXPECT_TRUE(source->readBytes(&byte, 1, &count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(source->atEOF());

    // A mapped empty file, by contrast, is at its end before any read, and mapping zero bytes does
    // not make the factory fail.
    auto mapped = KMRInputSource::inputSourceForURL(directory.url("empty"), KMRInputSourceFlagsMemoryMapFiles);
    ASSERT_NE(mapped, nullptr);
    EXPECT_TRUE(mapped->atEOF());
}

// The plain file source defers opening, so its factory succeeds and open reports the missing file
// with ENOENT in the POSIX domain and the URL, and it logs the failed fopen.
TEST(KMRInputSourceTests, MissingFileFailsWithItsErrnoAndURL) {
    TemporaryDirectory directory;
    const auto url = directory.url("missing.flac");
    oslog::CaptureSink log;

    auto source = KMRInputSource::inputSourceForURL(url);
    NSErrorPtr error;
    EXPECT_FALSE(source->open(&error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
    EXPECT_EQ(error->code(), ENOENT);
    EXPECT_EQ(error->url(), url);
    EXPECT_TRUE(log.contains(oslog::Level::error, "fopen failed: No such file or directory (2)"));

    // With either memory flag the file is opened while the source is made, so the factory itself
    // returns null and fills in the same error.
    for (KMRInputSourceFlags flags : {KMRInputSourceFlagsMemoryMapFiles, KMRInputSourceFlagsLoadFilesInMemory}) {
        error = nullptr;
        EXPECT_EQ(KMRInputSource::inputSourceForURL(url, flags, &error), nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), ENOENT);
        EXPECT_EQ(error->url(), url);
    }
}

// Reads are clamped to what is left: 4 of the 10 bytes asked for, then 0, and both answer true.
TEST(KMRInputSourceTests, MemorySourceSeeksUpToItsLengthAndNoFurther) {
    const std::uint8_t bytes[] = {1, 2, 3, 4};
    auto source = KMRInputSource::inputSourceWithBytes(bytes, sizeof bytes);

    std::uint8_t buffer[10] = {};
    std::int64_t count = 0;
    EXPECT_TRUE(source->readBytes(buffer, 10, &count));
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(source->readBytes(buffer, 10, &count));
    EXPECT_EQ(count, 0);

    ASSERT_TRUE(source->seekToOffset(2));
    // Seeking exactly to the length is allowed and reaches the end. One past it, any negative
    // offset and both int64 extremes fail with EINVAL and leave the position at 4.
    EXPECT_TRUE(source->seekToOffset(4));
    EXPECT_TRUE(source->atEOF());
    for (std::int64_t offset : {std::int64_t{5}, std::int64_t{-1}, INT64_MIN, INT64_MAX}) {
        NSErrorPtr error;
        EXPECT_FALSE(source->seekToOffset(offset, &error)) << offset;
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
        EXPECT_EQ(error->code(), EINVAL);
        std::int64_t position = 0;
        EXPECT_TRUE(source->getOffset(&position));
        EXPECT_EQ(position, 4);
    }
}

TEST(KMRInputSourceTests, FileSourceRefusesANegativeSeekWithoutMoving) {
    TemporaryDirectory directory;
    auto source = KMRInputSource::inputSourceForURL(directory.write("f", Data::fromString("abcdef")));
    ASSERT_TRUE(source->open());
    ASSERT_TRUE(source->seekToOffset(3));

    NSErrorPtr error;
    // The refused seek reports EINVAL with the file's URL and does not move the position from 3.
    EXPECT_FALSE(source->seekToOffset(-10, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), EINVAL);
    EXPECT_EQ(error->url(), directory.url("f"));
    std::int64_t position = 0;
    EXPECT_TRUE(source->getOffset(&position));
    EXPECT_EQ(position, 3);
}

TEST(KMRInputSourceTests, TypedReadsHonourByteOrderAndFailQuietlyWhenShort) {
    auto source = KMRInputSource::inputSourceWithData(Data{0x00, 0x00, 0x01, 0x00, 0xAA, 0xBB, 0xCC});
    std::uint32_t value = 0;
    // Bytes 00 00 01 00 read as 0x00000100 = 256 big-endian and as 0x00010000 = 65536
    // little-endian.
    EXPECT_TRUE(source->readUInt32BigEndian(&value));
    EXPECT_EQ(value, 256U);
    ASSERT_TRUE(source->seekToOffset(0));
    EXPECT_TRUE(source->readUInt32LittleEndian(&value));
    EXPECT_EQ(value, 65536U);

    // After the little-endian read the position is 4 and only 3 bytes remain, so both 32-bit reads
    // are short. They answer false and set no error, as the surviving sentinel shows.
    NSErrorPtr error = sentinelError();
    EXPECT_FALSE(source->readUInt32BigEndian(&value, &error));
    ASSERT_TRUE(source->seekToOffset(4));
    EXPECT_FALSE(source->readUInt32LittleEndian(&value, &error));
    EXPECT_EQ(error->domain(), "Sentinel");

    ASSERT_TRUE(source->seekToOffset(4));
    std::uint16_t ui16 = 0;
    // From offset 4 the 16-bit big-endian read gives 0xAABB, and the next signed byte, 0xCC, comes
    // back as -52.
    EXPECT_TRUE(source->readUInt16BigEndian(&ui16));
    EXPECT_EQ(ui16, 0xAABB);
    std::int8_t i8 = 0;
    EXPECT_TRUE(source->readInt8(&i8));
    EXPECT_EQ(i8, static_cast<std::int8_t>(0xCC));

    auto eight = KMRInputSource::inputSourceWithData(Data{1, 2, 3, 4, 5, 6, 7, 8});
    std::uint64_t ui64 = 0;
    EXPECT_TRUE(eight->readUInt64BigEndian(&ui64));
    EXPECT_EQ(ui64, 0x0102030405060708U);
}

TEST(KMRInputSourceTests, ID3v2HeaderTests) {
    // Four size bytes of 0x7F are the largest seven-bit-per-byte size, 2^28 − 1 = 268435455, and
    // the total adds the 10-byte header.
    const Data largest{'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    EXPECT_TRUE(isID3v2Header(largest));
    EXPECT_EQ(id3v2TagTotalSize(largest), 268435455U + 10);

    struct Case {
        std::size_t index;
        std::uint8_t value;
    };
    // Each case spoils one byte the check inspects: a size byte with its top bit set, version or
    // revision 0xFF, a flag bit, or a lowercase tag name.
    for (Case broken : {Case{9, 0x80}, Case{6, 0x80}, Case{3, 0xFF}, Case{4, 0xFF}, Case{5, 0x01}, Case{0, 'i'}}) {
        Data data = largest;
        data[broken.index] = broken.value;
        EXPECT_FALSE(isID3v2Header(data)) << broken.index;
    }
    // Nine bytes, one short of a full header, are no header, and three bytes give a total size of
    // 0.
    EXPECT_FALSE(isID3v2Header(Data{'I', 'D', '3', 4, 0, 0, 0, 0, 0}));
    EXPECT_EQ(id3v2TagTotalSize(Data{'I', 'D', '3'}), 0U);
}

TEST(KMRInputSourceTests, HeaderReadSkipsAnID3v2TagAndRestoresThePosition) {
    TemporaryDirectory directory;
    for (bool footer : {false, true}) {
        const Data contents = fileWithID3v2Tag(footer);
        auto fileSource = KMRInputSource::inputSourceForURL(directory.write("tagged.mp3", contents));
        ASSERT_TRUE(fileSource->open());
        for (const auto &source : {fileSource, KMRInputSource::inputSourceWithData(contents)}) {
            SCOPED_TRACE(footer ? "footer" : "no footer");
            // On both a file and a data source, a skipping header read from offset 5 passes the
            // tag (267 bytes, or 277 with the footer) to find "HEAD", then puts the source back at
            // 5.
            ASSERT_TRUE(source->seekToOffset(5));
            NSErrorPtr error;
            auto header = source->readHeaderOfLength(4, true, &error);
            ASSERT_TRUE(header) << error->description();
            EXPECT_EQ(header->stringView(), "HEAD");
            std::int64_t position = 0;
            EXPECT_TRUE(source->getOffset(&position));
            EXPECT_EQ(position, 5);

            // Without skipping, the read starts at the beginning of the input, not at the current
            // offset, so it returns the tag's own "ID3".
            header = source->readHeaderOfLength(3, false);
            ASSERT_TRUE(header);
            EXPECT_EQ(header->stringView(), "ID3");
        }
    }
}

TEST(KMRInputSourceTests, HeaderReadOnAFileHandle) {
    TemporaryDirectory directory;
    for (bool footer : {false, true}) {
        SCOPED_TRACE(footer ? "footer" : "no footer");
        auto handle = foundation::FileHandle::fileHandleForReadingFromURL(
            directory.write("tagged.mp3", fileWithID3v2Tag(footer)));
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(handle->seekToOffset(7));
        NSErrorPtr error;
        // The free function does the same on a plain file handle and likewise restores the
        // handle's offset, here 7.
        auto header = readHeaderOfLength(*handle, 4, true, &error);
        ASSERT_TRUE(header) << error->description();
        EXPECT_EQ(header->stringView(), "HEAD");
        std::uint64_t offset = 0;
        EXPECT_TRUE(handle->getOffset(&offset));
        EXPECT_EQ(offset, 7U);
        EXPECT_EQ(readHeaderOfLength(*handle, 3, false)->stringView(), "ID3");
    }

    auto shortFile =
        foundation::FileHandle::fileHandleForReadingFromURL(directory.write("short", Data::fromString("fLa")));
    NSErrorPtr error;
    // Three bytes cannot give a 4-byte header. The EINVAL error carries no user info, so unlike
    // the source errors it names no URL.
    EXPECT_FALSE(readHeaderOfLength(*shortFile, 4, false, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
    EXPECT_EQ(error->code(), EINVAL);
    EXPECT_TRUE(error->userInfo().empty());
    // The next read starts from the beginning again.
    EXPECT_EQ(readHeaderOfLength(*shortFile, 3, true)->stringView(), "fLa");

    error = nullptr;
    ASSERT_TRUE(shortFile->close());
    // A closed handle fails the read with the descriptor's EBADF.
    EXPECT_FALSE(readHeaderOfLength(*shortFile, 3, false, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), EBADF);
}

TEST(KMRInputSourceTests, HeaderReadFailsOnShortInputAndOnPipes) {
    NSErrorPtr error;
    auto shortSource = KMRInputSource::inputSourceWithData(Data::fromString("fLa"));
    // A data source too short for the header also fails with EINVAL.
    EXPECT_FALSE(shortSource->readHeaderOfLength(4, false, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
    EXPECT_EQ(error->code(), EINVAL);

    // A pipe is no file to decode: a file source refuses it.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "fLaC", 4), 4);
    // /proc/self/fd gives the pipe's read end a path, so a file URL can name a pipe.
    auto pipeURL = foundation::URL::fileURL("/proc/self/fd/" + std::to_string(fds[0]));
    error = nullptr;
    EXPECT_FALSE(KMRInputSource::inputSourceForURL(pipeURL)->open(&error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
    EXPECT_EQ(error->code(), EINVAL);
    ::close(fds[0]);
    ::close(fds[1]);

    // PipeInputSource carries the same bytes and URL but refuses to seek, so the header read fails
    // with notSeekable in the input-source domain, with its message and the URL.
    PipeInputSource pipeSource(Data::fromString("fLaC"), pipeURL);
    error = nullptr;
    EXPECT_FALSE(pipeSource.readHeaderOfLength(4, false, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), KMRInputSourceErrorDomain);
    EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRInputSourceErrorCode::notSeekable));
    EXPECT_EQ(error->localizedDescription(), "The input does not support seeking.");
    EXPECT_EQ(error->url(), pipeURL);
}

TEST(KMRInputSourceTests, ReadDataOfLengthReturnsWhatIsThere) {
    auto source = KMRInputSource::inputSourceWithData(Data::fromString("abc"));
    // A zero length gives empty data rather than null.
    auto empty = source->readDataOfLength(0);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    // A length taken from a damaged file asks for far more than there is.
    auto data = source->readDataOfLength(UINT64_C(1) << 40);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->stringView(), "abc");
}

TEST(KMRInputSourceTests, ClosedMemorySourceStaysClosed) {
    void *bytes = std::malloc(4);
    std::memcpy(bytes, "abcd", 4);
    auto source = KMRInputSource::inputSourceWithBytesNoCopy(bytes, 4, true);
    char buffer[4];
    std::int64_t count = 0;
    EXPECT_TRUE(source->readBytes(buffer, 4, &count));
    EXPECT_EQ(std::string(buffer, 4), "abcd");

    EXPECT_TRUE(source->close());
    EXPECT_FALSE(source->isOpen());
    // After close, open still answers true but isOpen stays false, so a closed memory source is
    // not reopened.
    EXPECT_TRUE(source->open());
    EXPECT_FALSE(source->isOpen());
}

TEST(KMRInputSourceTests, ErrorDomainDescribesItsCodes) {
    EXPECT_EQ(KMRInputSourceErrorDomain, std::string("org.lyrafon.AudioEngine.InputSource"));
    const char *expected[] = {"The requested file was not found.", "An input/output error occurred.",
                              "The input does not support seeking."};
    // Codes 0 to 2 have built-in descriptions. Code 3 gets none, code 0 supplies no failure
    // reason, and a description given in the user info overrides the built-in one.
    for (std::int64_t code = 0; code < 3; ++code)
        EXPECT_EQ(foundation::NSError(KMRInputSourceErrorDomain, code).localizedDescription(), expected[code]);
    EXPECT_FALSE(
        foundation::NSError(KMRInputSourceErrorDomain, 3).userInfoValue(foundation::NSLocalizedDescriptionKey));
    EXPECT_FALSE(
        foundation::NSError(KMRInputSourceErrorDomain, 0).userInfoValue(foundation::NSLocalizedFailureReasonErrorKey));
    // A description of the error's own wins.
    foundation::NSError own(KMRInputSourceErrorDomain, 0, {{foundation::NSLocalizedDescriptionKey, "Own"}});
    EXPECT_EQ(own.localizedDescription(), "Own");
}
