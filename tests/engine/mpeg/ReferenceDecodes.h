#pragma once

// What the format's own tools decode of an MPEG audio file, for comparison with the decoder: ffmpeg's
// decoder and the mpg123 tool, each as interleaved 32-bit floats in the file's channels.

#include "tests/support/AudioFixtures.h"
#include "tests/support/CommandOutput.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace mpeg_references {

// The interleaved floats that the command writes to its standard output; none when it fails.
inline std::vector<float> FloatsWrittenBy(const std::string &command) {
    const auto raw = test_support::CommandOutput(command);
    std::vector<float> samples(raw ? raw->size() / sizeof(float) : 0);
    if (!samples.empty())
        std::memcpy(samples.data(), raw->data(), samples.size() * sizeof(float));
    return samples;
}

inline std::vector<float> DecodedByFFmpeg(const std::filesystem::path &path) {
    return FloatsWrittenBy("ffmpeg -nostdin -loglevel quiet -i " + audio_fixtures::Quote(path) + " -f f32le -");
}

inline std::vector<float> DecodedByMpg123(const std::filesystem::path &path) {
    return FloatsWrittenBy("mpg123 -q -e f32 -s " + audio_fixtures::Quote(path));
}

// Whether frames decoded are within two of the stream's frames of what a tool decoded.
inline bool WithinTwoFrames(std::size_t frames, std::size_t reference, std::size_t frameSamples) {
    return frames + 2 * frameSamples >= reference && reference + 2 * frameSamples >= frames;
}

} // namespace mpeg_references
