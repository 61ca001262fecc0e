/*
 * Gives a test a scratch directory and file URLs for names inside it; copying is deleted so a
 * single owner removes the directory.
 */
#pragma once

#include "platform/foundation/URL.h"

#include <filesystem>
#include <string>

#include <stdlib.h>

// A fresh directory below the system's temporary directory, removed with everything in it.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantordb-test-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's own writable
        // buffer.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        // Errors go to ignored instead of being thrown from the destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory &) = delete;
    TemporaryDirectory &operator=(const TemporaryDirectory &) = delete;

    const std::filesystem::path &path() const { return path_; }
    foundation::URL url(const std::string &name) const { return foundation::URL::fileURL((path_ / name).string()); }

private:
    std::filesystem::path path_;
};
