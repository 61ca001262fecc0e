#pragma once

// Small files of the formats built in the tests, and the engine's audio files read from them.

#include "engine/files/KMRAudioFile.h"
#include "tests/engine/files/TagFixtures.h"
#include "tests/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace format_fixtures {

using Bytes = std::vector<std::uint8_t>;

// Constant-bitrate MPEG-1 layer III frames (128 kbit/s, 44,100 Hz, stereo) of silence; with
// xingFrames, the first carries a Xing header announcing that many frames.
inline Bytes MPEGFrames(std::size_t count, std::optional<std::uint32_t> xingFrames = std::nullopt) {
    constexpr std::size_t kFrameSize = 417;
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) {
        Bytes frame(kFrameSize, 0);
        frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x90, frame[3] = 0x00;
        if (i == 0 && xingFrames) {
            // After the 32 bytes of side information of a stereo MPEG-1 frame: "Xing", the flags
            // (frame count and byte count present), the counts.
            const std::uint32_t fields[] = {0x58696E67, 3, *xingFrames, std::uint32_t(count * kFrameSize)};
            for (std::size_t f = 0; f < 4; ++f)
                for (std::size_t b = 0; b < 4; ++b)
                    frame[36 + 4 * f + b] = std::uint8_t(fields[f] >> (24 - 8 * b));
        }
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

// A 16-bit stereo WAVE file of a short chord, without tags.
inline Bytes PlainWAVE() {
    return audio_fixtures::WAVEFile(audio_fixtures::Signal(4410, 2, 16), 2, 16, 44100);
}

// The file read through format selection by content; fails the test when it cannot be read.
inline std::shared_ptr<KMRAudioFile> ReadFile(const std::filesystem::path &path) {
    foundation::NSErrorPtr error;
    auto file = KMRAudioFile::audioFileWithURL(foundation::URL::fileURL(path.string()), &error);
    EXPECT_NE(file, nullptr) << path << ": " << (error ? error->description() : "no error");
    return file;
}

// Whether a file was read as class T.
template <typename T>
bool IsA(const std::shared_ptr<KMRAudioFile> &file) {
    return file && typeid(*file) == typeid(T);
}

} // namespace format_fixtures
