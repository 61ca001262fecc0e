// The importer against a plain reading loop, side by side in one run, on a library of 3,000 files of one
// second: six formats (FLAC, MP3, Ogg Vorbis, Ogg Opus, WavPack, WAVE) made by their own tools, tagged by
// python3-mutagen, in 30 folders, the page cache warmed by one reading of every file first.
// - Import: importURLs of the library folder into a new library file, timed from the call until the last
//   chunk has committed, against one thread that opens each of the same files with TagLib's FileRef
//   (average properties) and reads its tags. ratio = import time / loop time, the median over the
//   iterations. Target: at most 1.4.
// - ImportWithPictures: the same library with a 600×600 JPEG in every tenth file, the thumbnails made at
//   import. Reported, no target.
// Both report the mean time of one chunk's transaction on the collection's queue (BEGIN to the end of
// COMMIT), as chunk_ms. Each iteration times both sides, alternating which goes first; wall-clock time.

#include "bench/support/SQLiteStartup.h"
#include "import/LXImporter.h"
#include "library/LXCollection.h"
#include "tests/import/support/ImportFiles.h"
#include "tests/support/TemporaryDirectory.h"

#include "database/Database.h"
#include "database/Statement.h"

#include "platform/dispatch/DispatchGroup.h"
#include "platform/foundation/URL.h"

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace import_test;

constexpr int kFiles = 3000;
constexpr int kFolders = 30;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

const TemporaryDirectory &Scratch() {
    static const auto *directory = new TemporaryDirectory("lyrafon-import-bench-");
    return *directory;
}

// One second of a stereo 44.1 kHz 16-bit tone pair in each format; made once.
const foundation::Data &Audio(Format format, double) {
    static const std::map<Format, foundation::Data> encoded = [] {
        const fs::path wave = Scratch().pathFor("source.wav");
        if (!runQuietly("sox -n -r 44100 -c 2 -b 16 " + quoted(wave.string()) + " synth 1 sine 440 sine 660"))
            throw std::runtime_error("Error making the source with sox");
        std::map<Format, foundation::Data> audio;
        for (Format format : allFormats) {
            const fs::path output = Scratch().pathFor(std::string("master.") + extensionOf(format));
            encode(format, wave, output);
            audio.emplace(format, Scratch().read(output.filename().string()));
        }
        return audio;
    }();
    return encoded.at(format);
}

// The library folder; with pictures, every tenth file carries a 600×600 JPEG. Made once per kind.
const fs::path &Library(bool pictures) {
    static std::map<bool, fs::path> libraries;
    if (const auto found = libraries.find(pictures); found != libraries.end())
        return found->second;
    const fs::path folder = Scratch().pathFor(pictures ? "pictures" : "plain");
    const fs::path jpeg = Scratch().write("cover-600.jpg", makeImage(600, 600, "JPEG", 3)).path();
    std::vector<FileSpec> files;
    for (int index = 0; index < kFiles; ++index) {
        const Format format = allFormats[index % std::size(allFormats)];
        FileSpec file{"Folder " + std::to_string(index % kFolders) + "/" + std::to_string(index) + "." +
                          extensionOf(format),
                      format,
                      {{"TITLE", "Title " + std::to_string(index)},
                       {"ARTIST", "Artist " + std::to_string(index % 40)},
                       {"ALBUMARTIST", "Artist " + std::to_string(index % 40)},
                       {"ALBUM", "Album " + std::to_string(index % 150)},
                       {"COMPOSER", "Composer " + std::to_string(index % 25)},
                       {"GENRE", "Genre " + std::to_string(index % 12)},
                       {"DATE", std::to_string(1960 + index % 60)},
                       {"TRACKNUMBER", std::to_string(index % 20 + 1)}},
                      {},
                      1.0};
        if (pictures && index % 10 == 0)
            file.pictures = {{jpeg, 3}};
        files.push_back(std::move(file));
    }
    writeFiles(folder, files, Audio);
    return libraries.emplace(pictures, folder).first->second;
}

std::vector<fs::path> FilesIn(const fs::path &folder) {
    std::vector<fs::path> files;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// One thread reading every file's tags and average properties through FileRef; the number read.
std::size_t ReadWithFileRef(const std::vector<fs::path> &files) {
    std::size_t read = 0;
    for (const fs::path &path : files) {
        TagLib::FileRef file(path.c_str(), true, TagLib::AudioProperties::Average);
        if (file.isNull() || file.tag() == nullptr || file.audioProperties() == nullptr)
            continue;
        const TagLib::Tag &tag = *file.tag();
        // Every tag is read; the generic view of an APE tag (WavPack) finds neither date nor track number under
        // the Xiph names that the files carry, so only the texts are checked.
        benchmark::DoNotOptimize(tag.year() + tag.track());
        read += !tag.title().isEmpty() && !tag.artist().isEmpty() && !tag.album().isEmpty() && !tag.genre().isEmpty() &&
                file.audioProperties()->lengthInMilliseconds() > 0;
    }
    return read;
}

// The chunk transactions of one connection: BEGIN seen, COMMIT ended. On the collection's queue.
struct TransactionTimes {
    Clock::time_point begun;
    double total = 0;
    int count = 0;
};

int TraceTransactions(unsigned type, void *context, void *statement, void *) noexcept {
    auto &times = *static_cast<TransactionTimes *>(context);
    const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(statement));
    if (sql == nullptr)
        return 0;
    if (type == SQLITE_TRACE_STMT && std::strncmp(sql, "BEGIN", 5) == 0) {
        times.begun = Clock::now();
    } else if (type == SQLITE_TRACE_PROFILE && std::strncmp(sql, "COMMIT", 6) == 0) {
        times.total += Seconds(Clock::now() - times.begun);
        ++times.count;
    }
    return 0;
}

// Imports the folder into a new library file; the seconds from the call until the last commit.
double Import(const fs::path &folder, TransactionTimes &times, std::int64_t &tracks) {
    const TemporaryDirectory run;
    const auto collection = std::make_shared<LXCollection>();
    collection->open(run.url("Lyrafon Library.sqlite"));
    collection->databaseQueue()->sync([&](vantordb::Database &db) {
        db.withUnsafeRawSQLiteDatabase([&](sqlite3 *handle) {
            sqlite3_trace_v2(handle, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, TraceTransactions, &times);
        });
    });
    const Clock::time_point start = Clock::now();
    collection->importer()->importURLs({foundation::URL::fileURL(folder.string(), true)}, true, false);
    collection->importer()->dispatchGroup()->wait();
    const double seconds = Seconds(Clock::now() - start);
    tracks = collection->databaseQueue()->sync([](vantordb::Database &db) {
        db.withUnsafeRawSQLiteDatabase([](sqlite3 *handle) { sqlite3_trace_v2(handle, 0, nullptr, nullptr); });
        return db.prepare("SELECT count(*) FROM track;")->front<std::int64_t>();
    });
    return seconds;
}

void Compare(benchmark::State &state, bool pictures) {
    bench_support::initializeSQLite();
    static const bool installed = (LXImporter::install(), true);
    (void)installed;
    std::vector<fs::path> files;
    fs::path folder;
    try {
        folder = Library(pictures);
        files = FilesIn(folder);
    } catch (const std::exception &error) {
        state.SkipWithError(error.what());
        return;
    }
    if (files.size() != kFiles || ReadWithFileRef(files) != kFiles) { // also warms the page cache
        state.SkipWithError("the library could not be made or read");
        return;
    }
    std::vector<double> ratios;
    double oursTotal = 0, referenceTotal = 0;
    TransactionTimes times;
    bool oursFirst = true;
    for (auto _ : state) {
        std::int64_t tracks = 0;
        double ours = 0, reference = 0;
        const auto loop = [&] {
            const Clock::time_point start = Clock::now();
            benchmark::DoNotOptimize(ReadWithFileRef(files));
            reference = Seconds(Clock::now() - start);
        };
        if (oursFirst) {
            ours = Import(folder, times, tracks);
            loop();
        } else {
            loop();
            ours = Import(folder, times, tracks);
        }
        oursFirst = !oursFirst;
        if (tracks != kFiles) {
            state.SkipWithError("the import did not write every file");
            return;
        }
        oursTotal += ours;
        referenceTotal += reference;
        ratios.push_back(ours / reference);
        state.SetIterationTime(ours);
    }
    const auto n = double(state.iterations());
    state.counters["import_ms"] = oursTotal / n * 1000;
    state.counters["fileref_loop_ms"] = referenceTotal / n * 1000;
    state.counters["ratio"] = Median(ratios);
    state.counters["chunk_ms"] = times.count == 0 ? 0 : times.total / times.count * 1000;
    state.counters["chunks"] = double(times.count) / n;
}

void Import(benchmark::State &state) {
    Compare(state, false);
}
BENCHMARK(Import)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

void ImportWithPictures(benchmark::State &state) {
    Compare(state, true);
}
BENCHMARK(ImportWithPictures)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace
