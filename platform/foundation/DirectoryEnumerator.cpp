/*
 * Walks a folder tree with one open DIR stream per level, stacked in levels_: nextObject() reads
 * the top stream, pops it at its end, and pushes a yielded subfolder only on the following call.
 * Each item is lstat-ed as it is listed, so resourceValues() answers without touching the disk.
 * Errors of opening and reading go through report() to the caller's handler.
 */
#include "platform/foundation/DirectoryEnumerator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace foundation {

// The URL is rebuilt from its path as a directory URL, whatever form it came in.
DirectoryEnumerator::DirectoryEnumerator(const URL &url, DirectoryEnumerationOptions options, ErrorHandler errorHandler)
    : url_(URL::fileURL(url.path(), true)), options_(options), errorHandler_(std::move(errorHandler)) {}

DirectoryEnumerator::~DirectoryEnumerator() {
    for (Level &level : levels_)
        ::closedir(level.directory);
}

bool DirectoryEnumerator::report(const URL &url, int code) {
    return !errorHandler_ || errorHandler_(url, posixError(code, url));
}

bool DirectoryEnumerator::open(int parent, const std::string &name, const URL &url) {
    // Inside the walk a link is never followed, even if the name was replaced by one since it was listed.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (parent == AT_FDCWD ? 0 : O_NOFOLLOW);
    const int fd = ::openat(parent, name.c_str(), flags);
    // The descriptor belongs to the DIR only once fdopendir succeeds; otherwise it is closed here,
    // after errno has been saved.
    DIR *directory = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (directory == nullptr) {
        const int code = errno;
        if (fd >= 0)
            ::close(fd);
        // When the handler answers true, the folder is passed over without being pushed and the
        // walk goes on with the rest of its parent.
        return report(url, code);
    }
    levels_.push_back({directory, url});
    return true;
}

std::optional<URL> DirectoryEnumerator::nextObject() {
    if (finished_)
        return std::nullopt;
    if (!started_) {
        started_ = true;
        if (!open(AT_FDCWD, url_.path(), url_)) {
            finished_ = true;
            return std::nullopt;
        }
    } else if (descend_) {
        // Entering waits for this call so that skipDescendants() can still clear descend_; the
        // subfolder is opened by its name against its parent's descriptor.
        descend_ = false;
        if (!open(::dirfd(levels_.back().directory), name_, *current_)) {
            finished_ = true;
            return std::nullopt;
        }
    }
    current_.reset();
    values_.reset();
    while (!levels_.empty()) {
        Level &level = levels_.back();
        // readdir gives null both at the end and on an error; only errno, cleared just before,
        // tells the two apart.
        errno = 0;
        const dirent *entry = ::readdir(level.directory);
        if (entry == nullptr) {
            const int code = errno;
            const URL url = level.url;
            ::closedir(level.directory);
            levels_.pop_back();
            if (code != 0 && !report(url, code)) {
                finished_ = true;
                return std::nullopt;
            }
            continue;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (name.front() == '.' && contains(options_, DirectoryEnumerationOptions::skipsHiddenFiles))
            continue;
        struct stat status {};
        if (::fstatat(::dirfd(level.directory), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            values_ = URLResourceValues::fromStat(status);
            statusError_ = 0;
        } else {
            statusError_ = errno;
        }
        // When lstat failed, the item counts as no folder, so it is yielded but never entered.
        const bool isDirectory = values_ && values_->isDirectory;
        name_ = name;
        current_ = level.url.appendingPathComponent(name, isDirectory);
        descend_ = isDirectory && !contains(options_, DirectoryEnumerationOptions::skipsSubdirectoryDescendants);
        return current_;
    }
    finished_ = true;
    return std::nullopt;
}

std::optional<URLResourceValues> DirectoryEnumerator::resourceValues(NSErrorPtr *error) const {
    if (!values_ && error != nullptr)
        *error = posixError(current_ ? statusError_ : EINVAL, current_);
    return values_;
}

} // namespace foundation
