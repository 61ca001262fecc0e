// The importer against a plain reading loop, side by side in one run, on a library of 3,000 files of one
// second: six formats (FLAC, MP3, Ogg Vorbis, Ogg Opus, WavPack, WAVE) made by their own tools, tagged by
// python3-mutagen, in 30 folders, the page cache warmed by one reading of every file first.
// - Import: importURLs of the library folder into a new library file, timed from the call until the last
//   chunk has committed, against one thread that opens each of the same files with TagLib's FileRef
//   (average properties) and reads its tags. ratio = import time / loop time, the median over the
//   iterations. Target: at most 1.4.
// - ImportWithCovers: the same library where every file carries its album's cover, a JPEG of 600×600 for half
//   of the 150 albums and of 1,400×1,400 for the other half, and every folder holds a cover.jpg; the
//   thumbnails are made at import. Target: at most 1.2. It also prints the lowest PSNR of a stored thumbnail
//   against the whole picture decoded at full size and scaled down smoothly (thumbnails as they were made
//   before JPEGs were decoded at reduced scale), which must be at least 40 dB, as min_psnr_db.
// Both report the mean time of one chunk's transaction on the collection's queue (BEGIN to the end of
// COMMIT), as chunk_ms. Each iteration times both sides, alternating which goes first; wall-clock time.

#include "bench/support/SQLiteStartup.h"
#include "import/LXImporter.h"
#include "library/LXCollection.h"
#include "tests/import/support/ImportFiles.h"
#include "tests/library/support/ThumbnailReference.h"
#include "tests/support/TemporaryDirectory.h"

#include "database/Database.h"
#include "database/Row.h"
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
#include <limits>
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

// Removed at exit: the libraries take more than a gigabyte.
const TemporaryDirectory &Scratch() {
    static const TemporaryDirectory directory("lyrafon-import-bench-");
    return directory;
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

constexpr int kAlbums = 150;

// The cover of an album: 600×600 for the even albums, 1,400×1,400 for the odd ones. Made once.
const fs::path &Cover(int album) {
    static std::map<int, fs::path> covers;
    if (const auto found = covers.find(album); found != covers.end())
        return found->second;
    const int side = album % 2 ? 1400 : 600;
    return covers
        .emplace(album, Scratch()
                            .write("cover-" + std::to_string(album) + ".jpg",
                                   thumbnail_test::photographLikeJPEG(side, side, album))
                            .path())
        .first->second;
}

// The library folder; with pictures, every file carries its album's cover and every folder a cover.jpg.
// Made once per kind.
const fs::path &Library(bool pictures) {
    static std::map<bool, fs::path> libraries;
    if (const auto found = libraries.find(pictures); found != libraries.end())
        return found->second;
    const fs::path folder = Scratch().pathFor(pictures ? "pictures" : "plain");
    std::vector<FileSpec> files;
    for (int index = 0; index < kFiles; ++index) {
        const Format format = allFormats[index % std::size(allFormats)];
        FileSpec file{"Folder " + std::to_string(index % kFolders) + "/" + std::to_string(index) + "." +
                          extensionOf(format),
                      format,
                      {{"TITLE", "Title " + std::to_string(index)},
                       {"ARTIST", "Artist " + std::to_string(index % 40)},
                       {"ALBUMARTIST", "Artist " + std::to_string(index % 40)},
                       {"ALBUM", "Album " + std::to_string(index % kAlbums)},
                       {"COMPOSER", "Composer " + std::to_string(index % 25)},
                       {"GENRE", "Genre " + std::to_string(index % 12)},
                       {"DATE", std::to_string(1960 + index % 60)},
                       {"TRACKNUMBER", std::to_string(index % 20 + 1)}},
                      {},
                      1.0};
        if (pictures)
            file.pictures = {{Cover(index % kAlbums), 3}};
        files.push_back(std::move(file));
    }
    writeFiles(folder, files, Audio);
    if (pictures)
        for (int index = 0; index < kFolders; ++index)
            fs::copy_file(Cover(index), folder / ("Folder " + std::to_string(index)) / "cover.jpg");
    return libraries.emplace(pictures, folder).first->second;
}

// The audio files in the folder, the cover files left out.
std::vector<fs::path> FilesIn(const fs::path &folder) {
    std::vector<fs::path> files;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename() != "cover.jpg")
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

// The lowest PSNR in dB of a stored thumbnail against the reference thumbnail of its picture; infinity when
// every one is equal, or there is none.
double LowestThumbnailPSNR(vantordb::Database &db) {
    double lowest = std::numeric_limits<double>::infinity();
    db.prepare("SELECT data, thumbnail_data FROM image;")->results([&](const vantordb::Row &row) {
        const QImage stored = thumbnail_test::decodedImage(row.value<foundation::Data>(1));
        lowest = std::min(lowest, thumbnail_test::psnr(
                                      thumbnail_test::referenceThumbnail(row.value<foundation::Data>(0), 200), stored));
    });
    return lowest;
}

// Imports the folder into a new library file; the seconds from the call until the last commit. With psnr,
// stores the lowest PSNR of the thumbnails there.
double Import(const fs::path &folder, TransactionTimes &times, std::int64_t &tracks, double *psnr = nullptr) {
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
    tracks = collection->databaseQueue()->sync([psnr](vantordb::Database &db) {
        db.withUnsafeRawSQLiteDatabase([](sqlite3 *handle) { sqlite3_trace_v2(handle, 0, nullptr, nullptr); });
        if (psnr != nullptr)
            *psnr = LowestThumbnailPSNR(db);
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
    double lowestPSNR = std::numeric_limits<double>::infinity();
    bool oursFirst = true;
    for (auto _ : state) {
        std::int64_t tracks = 0;
        double ours = 0, reference = 0;
        const auto loop = [&] {
            const Clock::time_point start = Clock::now();
            benchmark::DoNotOptimize(ReadWithFileRef(files));
            reference = Seconds(Clock::now() - start);
        };
        double psnr = std::numeric_limits<double>::infinity();
        if (oursFirst) {
            ours = Import(folder, times, tracks, pictures ? &psnr : nullptr);
            loop();
        } else {
            loop();
            ours = Import(folder, times, tracks, pictures ? &psnr : nullptr);
        }
        lowestPSNR = std::min(lowestPSNR, psnr);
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
    if (pictures) {
        state.counters["min_psnr_db"] = lowestPSNR;
        if (lowestPSNR < 40)
            state.SkipWithError("a thumbnail differs from the reference by less than 40 dB of PSNR");
    }
}

void Import(benchmark::State &state) {
    Compare(state, false);
}
BENCHMARK(Import)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

void ImportWithCovers(benchmark::State &state) {
    Compare(state, true);
}
BENCHMARK(ImportWithCovers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace
