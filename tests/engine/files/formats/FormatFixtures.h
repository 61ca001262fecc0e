#pragma once

// Real files of every format the audio files write, made by the formats' own tools (or our DSD
// writers, or synthesised where no tool is installed), for the checks that a write changes tags and
// nothing else.

#include "tests/engine/dsd/DSDWriters.h"
#include "tests/support/AudioFixtures.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace format_fixtures {

using Bytes = std::vector<std::uint8_t>;

// How to tell that the audio of a file stayed as it was.
enum class AudioCheck {
    samples,    // the engine's decoder gives the same samples
    dsdPackets, // the engine's DSD decoder gives the same packets
    bytes,      // no decoder: the bytes before the tags stay as they were
};

struct Format {
    const char *name;
    const char *fileName;
    // The command-line tool that makes it; nullptr when it is made here.
    const char *tool;
    AudioCheck check;
    // Makes the file at `path` from the 16-bit stereo WAVE at `wave`; false when that failed.
    std::function<bool(const std::filesystem::path &wave, const std::filesystem::path &path)> make;
};

// Half a second of a 16-bit stereo chord at 44,100 Hz.
inline Bytes ToneWAVE() {
    return audio_fixtures::WAVEFile(audio_fixtures::Signal(22050, 2, 16), 2, 16, 44100);
}

// A Monkey's Audio file of one frame of noise: the descriptor and header of version 3.99, the seek
// table, and frame bytes that no decoder reads.
inline Bytes MonkeysAudio() {
    Bytes b;
    auto put = [&](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(uint8_t(value >> (8 * i)));
    };
    const Bytes frame = dsd_fixture::Pattern(4000, 5);
    b.insert(b.end(), {'M', 'A', 'C', ' '});
    put(3990, 2);
    put(0, 2);
    put(52, 4);           // descriptor bytes
    put(24, 4);           // header bytes
    put(4, 4);            // seek table bytes
    put(0, 4);            // header data bytes
    put(frame.size(), 4); // frame data bytes
    put(0, 4);            // frame data bytes, high
    put(0, 4);            // terminating data bytes
    b.insert(b.end(), 16, 0);
    put(2000, 2);  // compression level
    put(0, 2);     // format flags
    put(73728, 4); // blocks per frame
    put(22050, 4); // blocks of the final frame
    put(1, 4);     // frames
    put(16, 2);
    put(2, 2);
    put(44100, 4);
    put(b.size() + 4, 4); // the one frame's offset
    b.insert(b.end(), frame.begin(), frame.end());
    return b;
}

inline Bytes DSDChannelBytes(uint32_t channel) {
    return dsd_fixture::Pattern(11025, channel);
}

// Every format the audio files write; m4a twice, for AAC and Apple Lossless.
inline const std::vector<Format> &WritableFormats() {
    using audio_fixtures::Quote;
    using audio_fixtures::RunTool;
    using std::filesystem::path;
    auto ffmpeg = [](const char *codec) {
        return [codec](const path &wave, const path &out) {
            return RunTool("ffmpeg -v error -y -i " + Quote(wave) + " -c:a " + codec + " " + Quote(out));
        };
    };
    auto written = [](Bytes (*make)()) {
        return [make](const path &, const path &out) {
            audio_fixtures::WriteFile(out, make());
            return true;
        };
    };
    static const std::vector<Format> formats = {
        {"AIFF", "fixture.aiff", "ffmpeg", AudioCheck::samples, ffmpeg("pcm_s16be")},
        {"DSDIFF", "fixture.dff", nullptr, AudioCheck::dsdPackets, written([] {
             return dsd_fixture::DSDIFF({DSDChannelBytes(0), DSDChannelBytes(1)});
         })},
        {"DSF", "fixture.dsf", nullptr, AudioCheck::dsdPackets, written([] {
             return dsd_fixture::DSF({DSDChannelBytes(0), DSDChannelBytes(1)});
         })},
        {"FLAC", "fixture.flac", "flac", AudioCheck::samples,
         [](const path &wave, const path &out) { return RunTool("flac -s -f -o " + Quote(out) + " " + Quote(wave)); }},
        {"MP3", "fixture.mp3", "lame", AudioCheck::samples,
         [](const path &wave, const path &out) {
             return RunTool("lame --quiet -b 128 " + Quote(wave) + " " + Quote(out));
         }},
        {"MP4 AAC", "fixture.m4a", "ffmpeg", AudioCheck::samples, ffmpeg("aac")},
        {"MP4 Apple Lossless", "lossless.m4a", "ffmpeg", AudioCheck::samples, ffmpeg("alac")},
        {"Monkey's Audio", "fixture.ape", nullptr, AudioCheck::bytes, written(&MonkeysAudio)},
        {"Musepack", "fixture.mpc", "mpcenc", AudioCheck::samples,
         [](const path &wave, const path &out) {
             return RunTool("mpcenc --silent " + Quote(wave) + " " + Quote(out));
         }},
        {"Ogg FLAC", "fixture.oga", "flac", AudioCheck::samples,
         [](const path &wave, const path &out) {
             return RunTool("flac -s -f --ogg -o " + Quote(out) + " " + Quote(wave));
         }},
        {"Ogg Opus", "fixture.opus", "opusenc", AudioCheck::samples,
         [](const path &wave, const path &out) {
             return RunTool("opusenc --quiet " + Quote(wave) + " " + Quote(out));
         }},
        {"Ogg Speex", "fixture.spx", "speexenc", AudioCheck::samples,
         [](const path &wave, const path &out) {
             return RunTool("speexenc --quiet " + Quote(wave) + " " + Quote(out));
         }},
        {"Ogg Vorbis", "fixture.ogg", "oggenc", AudioCheck::samples,
         [](const path &wave, const path &out) { return RunTool("oggenc -Q -o " + Quote(out) + " " + Quote(wave)); }},
        {"True Audio", "fixture.tta", "ffmpeg", AudioCheck::samples, ffmpeg("tta")},
        {"WAVE", "fixture.wav", "ffmpeg", AudioCheck::samples, ffmpeg("pcm_s16le")},
        {"WavPack", "fixture.wv", "wavpack", AudioCheck::samples,
         [](const path &wave, const path &out) {
             return RunTool("wavpack -q -y " + Quote(wave) + " -o " + Quote(out));
         }},
    };
    return formats;
}

} // namespace format_fixtures
