/*
 * Implements TagLib's stream on a POSIX descriptor, with a 4 KiB read-ahead window and saves that
 * either commit or roll back. Reads go through pread, and small ones are served from the window.
 * Every change goes through writeAt, truncateTo or replaceShifting. In place, these first keep
 * aside the original bytes they change, up to 4 MiB in all, so that restoreOriginal can put them
 * back. A change that would shift bytes, or keep too much, goes to moveBeside instead. It builds
 * the new content in a hidden file next to the resolved target, restores the original, and
 * switches fd_ to the new file. finishSave then either commits (fsync and rename) or rolls back.
 * Every failure passes through fail, which blocks the commit.
 */
#include "engine/files/taglib/FileStream.h"

#include "engine/KMRAudioEngine.h"
#include "platform/foundation/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kmr::tl {

namespace {

// The most original bytes kept aside for in-place changes; a save that would change more in place
// writes a new file instead.
constexpr size_t kKeepLimit = 4 * 1024 * 1024;
// The piece in which bytes are copied between files.
constexpr size_t kCopySize = 1024 * 1024;

const oslog::Logger &Log() {
    return kmr::log::audioFile();
}

// Bytes read; fewer than `count` only at the end of the file; -1 with errno on failure.
int64_t ReadAt(int fd, uint8_t *bytes, size_t count, int64_t offset) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, bytes + done, count - done, static_cast<off_t>(offset + int64_t(done)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // A zero return means end of file; the short count tells the caller this apart from an
        // error.
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

bool WriteAt(int fd, const uint8_t *bytes, size_t count, int64_t offset) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd, bytes + done, count - done, static_cast<off_t>(offset + int64_t(done)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write that takes no byte is reported as ENOSPC, so that the loop ends and the failure
        // has a reason.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// TagLib passes unsigned offsets; values above LONG_MAX would turn negative as int64_t.
bool FitsOffset(unsigned long value) {
    return value <= static_cast<unsigned long>(std::numeric_limits<long>::max());
}

} // namespace

FileStream::FileStream(std::string path, bool openReadOnly) : path_(std::move(path)) {
    // Only a regular file is taken, and a FIFO's open never waits for a writer.
    struct stat status {};
    if (!openReadOnly) {
        fd_ = foundation::openRegularFile(path_.c_str(), O_RDWR, &status);
        // Only permission and read-only errors fall back to read-only; any other error leaves fd_
        // at -1 and isOpen() false.
        if (fd_ < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
            openReadOnly = true;
    }
    if (openReadOnly)
        fd_ = foundation::openRegularFile(path_.c_str(), O_RDONLY, &status);
    readOnly_ = openReadOnly;
    if (fd_ < 0)
        return;
    length_ = status.st_size;
}

FileStream::~FileStream() {
    // A save that never reached finishSave is put back before the descriptors close, since
    // rollBack still uses both of them.
    if (changed_ || beside_)
        rollBack();
    if (fd_ >= 0)
        ::close(fd_);
    if (originalFd_ >= 0)
        ::close(originalFd_);
}

void FileStream::fail(const char *what, int code) {
    // failed_ is never cleared, so one failure makes every later finishSave answer false.
    failed_ = true;
    errno = code;
    kmr::logCLibraryFailure(Log(), std::string(what) + " failed for \"" + path_ + "\"");
}

TagLib::ByteVector FileStream::readBlock(unsigned long length) {
    if (fd_ < 0 || length == 0 || position_ >= length_)
        return {};
    // Never more than the file holds, whatever size a hostile header asks for.
    const auto count = static_cast<size_t>(
        std::min<uint64_t>({length, uint64_t(length_ - position_), std::numeric_limits<unsigned int>::max()}));
    // A request that fits in the window is served from it; the window is refilled from position_
    // only when the whole request is not already inside.
    if (count <= cache_.size()) {
        const bool cached =
            position_ >= cacheOffset_ && position_ + int64_t(count) <= cacheOffset_ + int64_t(cacheSize_);
        if (!cached) {
            const int64_t got = ReadAt(fd_, cache_.data(), cache_.size(), position_);
            if (got < 0) {
                cacheSize_ = 0;
                fail("pread", errno);
                return {};
            }
            cacheSize_ = static_cast<size_t>(got);
            cacheOffset_ = position_;
        }
        const size_t from = static_cast<size_t>(position_ - cacheOffset_);
        const size_t got = std::min(count, cacheSize_ - from);
        position_ += int64_t(got);
        return TagLib::ByteVector(reinterpret_cast<const char *>(cache_.data() + from), static_cast<unsigned int>(got));
    }
    // Larger reads bypass the window and shrink to what pread returned.
    TagLib::ByteVector block(static_cast<unsigned int>(count), 0);
    const int64_t got = ReadAt(fd_, reinterpret_cast<uint8_t *>(block.data()), count, position_);
    if (got < 0) {
        fail("pread", errno);
        return {};
    }
    block.resize(static_cast<unsigned int>(got));
    position_ += got;
    return block;
}

void FileStream::seek(long offset, Position p) {
    const int64_t base = p == Beginning ? 0 : p == Current ? position_ : length_;
    int64_t target = 0;
    // A target that overflows or goes below 0 is a failure and leaves the position unchanged; a
    // target past the end is allowed, and reads there return nothing.
    if (__builtin_add_overflow(base, int64_t(offset), &target) || target < 0) {
        fail("seek", EINVAL);
        return;
    }
    position_ = target;
}

bool FileStream::checkWritable() {
    if (fd_ >= 0 && !readOnly_)
        return true;
    fail("write", EBADF);
    return false;
}

void FileStream::writeBlock(const TagLib::ByteVector &data) {
    if (!checkWritable())
        return;
    if (writeAt(position_, reinterpret_cast<const uint8_t *>(data.data()), data.size()))
        position_ += data.size();
}

void FileStream::insert(const TagLib::ByteVector &data, unsigned long start, unsigned long replace) {
    if (!checkWritable())
        return;
    // This also rejects a start + replace that would overflow long.
    if (!FitsOffset(start) || !FitsOffset(replace) || replace > static_cast<unsigned long>(LONG_MAX) - start) {
        fail("insert", EINVAL);
        return;
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(data.data());
    const size_t size = data.size();
    const auto at = static_cast<int64_t>(start);
    const auto replaced = static_cast<int64_t>(replace);
    // For example, in a 1000-byte file, 50 bytes at 900 replacing 200 reach past the end. Bytes
    // 900 to 950 are written, and the file is cut to 950. An equal-size replacement inside the
    // file is written without a truncation.
    if (int64_t(size) == replaced || at + replaced >= length_) {
        // Nothing after the replaced bytes moves.
        const int64_t end = at + int64_t(size);
        if (writeAt(at, bytes, size) && end < length_ && at + replaced >= length_)
            truncateTo(end);
    } else {
        replaceShifting(bytes, size, at, replaced);
    }
    position_ = at + int64_t(size);
}

void FileStream::removeBlock(unsigned long start, unsigned long length) {
    if (!checkWritable())
        return;
    if (!FitsOffset(start) || !FitsOffset(length)) {
        fail("removeBlock", EINVAL);
        return;
    }
    const auto at = static_cast<int64_t>(start);
    if (length == 0 || at >= length_)
        return;
    // For example, removing 200 bytes at 900 from a 1000-byte file truncates it to 900; a removal
    // inside the file shifts the tail.
    if (static_cast<int64_t>(length) >= length_ - at)
        truncateTo(at);
    else
        replaceShifting(nullptr, 0, at, static_cast<int64_t>(length));
}

void FileStream::truncate(long length) {
    if (!checkWritable())
        return;
    if (length < 0) {
        fail("ftruncate", EINVAL);
        return;
    }
    truncateTo(length);
}

bool FileStream::keep(int64_t offset, int64_t count, bool &tooMuch) {
    tooMuch = false;
    if (!changed_) {
        changed_ = true;
        originalLength_ = length_;
    }
    // Original bytes beyond the current length were kept by the truncation that removed them.
    const int64_t end = std::min({offset + count, length_, originalLength_});
    if (offset >= end)
        return true;
    const auto size = static_cast<size_t>(end - offset);
    // The limit counts every kept range, including overlapping ones.
    if (keptBytes_ + size > kKeepLimit) {
        tooMuch = true;
        return false;
    }
    Kept kept{offset, std::vector<uint8_t>(size)};
    // A short read leaves errno as it was, possibly 0, hence EIO.
    if (ReadAt(fd_, kept.bytes.data(), size, offset) != int64_t(size)) {
        fail("pread", errno ? errno : EIO);
        return false;
    }
    keptBytes_ += size;
    kept_.push_back(std::move(kept));
    return true;
}

bool FileStream::writeAt(int64_t offset, const uint8_t *bytes, size_t count) {
    if (count == 0)
        return true;
    // Bytes of the new file are not kept, because a rollback discards the whole file.
    if (!beside_) {
        bool tooMuch = false;
        if (!keep(offset, int64_t(count), tooMuch)) {
            if (!tooMuch)
                return false;
            // The part of the write that overlaps existing bytes is what moveBeside replaces. For
            // example, 10 MiB written at 500 in a 1000-byte file replaces 500 bytes, and the new
            // length is 500 + 10 MiB.
            if (!moveBeside(bytes, count, offset, std::max<int64_t>(0, std::min(int64_t(count), length_ - offset))))
                return false;
            return true;
        }
    }
    // The window may hold the bytes about to change.
    cacheSize_ = 0;
    if (!WriteAt(fd_, bytes, count, offset)) {
        fail("pwrite", errno);
        return false;
    }
    length_ = std::max(length_, offset + int64_t(count));
    return true;
}

bool FileStream::truncateTo(int64_t length) {
    if (length == length_)
        return true;
    if (!beside_) {
        bool tooMuch = false;
        // Growing the file keeps nothing, because end falls at or below offset. A cut larger than
        // the keep limit moves beside with no data, replacing the cut-off bytes.
        if (!keep(length, length_ - length, tooMuch)) {
            if (!tooMuch)
                return false;
            return moveBeside(nullptr, 0, length, length_ - length);
        }
    }
    cacheSize_ = 0;
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
        fail("ftruncate", errno);
        return false;
    }
    length_ = length;
    return true;
}

void FileStream::replaceShifting(const uint8_t *data, size_t size, int64_t start, int64_t replace) {
    if (!beside_) {
        moveBeside(data, size, start, replace);
        return;
    }
    // The new file is ours alone: its tail moves in place.
    const int64_t tailFrom = start + replace;
    const int64_t tailCount = length_ - tailFrom;
    const int64_t tailTo = start + int64_t(size);
    cacheSize_ = 0;
    // The tail moves before the data is written, so the data never lands on tail bytes that have
    // not moved yet. For example, with length 1000, start 100, replace 50 and size 80, bytes 150
    // to 1000 go to 180, and the length becomes 1030.
    if (!moveWithin(tailFrom, tailTo, tailCount) || !WriteAt(fd_, data, size, start)) {
        fail("pwrite", errno);
        return;
    }
    const int64_t newLength = tailTo + tailCount;
    if (newLength < length_ && ::ftruncate(fd_, static_cast<off_t>(newLength)) != 0) {
        fail("ftruncate", errno);
        return;
    }
    length_ = newLength;
}

int FileStream::openBesideFile(const std::string &target, std::string &besidePath) {
    const std::filesystem::path targetPath(target);
    // The hidden name sits in the target's own folder, so the final rename stays within one file
    // system; mkostemp fills the X's in place.
    besidePath = (targetPath.parent_path() / ("." + targetPath.filename().string() + ".XXXXXX")).string();
    return ::mkostemp(besidePath.data(), O_CLOEXEC);
}

bool FileStream::moveBeside(const uint8_t *data, size_t size, int64_t start, int64_t replace) {
    // A symbolic link stays one: the new file replaces what it points to.
    char *resolved = ::realpath(path_.c_str(), nullptr);
    if (!resolved) {
        fail("realpath", errno);
        return false;
    }
    targetPath_ = resolved;
    std::free(resolved);

    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        fail("fstat", errno);
        return false;
    }
    const int beside = openBesideFile(targetPath_, besidePath_);
    if (beside < 0) {
        fail("mkostemp", errno);
        return false;
    }
    // errno is saved first, because close and unlink may change it.
    auto abandon = [&](const char *what) {
        const int code = errno;
        ::close(beside);
        ::unlink(besidePath_.c_str());
        besidePath_.clear();
        fail(what, code);
        return false;
    };
    // 07777 keeps the setuid, setgid and sticky bits along with the permissions.
    if (::fchmod(beside, status.st_mode & 07777) != 0)
        return abandon("fchmod");
    // Keeping the owner needs the privilege to give files away; without it the saving user owns
    // the new file, as any editor's save would leave it.
    if ((status.st_uid != ::geteuid() || status.st_gid != ::getegid()) &&
        ::fchown(beside, status.st_uid, status.st_gid) != 0)
        Log().info("The new file for \"%{public}s\" keeps the saving user as owner", path_);

    const int64_t head = std::min(start, length_);
    const int64_t tailFrom = std::min(start + replace, length_);
    const int64_t tailCount = length_ - tailFrom;
    // The new file is the head, then the data, then the tail read from the current descriptor, so
    // in-place changes made earlier in this save are carried into it.
    if (!copyRange(fd_, 0, beside, 0, head))
        return abandon("copying");
    if (!WriteAt(beside, data, size, start))
        return abandon("pwrite");
    if (!copyRange(fd_, tailFrom, beside, start + int64_t(size), tailCount))
        return abandon("copying");

    // The original goes back to what it was (or when that fails, once more when the save ends);
    // from here on the save works on the new file.
    if (!restoreOriginal())
        fail("restoring", errno);
    // The original stays open, so that a rollback can return to it; commit closes it.
    originalFd_ = fd_;
    fd_ = beside;
    beside_ = true;
    length_ = start + int64_t(size) + tailCount;
    cacheSize_ = 0;
    return !failed_;
}

bool FileStream::copyRange(int from, int64_t fromOffset, int to, int64_t toOffset, int64_t count) {
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, kCopySize)));
    while (count > 0) {
        const auto piece = static_cast<size_t>(std::min<int64_t>(count, int64_t(buffer.size())));
        const int64_t got = ReadAt(from, buffer.data(), piece, fromOffset);
        // count 0 never enters the loop; a read that comes back short means the file shrank.
        if (got != int64_t(piece)) {
            if (got >= 0)
                errno = EIO; // the file shrank under us
            return false;
        }
        if (!WriteAt(to, buffer.data(), piece, toOffset))
            return false;
        fromOffset += int64_t(piece);
        toOffset += int64_t(piece);
        count -= int64_t(piece);
    }
    return true;
}

bool FileStream::moveWithin(int64_t from, int64_t to, int64_t count) {
    if (from == to || count <= 0)
        return true;
    // Moving towards the start, a forward copy only overwrites bytes that have already been read.
    if (to < from)
        return copyRange(fd_, from, fd_, to, count);
    // Moving towards the end: the last piece first, so nothing is overwritten before it is read.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, kCopySize)));
    int64_t remaining = count;
    while (remaining > 0) {
        const auto piece = static_cast<size_t>(std::min<int64_t>(remaining, int64_t(buffer.size())));
        remaining -= int64_t(piece);
        if (ReadAt(fd_, buffer.data(), piece, from + remaining) != int64_t(piece) ||
            !WriteAt(fd_, buffer.data(), piece, to + remaining))
            return false;
    }
    return true;
}

bool FileStream::restoreOriginal() {
    if (!changed_)
        return true;
    cacheSize_ = 0;
    bool restored = true;
    // Ranges are written back newest first, so where kept ranges overlap, the oldest copy, which
    // holds the original bytes, lands last.
    for (auto kept = kept_.rbegin(); kept != kept_.rend(); ++kept)
        restored = WriteAt(fd_, kept->bytes.data(), kept->bytes.size(), kept->offset) && restored;
    // The truncation removes appended bytes; bytes that a truncation cut off were already written
    // back above.
    restored = ::ftruncate(fd_, static_cast<off_t>(originalLength_)) == 0 && restored;
    length_ = originalLength_;
    // What could not be put back stays kept for another try.
    if (restored) {
        kept_.clear();
        keptBytes_ = 0;
        changed_ = false;
    }
    return restored;
}

bool FileStream::commit() {
    // In place, every write has answered already, as TagLib's own stream would have it; a new file
    // must be on disk before it takes the original's name.
    if (!beside_)
        return true;
    // The new file must be on disk before its name replaces the original, or a crash could leave
    // the name on unwritten content.
    if (::fsync(fd_) != 0) {
        fail("fsync", errno);
        return false;
    }
    // rename replaces the resolved target, not a symbolic link pointing to it.
    if (::rename(besidePath_.c_str(), targetPath_.c_str()) != 0) {
        fail("rename", errno);
        return false;
    }
    besidePath_.clear();
    // The rename is durable only once the folder is; the file already holds the saved content.
    const int folder =
        ::open(std::filesystem::path(targetPath_).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::fsync(folder) != 0)
        kmr::logCLibraryFailure(Log(), "fsync of the folder of \"" + targetPath_ + "\" failed");
    if (folder >= 0)
        ::close(folder);
    ::close(originalFd_);
    originalFd_ = -1;
    beside_ = false;
    return true;
}

void FileStream::rollBack() {
    // The new file is dropped and the original descriptor returns. Its length is read again,
    // because restoreOriginal already reset it.
    if (beside_) {
        ::close(fd_);
        ::unlink(besidePath_.c_str());
        besidePath_.clear();
        fd_ = originalFd_;
        originalFd_ = -1;
        beside_ = false;
        struct stat status {};
        length_ = ::fstat(fd_, &status) == 0 ? status.st_size : 0;
    }
    // After moveBeside, changed_ is usually already false, since the original was restored then.
    if (changed_ && (!restoreOriginal() || ::fsync(fd_) != 0))
        kmr::logCLibraryFailure(Log(), "Error putting back \"" + path_ + "\"");
    cacheSize_ = 0;
}

bool FileStream::finishSave(bool saved) {
    if (!changed_ && !beside_)
        return saved && !failed_;
    // commit runs only when TagLib's save and every operation succeeded.
    const bool committed = saved && !failed_ && commit();
    if (committed) {
        // Dropping the kept bytes makes the in-place changes final.
        kept_.clear();
        keptBytes_ = 0;
        changed_ = false;
    } else {
        rollBack();
    }
    return committed;
}

} // namespace kmr::tl
