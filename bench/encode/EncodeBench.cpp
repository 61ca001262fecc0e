// Encoding and exporting ten minutes of 44.1 kHz stereo 16-bit audio through the engine, each side
// by side in one run with the tool that does the same job: the engine's converter into FLAC (level
// 5), Apple Lossless and AAC (128 kbit/s), libsndfile's AIFF, MP3 (128 kbit/s constant), Ogg Opus
// (128 kbit/s), Ogg Speex (ultra-wideband, quality 8), Ogg Vorbis (quality 0.5), WavPack (normal mode
// with MD5), True Audio and Musepack, and the exporter from FLAC to WAVE. Each benchmark times both per
// iteration and reports the seconds of each and their ratio (ours / tool); the target is a ratio of at
// most 1.1, and for True Audio at most 1. No tool writes Monkey's Audio, a symmetric codec: each level's
// encoding is set against FFmpeg decoding the very file, with a target of at most 1.5.

#include "bench/decode/TenMinuteDecode.h"
#include "engine/encoding/KMRAudioConverter.h"
#include "engine/encoding/KMRAudioEncoder.h"
#include "engine/encoding/KMRAudioExporter.h"
#include "engine/encoding/ape/KMRMonkeysAudioEncoder.h"
#include "engine/encoding/coreaudio/KMRCoreAudioEncoder.h"
#include "engine/encoding/musepack/KMRMusepackEncoder.h"
#include "engine/encoding/tta/KMRTrueAudioEncoder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace {

using namespace ten_minutes;

// Every path handed to the engine or the exporter becomes a file URL through this one helper,
// built from the path's string form.
foundation::URL URLOf(const std::filesystem::path &path) {
    return foundation::URL::fileURL(path.string());
}

// Converts the source into the file through the encoder of the name (by extension when none),
// with the settings given; whether it worked.
bool ConvertWithOurs(const std::filesystem::path &source, const std::filesystem::path &destination,
                     std::optional<KMRAudioEncoderName> name, std::optional<foundation::Dictionary> settings) {
    auto encoder = name ? KMRAudioEncoder::initWithURL(URLOf(destination), *name)
                        : KMRAudioEncoder::initWithURL(URLOf(destination));
    // A null encoder means nothing matched the name or the extension, so the conversion fails
    // before any settings are applied.
    if (!encoder)
        return false;
    // The settings go onto the encoder before the conversion, because convertFromURL takes the
    // encoder as it is configured here; nullopt passes no settings at all.
    encoder->setSettings(std::move(settings));
    return KMRAudioConverter::convertFromURL(URLOf(source), encoder);
}

// One side-by-side benchmark: per iteration ours, then the tool's command ("{in}" and "{out}" for
// the paths, "{ours}" for the file ours wrote); both write to files of their own, which are removed
// afterwards.
void Compare(benchmark::State &state, const std::filesystem::path &input, const std::string &extension,
             const std::function<bool(const std::filesystem::path &, const std::filesystem::path &)> &ours,
             std::string toolCommand) {
    // An empty input path is how a missing source shows up, so the run is skipped before any
    // output file is named or written.
    if (input.empty()) {
        state.SkipWithError("the source could not be made (is the encoder installed?)");
        return;
    }
    // Both sides write into the shared Directory() under fixed names, so every iteration writes to
    // the same two paths.
    const auto ourFile = Directory() / ("ours" + extension);
    const auto toolFile = Directory() / ("tool" + extension);
    // Each placeholder is replaced at its first occurrence with the quoted path, and a placeholder
    // absent from the command is left alone; the Monkey's Audio command, for example, uses only
    // {ours}.
    for (const auto &[key, path] :
         {std::pair<std::string, std::filesystem::path>{"{in}", input}, {"{out}", toolFile}, {"{ours}", ourFile}}) {
        if (const auto at = toolCommand.find(key); at != std::string::npos)
            toolCommand.replace(at, key.size(), Quote(path));
    }
    // These totals are summed over the iterations and divided by the iteration count after the
    // loop.
    double oursSeconds = 0;
    double toolSeconds = 0;
    for (auto _ : state) {
        // Only the engine's call is timed for the manual iteration time; the tool gets a separate
        // stopwatch below.
        auto start = std::chrono::steady_clock::now();
        const bool converted = ours(input, ourFile);
        const double iteration = Seconds(std::chrono::steady_clock::now() - start);
        // An empty output counts as a failure too, so a converter that reports success but writes
        // nothing cannot produce a timing.
        if (!converted || std::filesystem::file_size(ourFile) == 0) {
            state.SkipWithError("the engine could not encode the source");
            return;
        }
        oursSeconds += iteration;
        // The tool runs after ours in the same iteration, so a command using {ours} reads the file
        // that was just written.
        start = std::chrono::steady_clock::now();
        if (!RunQuietly(toolCommand)) {
            state.SkipWithError(("the reference tool failed: " + toolCommand).c_str());
            return;
        }
        toolSeconds += Seconds(std::chrono::steady_clock::now() - start);
        // With UseManualTime the reported iteration time is the engine's alone; the tool's time
        // appears only in the counters.
        state.SetIterationTime(iteration);
    }
    std::filesystem::remove(ourFile);
    std::filesystem::remove(toolFile);
    // With Iterations(3) n is 3, so ours_s and tool_s are means over three runs each.
    const auto n = static_cast<double>(state.iterations());
    state.counters["ours_s"] = oursSeconds / n;
    state.counters["tool_s"] = toolSeconds / n;
    // Both totals share the same n, so the ratio of totals equals the ratio of means; for example,
    // 6.3 s against 6.0 s gives 1.05.
    state.counters["ratio"] = oursSeconds / toolSeconds;
    // The label is the command up to its first space, which is the tool's name, e.g. "ffmpeg" or
    // "flac".
    state.SetLabel(toolCommand.substr(0, toolCommand.find(' ')));
}

void BM_EncodeFLAC(benchmark::State &state) {
    Compare(
        state, SourceWAVE(), ".flac",
        [](const auto &in, const auto &out) {
            // No encoder name is given, so the ".flac" extension chooses the encoder, and level 5
            // matches the tool's -5.
            return ConvertWithOurs(in, out, std::nullopt,
                                   foundation::Dictionary{{KMRAudioEncodingSettingsKeyFLACCompressionLevel, 5}});
        },
        "flac -5 -s -f -o {out} {in}");
}

void BM_EncodeAppleLossless(benchmark::State &state) {
    Compare(
        state, SourceWAVE(), ".m4a",
        [](const auto &in, const auto &out) {
            // The CoreAudio encoder is named explicitly, and the format ID selects Apple Lossless.
            // BM_EncodeAAC uses the same encoder with no settings.
            return ConvertWithOurs(
                in, out, KMRAudioEncoderNameCoreAudio,
                foundation::Dictionary{{KMRAudioEncodingSettingsKeyCoreAudioFormatID, kAudioFormatAppleLossless}});
        },
        "ffmpeg -nostdin -v error -y -i {in} -c:a alac {out}");
}

void BM_EncodeAAC(benchmark::State &state) {
    Compare(
        state, SourceWAVE(), ".m4a",
        [](const auto &in, const auto &out) {
            return ConvertWithOurs(in, out, KMRAudioEncoderNameCoreAudio, std::nullopt);
        },
        "ffmpeg -nostdin -v error -y -i {in} -c:a aac -b:a 128k {out}");
}

void BM_EncodeAIFFWithLibsndfile(benchmark::State &state) {
    Compare(
        state, SourceWAVE(), ".aiff",
        [](const auto &in, const auto &out) { return ConvertWithOurs(in, out, std::nullopt, std::nullopt); },
        "sndfile-convert {in} {out}");
}

void BM_EncodeMonkeysAudioAgainstFFmpegDecoding(benchmark::State &state) {
    // The five levels are in ascending order, so a level's index in this array is its position in
    // the registered range.
    const KMRAudioEncodingSettingsValue *levels[] = {
        &KMRAudioEncodingSettingsValueAPECompressionLevelFast,
        &KMRAudioEncodingSettingsValueAPECompressionLevelNormal,
        &KMRAudioEncodingSettingsValueAPECompressionLevelHigh,
        &KMRAudioEncodingSettingsValueAPECompressionLevelExtraHigh,
        &KMRAudioEncodingSettingsValueAPECompressionLevelInsane,
    };
    const foundation::Dictionary settings{
        {KMRAudioEncodingSettingsKeyAPECompressionLevel, *levels[state.range(0) / 1000 - 1]}};
    Compare(
        state, SourceWAVE(), ".ape",
        [&](const auto &in, const auto &out) { return ConvertWithOurs(in, out, std::nullopt, settings); },
        "ffmpeg -nostdin -v error -threads 1 -i {ours} -f null -");
}

void BM_EncodeTrueAudio(benchmark::State &state) {
    Compare(
        state, SourceWAVE(), ".tta",
        [](const auto &in, const auto &out) { return ConvertWithOurs(in, out, std::nullopt, std::nullopt); },
        "ffmpeg -nostdin -v error -y -threads 1 -i {in} -c:a tta {out}");
}

void BM_EncodeMusepack(benchmark::State &state) {
    Compare(
        state, SourceWAVE(), ".mpc",
        [](const auto &in, const auto &out) { return ConvertWithOurs(in, out, std::nullopt, std::nullopt); },
        "mpcenc --silent --overwrite {in} {out}");
}

void BM_EncodeMP3(benchmark::State &state) {
    Compare(
        state, SourceWAVE(), ".mp3",
        [](const auto &in, const auto &out) {
            return ConvertWithOurs(in, out, std::nullopt,
                                   foundation::Dictionary{{KMRAudioEncodingSettingsKeyMP3ConstantBitrate, 128}});
        },
        "lame --quiet -b 128 {in} {out}");
}

void BM_EncodeOggOpus(benchmark::State &state) {
    Compare(
        state, SourceWAVE(), ".opus",
        [](const auto &in, const auto &out) {
            return ConvertWithOurs(in, out, std::nullopt,
                                   foundation::Dictionary{{KMRAudioEncodingSettingsKeyOpusBitrate, 128}});
        },
        "opusenc --quiet --bitrate 128 {in} {out}");
}

void BM_EncodeOggSpeex(benchmark::State &state) {
    Compare(
        state, SourceWAVE(), ".spx",
        [](const auto &in, const auto &out) {
            return ConvertWithOurs(in, out, std::nullopt,
                                   foundation::Dictionary{{KMRAudioEncodingSettingsKeySpeexMode,
                                                           KMRAudioEncodingSettingsValueSpeexModeUltraWideband},
                                                          {KMRAudioEncodingSettingsKeySpeexQuality, 8}});
        },
        "speexenc -u --quality 8 {in} {out}");
}

void BM_EncodeOggVorbis(benchmark::State &state) {
    Compare(
        state, SourceWAVE(), ".ogg",
        [](const auto &in, const auto &out) {
            return ConvertWithOurs(in, out, std::nullopt,
                                   foundation::Dictionary{{KMRAudioEncodingSettingsKeyVorbisQuality, 0.5}});
        },
        "oggenc --quiet -q 5 -o {out} {in}");
}

void BM_EncodeWavPack(benchmark::State &state) {
    Compare(
        state, SourceWAVE(), ".wv",
        [](const auto &in, const auto &out) { return ConvertWithOurs(in, out, std::nullopt, std::nullopt); },
        "wavpack -q -y -m {in} -o {out}");
}

void BM_ExportFLACToWAVE(benchmark::State &state) {
    // The function-local static makes the FLAC source once per process, on this benchmark's first
    // call, and every iteration then reuses it.
    static const auto flac = Encode("export-source.flac", "flac -s -f -o {out} {in}");
    Compare(
        state, flac, ".wav",
        [](const auto &in, const auto &out) { return KMRAudioExporter::exportFromURL(URLOf(in), URLOf(out)); },
        "flac -d -s -f -o {out} {in}");
}

// Three iterations per benchmark keep a ten-minute encode affordable, and manual time makes the
// reported figure the engine's own seconds.
BENCHMARK(BM_EncodeFLAC)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeAppleLossless)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeAAC)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeAIFFWithLibsndfile)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
// DenseRange registers five runs, with arguments 1000 through 5000, one for each Monkey's Audio
// level.
BENCHMARK(BM_EncodeMonkeysAudioAgainstFFmpegDecoding)
    ->DenseRange(1000, 5000, 1000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeTrueAudio)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeMusepack)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeMP3)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeOggOpus)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeOggSpeex)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeOggVorbis)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeWavPack)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportFLACToWAVE)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
