#pragma once

#include <taglib/tiostream.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kmr::tl {

// The stream every TagLib file object of the engine reads and writes through: a POSIX descriptor
// with 64-bit offsets, and a save that either completes or leaves the file as it was.
//
// TagLib's own file stream ignores what write, ftruncate and fclose answer, and moves the bytes
// after a tag that changed size in place through a small buffer, so a full disk, an I/O error or a
// process ending midway damages the audio while the save answers true. Here every failing read,
// write, seek, truncate and fsync is recorded (a short read at the end of the file is none), and:
// - a write that moves no existing byte (one of the same size, or an insert or removal that reaches
//   the end of the file) goes into the file itself, after the bytes it replaces are kept aside;
// - a write that would shift the bytes after it instead writes the file's new content into a new
//   file beside the original (beside the target of a symbolic link, so the link stays one; with the
//   original's permission bits), puts the original back as it was, and the rest of the save works
//   on the new file.
// finishSave() then, when TagLib's save succeeded and nothing failed, keeps the changes made in
// place (each write has answered already) or fsyncs the new file and renames it over the original;
// otherwise it puts the file back as it was and drops the new file. A stream destroyed in the middle
// of a save (an exception) puts the file back too.
class FileStream final : public TagLib::IOStream {
public:
    // Opens the file for reading and writing, or for reading only with `openReadOnly` or when it may
    // be read but not written (readOnly() tells). isOpen() is false when it cannot be opened at all.
    FileStream(std::string path, bool openReadOnly);
    ~FileStream() override;
    FileStream(const FileStream &) = delete;
    FileStream &operator=(const FileStream &) = delete;

    TagLib::FileName name() const override { return path_.c_str(); }
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector &data) override;
    void insert(const TagLib::ByteVector &data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override { return readOnly_; }
    bool isOpen() const override { return fd_ >= 0; }
    void seek(long offset, Position p = Beginning) override;
    long tell() const override { return position_; }
    long length() override { return length_; }
    void truncate(long length) override;

    // Whether an operation failed since the stream was opened.
    bool failed() const noexcept { return failed_; }
    // Ends a save whose TagLib save answered `saved`: true when the file now holds the saved content;
    // false, with the file as it was before the save, when the save or any operation failed.
    bool finishSave(bool saved);

private:
    struct Kept {
        int64_t offset;
        std::vector<uint8_t> bytes;
    };

    // Records a failure and logs it with the system's message for `code`.
    void fail(const char *what, int code);
    bool checkWritable();
    // Writes at an offset of the current file (the original or the new one), keeping aside the
    // original bytes it replaces.
    bool writeAt(int64_t offset, const uint8_t *bytes, size_t count);
    bool truncateTo(int64_t length);
    // Replaces `replace` bytes at `start` by `data`, shifting what follows.
    void replaceShifting(const uint8_t *data, size_t size, int64_t start, int64_t replace);
    // Keeps aside the original bytes in [offset, offset + count) before they change in place; false
    // when that would keep too much (the caller moves beside) or they cannot be read (recorded).
    bool keep(int64_t offset, int64_t count, bool &tooMuch);
    // Writes the current content with one replacement into a new file beside the original and puts
    // the original back.
    bool moveBeside(const uint8_t *data, size_t size, int64_t start, int64_t replace);
    static int openBesideFile(const std::string &target, std::string &besidePath);
    static bool copyRange(int from, int64_t fromOffset, int to, int64_t toOffset, int64_t count);
    bool moveWithin(int64_t from, int64_t to, int64_t count);
    // Writes the kept bytes back and truncates to the original length; true when that worked.
    bool restoreOriginal();
    bool commit();
    void rollBack();

    const std::string path_;
    int fd_ = -1;
    bool readOnly_ = false;
    bool failed_ = false;
    int64_t position_ = 0;
    int64_t length_ = 0;

    // A window of the file read ahead (cacheSize_ bytes from cacheOffset_), so that TagLib's many
    // small reads cost one system call. The stream lives on its user's stack, and so does this.
    std::array<uint8_t, 4096> cache_;
    size_t cacheSize_ = 0;
    int64_t cacheOffset_ = 0;

    // In-place changes: the original length and the original bytes of every changed range.
    bool changed_ = false;
    int64_t originalLength_ = 0;
    std::vector<Kept> kept_;
    size_t keptBytes_ = 0;

    // The new file beside the original, once a write shifted bytes: fd_ is then the new file's.
    bool beside_ = false;
    int originalFd_ = -1;
    std::string targetPath_;
    std::string besidePath_;
};

} // namespace kmr::tl
