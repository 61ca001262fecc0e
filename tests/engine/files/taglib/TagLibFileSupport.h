#pragma once

// Files on disk for the tests of our own TagLib file classes, opened through the engine's stream.

#include "engine/decoding/dsd/KMRDSDDecoder.h"
#include "engine/files/taglib/FileStream.h"
#include "tests/engine/dsd/DSDTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace taglib_fixture {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadFile(const std::filesystem::path &path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path &path, const Bytes &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ToBytes(const TagLib::ByteVector &vector) {
    return Bytes(vector.begin(), vector.end());
}

// A TagLib file of class T on a file of the given bytes, through the engine's stream.
template <typename T>
class Opened {
public:
    Opened(const std::filesystem::path &path, bool readOnly = false)
        : stream_(path.string(), readOnly), file_(&stream_) {}

    T &operator*() { return file_; }
    T *operator->() { return &file_; }
    kmr::tl::FileStream &stream() { return stream_; }
    // TagLib's save, ended as the engine ends it.
    bool save() { return stream_.finishSave(file_.save()); }

private:
    kmr::tl::FileStream stream_;
    T file_;
};

// The DSD packets that the engine's decoder reads from a DSF or DSDIFF file.
inline Bytes DSDPackets(const Bytes &file) {
    auto decoder = KMRDSDDecoder::initWithInputSource(dsd_fixture::SourceFor(file));
    foundation::NSErrorPtr error;
    if (!decoder || !decoder->open(&error)) {
        ADD_FAILURE() << "the DSD decoder refuses the file: " << (error ? error->description() : "no decoder");
        return {};
    }
    return dsd_fixture::DecodePackets(*decoder);
}

} // namespace taglib_fixture
