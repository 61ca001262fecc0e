#pragma once

#include "platform/foundation/URL.h"
#include "tests/support/TemporaryDirectory.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// One file of the given bytes in a temporary folder of its own, removed with the object together
// with whatever the test put beside the file (a seek table next to its stream).
class TemporaryFile {
public:
    TemporaryFile(const std::vector<std::uint8_t> &bytes, const std::string &name) : path_(folder_.pathFor(name)) {
        write(path_, bytes);
    }

    static void write(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path sibling(const std::string &name) const { return folder_.pathFor(name); }
    foundation::URL url() const { return foundation::URL::fileURL(path_.string()); }

private:
    TemporaryDirectory folder_;
    std::filesystem::path path_;
};
