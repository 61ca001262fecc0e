/*
 * A per-test scratch directory, created uniquely under the system temporary folder and deleted
 * recursively when the object goes away. Files are addressed by name inside it. `write` stores raw
 * bytes and returns a file URL to them. `read` gives back a whole file's bytes.
 */
#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// A folder of its own for the files one test makes, removed with everything in it afterwards.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lyrafon-engine-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place and creates the directory, so the pattern
        // must be a writable buffer, which `std::string::data()` supplies.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory &) = delete;
    TemporaryDirectory &operator=(const TemporaryDirectory &) = delete;

    std::filesystem::path pathFor(const std::string &name) const { return path_ / name; }
    foundation::URL urlFor(const std::string &name) const { return foundation::URL::fileURL(pathFor(name).string()); }

    // The stream is a temporary, so the file is flushed and closed before the URL is returned.
    foundation::URL write(const std::string &name, const foundation::Data &contents) const {
        std::ofstream(pathFor(name), std::ios::binary)
            .write(reinterpret_cast<const char *>(contents.bytes()), static_cast<std::streamsize>(contents.size()));
        return urlFor(name);
    }

    foundation::Data read(const std::string &name) const {
        std::ifstream file(pathFor(name), std::ios::binary);
        // The extra parentheses stop this line from being parsed as a function declaration; the
        // two iterators read the file to its end, byte for byte in binary mode.
        std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return foundation::Data::fromString(contents);
    }

private:
    std::filesystem::path path_;
};
