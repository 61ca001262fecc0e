// The audio files against TagLib's FileRef, side by side in one run, on files the formats' own tools
// make (those whose tool is missing are left out):
// - Read: audioFileWithURL (format chosen by content, the tags read into the model, average
//   properties) over 500 files of mixed formats, against FileRef's tag and average properties of
//   the same files. Target: ratio at most 1.3.
// - WriteInPadding: a new title written into MP3 and FLAC copies whose tags have room for it:
//   writeMetadata of file objects read before (it opens the file, reads the tags, writes the model
//   and saves), against FileRef's open, setTitle and save. Target: ratio at most 1.5.
// - WriteShifting: a title too long for the padding, so that the audio after the tag moves: ours
//   writes a new file beside the original and renames it, TagLib shifts the file in place. Reported.
// Each iteration times both sides, alternating which goes first; ratio = ours / TagLib, the median
// over the iterations. Reads are timed in the thread's CPU time (the files are in the page cache,
// and other work on the machine should not count); writes in wall-clock time, which includes
// waiting for the disk.

#include "bench/decode/TenMinuteDecode.h"
#include "engine/files/KMRAudioFile.h"

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::size_t kReadFiles = 500;
constexpr std::size_t kWriteFiles = 40;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

const fs::path &Folder() {
    static const fs::path folder = [] {
        const fs::path path = ten_minutes::Directory() / "files";
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

// Ten seconds of 16-bit stereo from the ten-minute source.
const fs::path &SourceWAVE() {
    static const fs::path path = [] {
        const fs::path wave = Folder() / "source.wav";
        ten_minutes::RunQuietly("ffmpeg -v error -y -i " + ten_minutes::Quote(ten_minutes::SourceWAVE()) +
                                " -t 10 -c:a pcm_s16le " + ten_minutes::Quote(wave));
        return wave;
    }();
    return path;
}

// One file per format its tool can make, tagged through TagLib with room to spare.
std::vector<fs::path> Masters(const std::vector<std::pair<std::string, std::string>> &formats) {
    std::vector<fs::path> masters;
    for (const auto &[extension, command] : formats) {
        const fs::path out = Folder() / ("master" + std::to_string(formats.size()) + "." + extension);
        std::string line = command;
        line.replace(line.find("{in}"), 4, ten_minutes::Quote(SourceWAVE()));
        line.replace(line.find("{out}"), 5, ten_minutes::Quote(out));
        if (!ten_minutes::RunQuietly(line + " </dev/null"))
            continue;
        TagLib::FileRef file(out.c_str());
        if (file.isNull())
            continue;
        file.tag()->setArtist("Artist");
        file.tag()->setAlbum("Album");
        file.tag()->setTitle("Title");
        file.tag()->setTrack(3);
        file.save();
        masters.push_back(out);
    }
    return masters;
}

const std::vector<std::pair<std::string, std::string>> kMixed = {
    {"mp3", "lame --quiet -b 192 {in} {out}"},
    {"flac", "flac -s -f -o {out} {in}"},
    {"ogg", "oggenc -Q -o {out} {in}"},
    {"opus", "opusenc --quiet {in} {out}"},
    {"m4a", "ffmpeg -v error -y -i {in} -c:a aac {out}"},
    {"wv", "wavpack -q -y {in} -o {out}"},
    {"mpc", "mpcenc --silent --overwrite {in} {out}"},
    {"tta", "ffmpeg -v error -y -i {in} -c:a tta {out}"},
    {"aiff", "ffmpeg -v error -y -i {in} -c:a pcm_s16be {out}"},
    {"wav", "ffmpeg -v error -y -i {in} -c:a pcm_s16le {out}"},
};

// Copies of the masters under new names, `count` in all.
std::vector<fs::path> Copies(const std::vector<fs::path> &masters, std::size_t count, const std::string &prefix) {
    std::vector<fs::path> copies;
    for (std::size_t i = 0; i < count && !masters.empty(); ++i) {
        const fs::path &master = masters[i % masters.size()];
        const fs::path copy = Folder() / (prefix + std::to_string(i) + master.extension().string());
        fs::copy_file(master, copy, fs::copy_options::overwrite_existing);
        copies.push_back(copy);
    }
    return copies;
}

template <typename Ours, typename Reference>
void Compare(benchmark::State &state, Ours ours, Reference reference) {
    std::vector<double> ratios;
    double oursTotal = 0, referenceTotal = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        double oursSeconds, referenceSeconds;
        if (oursFirst) {
            oursSeconds = ours(), referenceSeconds = reference();
        } else {
            referenceSeconds = reference(), oursSeconds = ours();
        }
        oursFirst = !oursFirst;
        oursTotal += oursSeconds;
        referenceTotal += referenceSeconds;
        ratios.push_back(oursSeconds / referenceSeconds);
        state.SetIterationTime(oursSeconds);
    }
    const auto n = double(state.iterations());
    state.counters["ours_ms"] = oursTotal / n * 1000;
    state.counters["taglib_ms"] = referenceTotal / n * 1000;
    state.counters["ratio"] = Median(ratios);
}

void Read(benchmark::State &state) {
    static const std::vector<fs::path> masters = Masters(kMixed);
    const std::vector<fs::path> files = Copies(masters, kReadFiles, "read");
    if (files.size() != kReadFiles) {
        state.SkipWithError("no fixture could be made (are the encoders installed?)");
        return;
    }
    std::size_t read = 0;
    Compare(
        state,
        [&] {
            const double start = ThreadSeconds();
            for (const fs::path &path : files)
                read += KMRAudioFile::audioFileWithURL(foundation::URL::fileURL(path.string())) != nullptr;
            return ThreadSeconds() - start;
        },
        [&] {
            const double start = ThreadSeconds();
            for (const fs::path &path : files) {
                TagLib::FileRef file(path.c_str(), true, TagLib::AudioProperties::Average);
                read += !file.isNull() && !file.tag()->title().isEmpty() &&
                        file.audioProperties()->lengthInMilliseconds() > 0;
            }
            return ThreadSeconds() - start;
        });
    if (read != 2 * kReadFiles * state.iterations())
        state.SkipWithError("a file could not be read");
    state.counters["formats"] = double(masters.size());
}
BENCHMARK(Read)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

const std::vector<std::pair<std::string, std::string>> kPadded = {
    {"mp3", "lame --quiet -b 192 {in} {out}"},
    {"flac", "flac -s -f -o {out} {in}"},
};

// Writes a title into each copy (restored from its master first when `restore`); ours through file
// objects read beforehand, the reference through FileRef.
void Write(benchmark::State &state, const std::string &longTitle, bool restore) {
    static const std::vector<fs::path> masters = Masters(kPadded);
    const std::vector<fs::path> ours = Copies(masters, kWriteFiles, "ours");
    const std::vector<fs::path> theirs = Copies(masters, kWriteFiles, "theirs");
    if (ours.size() != kWriteFiles) {
        state.SkipWithError("no fixture could be made (are lame and flac installed?)");
        return;
    }
    std::vector<std::shared_ptr<KMRAudioFile>> files;
    for (const fs::path &path : ours)
        files.push_back(KMRAudioFile::audioFileWithURL(foundation::URL::fileURL(path.string())));
    int round = 0;
    auto title = [&] { return longTitle.empty() ? std::string(round % 2 ? "Title B" : "Title A") : longTitle; };
    auto timed = [&](const std::vector<fs::path> &paths, auto write) {
        double seconds = 0;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (restore)
                fs::copy_file(masters[i % masters.size()], paths[i], fs::copy_options::overwrite_existing);
            const auto start = Clock::now();
            if (!write(i))
                state.SkipWithError("a write failed");
            seconds += Seconds(Clock::now() - start);
        }
        return seconds;
    };
    Compare(
        state,
        [&] {
            ++round;
            return timed(ours, [&](std::size_t i) {
                if (!files[i])
                    return false;
                files[i]->metadata()->setTitle(title());
                return files[i]->writeMetadata();
            });
        },
        [&] {
            return timed(theirs, [&](std::size_t i) {
                TagLib::FileRef file(theirs[i].c_str());
                file.tag()->setTitle(TagLib::String(title(), TagLib::String::UTF8));
                return file.save();
            });
        });
}

void WriteInPadding(benchmark::State &state) {
    Write(state, "", false);
}
BENCHMARK(WriteInPadding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void WriteShifting(benchmark::State &state) {
    Write(state, std::string(4096, 'T'), true);
}
BENCHMARK(WriteShifting)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace
