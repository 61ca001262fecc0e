#pragma once

// Fixtures for the tag-mapping tests: tags parsed from bytes through TagLib's own parsers, the
// headers of small images, and python3-mutagen as the independent writer and reader of real files.

#include "engine/files/KMRAudioFile.h"
#include "engine/files/KMRAudioMetadata.h"
#include "platform/foundation/Data.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TemporaryDirectory.h"

#include <taglib/apetag.h>
#include <taglib/id3v2tag.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tag_fixtures {

// TagLib's generic ID3v2 setters make new frames in the factory's default encoding, which the
// registry sets once; every test of the mappings starts from that state.
class TagMappingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { KMRAudioFile::registry(); }
};

// The stream of a MemoryFile, made before the file that reads it.
struct MemoryStream {
    explicit MemoryStream(const TagLib::ByteVector &bytes) : stream(bytes) {}
    TagLib::ByteVectorStream stream;
};

// A TagLib file over bytes in memory, on which the tags' own parsers read a rendered or mutated tag.
class MemoryFile : private MemoryStream, public TagLib::File {
public:
    explicit MemoryFile(const TagLib::ByteVector &bytes) : MemoryStream(bytes), TagLib::File(&stream) {}
    TagLib::Tag *tag() const override { return nullptr; }
    TagLib::AudioProperties *audioProperties() const override { return nullptr; }
    bool save() override { return false; }
};

inline TagLib::ByteVector bytesOf(const std::vector<std::uint8_t> &bytes) {
    return TagLib::ByteVector(reinterpret_cast<const char *>(bytes.data()), static_cast<unsigned int>(bytes.size()));
}
inline std::vector<std::uint8_t> vectorOf(const TagLib::ByteVector &bytes) {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// A tag parsed from bytes, with the file it keeps reading (its render asks the file's length).
template <typename Tag>
struct Parsed {
    std::unique_ptr<MemoryFile> file;
    std::unique_ptr<Tag> tag; // destroyed before the file

    Tag *get() const { return tag.get(); }
    Tag *operator->() const { return tag.get(); }
};

// An ID3v2 tag as TagLib parses the bytes of one (header first).
inline Parsed<TagLib::ID3v2::Tag> parseID3v2(const TagLib::ByteVector &bytes) {
    auto file = std::make_unique<MemoryFile>(bytes);
    auto tag = std::make_unique<TagLib::ID3v2::Tag>(file.get(), 0);
    return {std::move(file), std::move(tag)};
}

// An APE tag as TagLib parses the bytes of one (ending with its footer).
inline Parsed<TagLib::APE::Tag> parseAPE(const TagLib::ByteVector &bytes) {
    auto file = std::make_unique<MemoryFile>(bytes);
    auto tag = std::make_unique<TagLib::APE::Tag>(file.get(), static_cast<long>(bytes.size()) - 32);
    return {std::move(file), std::move(tag)};
}

inline void appendBigEndian(std::vector<std::uint8_t> &bytes, std::uint32_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The first bytes of images, as far as the image sniffer reads them.
inline foundation::Data PNGImage(std::uint32_t width, std::uint32_t height, std::uint8_t depth = 8) {
    std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    appendBigEndian(bytes, width, 4);
    appendBigEndian(bytes, height, 4);
    bytes.insert(bytes.end(), {depth, 2, 0, 0, 0, 0x12, 0x34, 0x56, 0x78});
    return foundation::Data(std::move(bytes));
}

inline foundation::Data JPEGImage(std::uint16_t width, std::uint16_t height) {
    std::vector<std::uint8_t> bytes = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F', 0xFF, 0xC0, 0, 17, 8};
    appendBigEndian(bytes, height, 2);
    appendBigEndian(bytes, width, 2);
    bytes.insert(bytes.end(), {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1, 0xFF, 0xD9});
    return foundation::Data(std::move(bytes));
}

// A lossless WebP of the size.
inline foundation::Data WebPImage(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t bits = (width - 1) | (height - 1) << 14;
    std::vector<std::uint8_t> bytes = {'R', 'I', 'F', 'F', 18,  0, 0, 0, 'W', 'E', 'B',
                                       'P', 'V', 'P', '8', 'L', 6, 0, 0, 0,   0x2F};
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
    bytes.push_back(0);
    return foundation::Data(std::move(bytes));
}

// Bytes that are no image any sniffer knows.
inline foundation::Data UnknownImage() {
    return foundation::Data::fromString("not an image, but a picture all the same");
}

inline KMRAttachedPicturePtr Picture(foundation::Data bytes, KMRAttachedPictureType type = 3,
                                     std::optional<std::string> description = std::nullopt) {
    return std::make_shared<KMRAttachedPicture>(std::move(bytes), type, std::move(description));
}

// A python3 that has mutagen, or nothing.
inline std::optional<std::string> MutagenPython() {
    for (const char *python : {"/usr/bin/python3", "python3"}) {
        if (test_support::CommandOutput(std::string(python) + " -c 'import mutagen' 2>/dev/null"))
            return std::string(python);
    }
    return std::nullopt;
}

#define SKIP_WITHOUT_MUTAGEN()                                                                                         \
    do {                                                                                                               \
        if (!tag_fixtures::MutagenPython())                                                                            \
            SKIP_OR_FAIL_WITHOUT("python3-mutagen is not installed; this test needs it (scripts/bootstrap installs "   \
                                 "it).");                                                                              \
    } while (0)

// Runs the Python script with the arguments; its standard output, or nothing when it failed.
inline std::optional<std::string> RunPython(const TemporaryDirectory &directory, const std::string &script,
                                            const std::vector<std::string> &arguments) {
    const foundation::URL scriptURL = directory.write("script.py", foundation::Data::fromString(script));
    std::string command = *MutagenPython() + " " + test_support::ShellQuote(scriptURL.path());
    for (const std::string &argument : arguments)
        command += " " + test_support::ShellQuote(argument);
    const auto output = test_support::CommandOutput(command);
    if (!output)
        return std::nullopt;
    return std::string(output->begin(), output->end());
}

// The lines of a text, sorted, so that two dumps compare whatever order the frames stand in.
inline std::vector<std::string> SortedLines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace tag_fixtures
