/*
 * Gives each test a fresh folder below the system's temporary directory and removes it with
 * everything in it when the object is destroyed. Files in it are written and read whole, in
 * binary, by name. Copying is forbidden so that only one object removes the folder.
 */
#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <stdlib.h>

// A folder of its own for the files one test makes, below the system's temporary directory, removed
// with everything in it afterwards.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(const std::string &prefix = "lyrafon-test-") {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        path_ = pattern;
    }
    ~TemporaryDirectory() {
        // Errors are ignored so that the destructor never throws, even when the folder is already
        // gone.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory &) = delete;
    TemporaryDirectory &operator=(const TemporaryDirectory &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path pathFor(const std::string &name) const { return path_ / name; }
    foundation::URL url(const std::string &name) const { return foundation::URL::fileURL(pathFor(name).string()); }

    foundation::URL write(const std::string &name, const foundation::Data &contents) const {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its URL is returned.
        std::ofstream(pathFor(name), std::ios::binary)
            .write(reinterpret_cast<const char *>(contents.bytes()), static_cast<std::streamsize>(contents.size()));
        return url(name);
    }

    foundation::Data read(const std::string &name) const {
        std::ifstream file(pathFor(name), std::ios::binary);
        std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return foundation::Data::fromString(contents);
    }

private:
    std::filesystem::path path_;
};
