#pragma once

// Audio files for the import tests and the import benchmark: audio of six formats encoded by their own
// tools, tags and pictures written by python3-mutagen (tests/import/support/TagFiles.py), images made with
// QImage. Free of the test framework, so that the benchmark can use it.

#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"

#include "tests/support/TemporaryDirectory.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace import_test {

enum class Format { flac, mp3, vorbis, opus, wavpack, wave };

inline constexpr Format allFormats[] = {Format::flac, Format::mp3,     Format::vorbis,
                                        Format::opus, Format::wavpack, Format::wave};

inline const char *extensionOf(Format format) {
    switch (format) {
    case Format::flac: return "flac";
    case Format::mp3: return "mp3";
    case Format::vorbis: return "ogg";
    case Format::opus: return "opus";
    case Format::wavpack: return "wv";
    case Format::wave: return "wav";
    }
    return "";
}

// The format's command-line encoder; none for WAVE, which is the source itself.
inline const char *toolOf(Format format) {
    switch (format) {
    case Format::flac: return "flac";
    case Format::mp3: return "lame";
    case Format::vorbis: return "oggenc";
    case Format::opus: return "opusenc";
    case Format::wavpack: return "wavpack";
    case Format::wave: return nullptr;
    }
    return nullptr;
}

// Debian's python3, which sees Debian's mutagen (another python3 earlier on PATH may not).
inline constexpr char mutagenPython[] = "/usr/bin/python3";

inline std::string quoted(const std::string &text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs the shell command with its output thrown away; true when it succeeded.
inline bool runQuietly(const std::string &command) {
    return std::system((command + " </dev/null >/dev/null 2>&1").c_str()) == 0;
}

// Encodes the WAVE file into the format with the format's own tool.
inline void encode(Format format, const std::filesystem::path &wave, const std::filesystem::path &output) {
    const std::string in = quoted(wave.string());
    const std::string out = quoted(output.string());
    std::string command;
    switch (format) {
    case Format::flac: command = "flac -s -f -o " + out + " " + in; break;
    case Format::mp3: command = "lame --quiet " + in + " " + out; break;
    case Format::vorbis: command = "oggenc -Q -o " + out + " " + in; break;
    case Format::opus: command = "opusenc --quiet " + in + " " + out; break;
    case Format::wavpack: command = "wavpack -q -y " + in + " -o " + out; break;
    case Format::wave: command = "cp " + in + " " + out; break;
    }
    if (!runQuietly(command))
        throw std::runtime_error("Error encoding the fixture: " + command);
}

// An image of the size in a format Qt writes ("PNG", "JPEG"), its colours varied by the seed.
inline foundation::Data makeImage(int width, int height, const char *format, int seed = 0) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 255 / width + seed * 40) % 256, (y * 255 / height) % 256, seed * 70 % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        throw std::runtime_error("Error making the fixture image");
    return foundation::Data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The size of an encoded image, or nothing when Qt cannot read it.
inline std::optional<QSize> imageSize(const foundation::Data &data) {
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar *>(data.bytes()), static_cast<int>(data.size())))
        return std::nullopt;
    return image.size();
}

struct PictureSpec {
    std::filesystem::path file;
    int type = 3;
    std::string description = {};
};

struct FileSpec {
    std::string name; // relative to the folder
    Format format = Format::flac;
    std::map<std::string, std::string> tags = {};
    std::vector<PictureSpec> pictures = {};
    double seconds = 0.1;
};

inline std::string jsonString(const std::string &text) {
    std::string json = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json += static_cast<char>(c);
        }
    }
    return json + "\"";
}

// Tags the files (their earlier tags are replaced) in one run of mutagen.
inline void tagFiles(const std::filesystem::path &folder, const std::vector<FileSpec> &files) {
    std::string spec = "[";
    for (const FileSpec &file : files) {
        if (spec.size() > 1)
            spec += ",\n";
        spec += "{\"path\": " + jsonString((folder / file.name).string()) + ", \"tags\": {";
        bool first = true;
        for (const auto &[field, value] : file.tags) {
            spec += (first ? "" : ", ") + jsonString(field) + ": " + jsonString(value);
            first = false;
        }
        spec += "}, \"pictures\": [";
        first = true;
        for (const PictureSpec &picture : file.pictures) {
            spec += std::string(first ? "" : ", ") + "{\"file\": " + jsonString(picture.file.string()) +
                    ", \"type\": " + std::to_string(picture.type) +
                    ", \"description\": " + jsonString(picture.description) + "}";
            first = false;
        }
        spec += "]}";
    }
    spec += "]";
    const TemporaryDirectory scratch;
    const std::filesystem::path specPath = scratch.pathFor("spec.json");
    std::ofstream(specPath) << spec;
    if (!runQuietly(std::string(mutagenPython) + " " + quoted(LYRAFON_SOURCE_DIR "/tests/import/support/TagFiles.py") +
                    " " + quoted(specPath.string())))
        throw std::runtime_error("Error tagging the fixtures");
}

// The encoded audio of a format and a length in seconds.
using AudioSource = std::function<const foundation::Data &(Format format, double seconds)>;

// Writes each file's audio into the folder (subfolders made as needed), then tags those with tags or
// pictures. Returns the files' URLs in order.
inline std::vector<foundation::URL> writeFiles(const std::filesystem::path &folder, const std::vector<FileSpec> &files,
                                               const AudioSource &audioOf) {
    std::vector<foundation::URL> urls;
    std::vector<FileSpec> tagged;
    for (const FileSpec &file : files) {
        const std::filesystem::path path = folder / file.name;
        std::filesystem::create_directories(path.parent_path());
        const foundation::Data &audio = audioOf(file.format, file.seconds);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(audio.bytes()), static_cast<std::streamsize>(audio.size()));
        urls.push_back(foundation::URL::fileURL(path.string()));
        if (!file.tags.empty() || !file.pictures.empty())
            tagged.push_back(file);
    }
    if (!tagged.empty())
        tagFiles(folder, tagged);
    return urls;
}

} // namespace import_test
