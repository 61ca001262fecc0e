/*
 * Checks that FileStream applies TagLib-style edits so that a save either lands whole or leaves
 * the file as it was. Edits lists each edit with the bytes it should produce and whether it shifts
 * bytes; the tests replay every edit on a fresh 4096-byte file, where finishSave(true) commits and
 * finishSave(false) or destruction discards. The failing_calls wrappers make each pwrite,
 * ftruncate, fsync and rename fail in turn, and inode numbers show whether a save wrote in place
 * or replaced the file. Other tests cover symbolic links, reads past the end, read-only streams
 * and paths that are not regular files.
 */
#include "engine/files/taglib/FileStream.h"

#include "tests/engine/files/taglib/FailingSystemCalls.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;
using failing_calls::Call;
using kmr::tl::FileStream;

// Deterministic bytes from a 32-bit xorshift state started at seed times a fixed constant; a seed
// of 0 gives all zeros, since xorshift keeps 0 at 0.
Bytes Pattern(size_t size, uint8_t seed = 1) {
    Bytes bytes(size);
    uint32_t x = 0x9E3779B9u * seed;
    for (uint8_t &b : bytes) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = uint8_t(x);
    }
    return bytes;
}

TagLib::ByteVector Vector(const Bytes &bytes) {
    // ByteVector takes an unsigned int size, so the vector's size is cast down.
    return TagLib::ByteVector(reinterpret_cast<const char *>(bytes.data()), static_cast<unsigned int>(bytes.size()));
}

Bytes Read(const std::filesystem::path &path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void Write(const std::filesystem::path &path, const Bytes &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The inode tells a write in place from a new file that has taken the original's place.
ino_t Inode(const std::filesystem::path &path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_ino;
}

// One entry after a save means no temporary file was left behind.
size_t EntriesIn(const std::filesystem::path &folder) {
    return size_t(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

// What a save does to the file, and what the file should hold afterwards.
struct Edit {
    const char *name;
    std::function<void(FileStream &)> apply;
    std::function<Bytes(Bytes)> expect;
    // True when the edit shifts bytes after it, which the tests expect to end as a new file with a
    // new inode.
    bool movesBytes;
};

// Replaces `replace` bytes at `at` with data: replace 0 inserts, and empty data removes.
Bytes Splice(Bytes bytes, size_t at, size_t replace, const Bytes &data) {
    bytes.erase(bytes.begin() + long(at), bytes.begin() + long(at + replace));
    bytes.insert(bytes.begin() + long(at), data.begin(), data.end());
    return bytes;
}

const Bytes kTag = Pattern(300, 7);
const Bytes kCover = Pattern(300 * 1024, 9);

std::vector<Edit> Edits() {
    // In the edits marked false no existing byte changes position: "same size" swaps 300 bytes for
    // 300, and 4000 + 96 and 3000 + 1096 both reach the end at 4096, so one only grows the tail
    // and the other only cuts it.
    return {
        {"same size", [](FileStream &s) { s.insert(Vector(kTag), 10, kTag.size()); },
         [](Bytes b) { return Splice(b, 10, kTag.size(), kTag); }, false},
        {"overwrite then grow at the end",
         [](FileStream &s) {
             s.seek(0);
             s.writeBlock(Vector(Pattern(16, 3)));
             s.insert(Vector(kTag), 4000, 96);
         },
         [](Bytes b) { return Splice(Splice(b, 0, 16, Pattern(16, 3)), 4000, 96, kTag); }, false},
        {"remove the end", [](FileStream &s) { s.removeBlock(3000, 1096); },
         [](Bytes b) { return Bytes(b.begin(), b.begin() + 3000); }, false},
        {"truncate", [](FileStream &s) { s.truncate(100); }, [](Bytes b) { return Bytes(b.begin(), b.begin() + 100); },
         false},
        {"insert at the start",
         [](FileStream &s) {
             s.seek(0);
             s.writeBlock(Vector(Pattern(8, 4)));
             s.insert(Vector(kCover), 0, 8);
         },
         [](Bytes b) { return Splice(b, 0, 8, kCover); }, true},
        {"several shifts",
         [](FileStream &s) {
             s.insert(Vector(kTag), 100, 10);
             s.removeBlock(2000, 500);
             s.insert(Vector(kTag), 5, 0);
             // Twenty bytes back from the end of the already edited stream, matching b.size() - 20
             // in the expectation.
             s.seek(-20, TagLib::IOStream::End);
             s.writeBlock(Vector(Pattern(20, 5)));
         },
         [](Bytes b) {
             b = Splice(Splice(Splice(b, 100, 10, kTag), 2000, 500, {}), 5, 0, kTag);
             return Splice(b, b.size() - 20, 20, Pattern(20, 5));
         },
         true},
        {"remove from the middle", [](FileStream &s) { s.removeBlock(10, 20); },
         [](Bytes b) { return Splice(b, 10, 20, {}); }, true},
    };
}

class FileStreamTests : public ::testing::Test {
protected:
    // Every test starts from the same 4096-byte file.
    void SetUp() override { Write(path_, original_); }

    const TemporaryDirectory folder_;
    const std::filesystem::path path_ = folder_.pathFor("song.flac");
    const Bytes original_ = Pattern(4096);
};

TEST_F(FileStreamTests, SavesInPlaceOnlyWhatMovesNoByte) {
    for (const Edit &edit : Edits()) {
        SCOPED_TRACE(edit.name);
        Write(path_, original_);
        ::chmod(path_.c_str(), 0640);
        const ino_t inode = Inode(path_);
        {
            FileStream stream(path_.string(), false);
            ASSERT_TRUE(stream.isOpen());
            ASSERT_FALSE(stream.readOnly());
            edit.apply(stream);
            EXPECT_FALSE(stream.failed());
            // The stream reads what it wrote.
            stream.seek(0);
            const Bytes expected = edit.expect(original_);
            EXPECT_EQ(stream.length(), long(expected.size()));
            const TagLib::ByteVector content = stream.readBlock(stream.length());
            EXPECT_EQ(Bytes(content.begin(), content.end()), expected);
            EXPECT_TRUE(stream.finishSave(true));
        }
        EXPECT_EQ(Read(path_), edit.expect(original_));
        // In-place edits keep the inode; shifting edits end up as a different file.
        EXPECT_EQ(Inode(path_) != inode, edit.movesBytes);
        EXPECT_EQ(std::filesystem::status(path_).permissions(), std::filesystem::perms(0640));
        EXPECT_EQ(EntriesIn(folder_.path()), 1u);
    }
}

TEST_F(FileStreamTests, AFailedSaveLeavesTheFileAsItWas) {
    const Call calls[] = {Call::pwrite, Call::ftruncate, Call::fsync, Call::rename};
    for (const Edit &edit : Edits()) {
        for (const Call call : calls) {
            // Every call of the kind fails in turn, until the save makes none of them.
            for (int n = 1;; ++n) {
                SCOPED_TRACE(std::string(edit.name) + ", failing call " + std::to_string(int(call)) + " number " +
                             std::to_string(n));
                Write(path_, original_);
                bool saved;
                int made;
                int renames;
                {
                    // Odd n fails with EIO and even n with ENOSPC, so both errors are met.
                    failing_calls::Armed armed(call, n, n % 2 ? EIO : ENOSPC);
                    FileStream stream(path_.string(), false);
                    edit.apply(stream);
                    saved = stream.finishSave(true);
                    // Read before Armed resets the counts at the end of the block.
                    made = failing_calls::Count(call);
                    renames = failing_calls::Count(Call::rename);
                }
                EXPECT_EQ(EntriesIn(folder_.path()), 1u);
                // Fewer calls than n means the n-th never happened, so this save ran unharmed and
                // the loop for this kind ends.
                if (made < n) {
                    EXPECT_TRUE(saved);
                    EXPECT_EQ(Read(path_), edit.expect(original_));
                    break;
                }
                // Only the folder's fsync comes after the new file took the original's place.
                const bool afterRename = call == Call::fsync && renames == 1 && n == made;
                // Any other failure, in place or not, must report false and leave the original
                // bytes.
                EXPECT_EQ(saved, afterRename);
                // ASSERT stops at the first wrong file instead of repeating the failure for every
                // later n.
                ASSERT_EQ(Read(path_), saved ? edit.expect(original_) : original_);
            }
        }
    }
}

TEST_F(FileStreamTests, ASaveThatFailsOrEndsUnfinishedChangesNothing) {
    for (const Edit &edit : Edits()) {
        SCOPED_TRACE(edit.name);
        {
            FileStream stream(path_.string(), false);
            edit.apply(stream);
            // false discards the edits even though no call failed.
            EXPECT_FALSE(stream.finishSave(false));
        }
        EXPECT_EQ(Read(path_), original_);
        {
            // Destroyed in the middle of a save, as when TagLib throws.
            FileStream stream(path_.string(), false);
            edit.apply(stream);
        }
        EXPECT_EQ(Read(path_), original_);
        EXPECT_EQ(EntriesIn(folder_.path()), 1u);
    }
}

TEST_F(FileStreamTests, ASymbolicLinkStaysALink) {
    const std::filesystem::path link = folder_.pathFor("link.flac");
    // The stream opens the link; the edit must reach the target at path_.
    std::filesystem::create_symlink(path_, link);
    {
        FileStream stream(link.string(), false);
        stream.insert(Vector(kTag), 0, 0);
        EXPECT_TRUE(stream.finishSave(true));
    }
    // Replacing the link with a regular file would fail here.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Read(path_), Splice(original_, 0, 0, kTag));
}

TEST_F(FileStreamTests, ReadsNoMoreThanTheFileHolds) {
    FileStream stream(path_.string(), true);
    ASSERT_TRUE(stream.isOpen());
    EXPECT_TRUE(stream.readOnly());
    stream.seek(4000);
    // Asks for far more than remains; only the 96 bytes from 4000 to the end come back.
    const TagLib::ByteVector tail = stream.readBlock(0xFFFFFFFFul);
    EXPECT_EQ(Bytes(tail.begin(), tail.end()), Bytes(original_.begin() + 4000, original_.end()));
    // At the end a read gives an empty block.
    EXPECT_TRUE(stream.readBlock(10).isEmpty());
    // A failed seek leaves the position at 4096, where the reads ended.
    stream.seek(-1, TagLib::IOStream::Beginning);
    EXPECT_EQ(stream.tell(), 4096);
    EXPECT_TRUE(stream.failed()) << "a seek before the start fails";

    // Writing through a read-only stream fails and changes nothing.
    FileStream reader(path_.string(), true);
    // A read-only stream refuses the write, and a commit after it reports false.
    reader.writeBlock(Vector(kTag));
    EXPECT_TRUE(reader.failed());
    EXPECT_FALSE(reader.finishSave(true));
    EXPECT_EQ(Read(path_), original_);
}

TEST_F(FileStreamTests, OpensOnlyRegularFiles) {
    // A missing path, a directory and a FIFO all fail to open.
    EXPECT_FALSE(FileStream(folder_.pathFor("missing.flac").string(), false).isOpen());
    EXPECT_FALSE(FileStream(folder_.path().string(), true).isOpen());
    const std::filesystem::path fifo = folder_.pathFor("fifo.flac");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(FileStream(fifo.string(), true).isOpen()) << "and does not wait for a writer";
}

TEST_F(FileStreamTests, AFileThatMayOnlyBeReadOpensReadOnly) {
    // Root may write anything: the check runs in a child that gives up its privileges.
    ::chmod(path_.c_str(), 0444);
    ::chmod(folder_.path().c_str(), 0755);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child exits with 2 if it cannot drop root, 1 if the stream opened writable or the
        // save succeeded, and 0 otherwise; _exit skips the exit handlers copied from the test
        // process.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        FileStream stream(path_.string(), false);
        stream.insert(Vector(kTag), 0, 0);
        ::_exit(stream.isOpen() && stream.readOnly() && !stream.finishSave(true) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WIFEXITED rules out a child killed by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Read(path_), original_);
}

} // namespace
