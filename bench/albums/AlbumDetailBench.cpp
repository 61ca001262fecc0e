// The album detail over a real library of 100,000 generated tracks (12 to an album) in a 1280 × 800 window
// on Qt's offscreen platform. 200 albums (2,400 tracks, each album with a thumbnail of its own) are handed to
// the detail, timed from setRepresentedObject until the view shows them (200 sections, the summary line, the
// layout done), against the reference: the same statements and thumbnail decodes run directly on the
// library's connection, in the same run. Each round starts from an empty detail, so that every section is
// built and applied anew.
//
// Reported: detail_ms and reference_ms (wall-clock medians of the rounds), ratio = detail / reference
// (target at most 1.3), detail_main_cpu_ms (the main thread's CPU time in the detail's rounds), the longest
// main-thread stretch (one turn of the main queue or of Qt's events) and the rows a now-playing change
// redraws (at most two).

#include "ui/albums/LXAlbumDetailViewController.h"
#include "ui/albums/LXAlbumInterfaces.h"
#include "ui/albums/LXAlbumTrackItem.h"

#include "bench/albums/ThreadCPUTime.h"

#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryCaching.h"
#include "library/LXPlayableItem.h"
#include "playback/player/LXPlayerNotifications.h"

#include "database/Statement.h"

#include "platform/appkit/CollectionView.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/MainQueue.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr long kTracks = 100000;
constexpr int kTracksPerAlbum = 12;
constexpr int kShownAlbums = 200;
constexpr int kRounds = 9;
const QSize kWindowSize(1280, 800);

double elapsedMilliseconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// The main thread's loop for the benchmark: it sleeps until the main queue wants a turn (or for at most a
// millisecond, for Qt's own events), then runs one turn of the main queue and one of Qt's events, keeping the
// longest of them. Waiting costs no CPU time of the main thread.
class MainThread {
public:
    MainThread() { dispatch::setMainQueueWakeHook(&MainThread::wake); }
    ~MainThread() { dispatch::setMainQueueWakeHook(nullptr); }
    MainThread(const MainThread &) = delete;
    MainThread &operator=(const MainThread &) = delete;

    bool runUntil(const std::function<bool()> &condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            turn();
        }
        return true;
    }

    void settle(const std::shared_ptr<LXLibrary> &library) {
        for (int round = 0; round < 3; ++round) {
            library->dispatchGroup()->wait();
            runUntil([] { return dispatch::mainQueueIsIdle(); });
            turn();
        }
    }

    double longestTurnMilliseconds = 0;

private:
    static void wake() noexcept {
        {
            const std::lock_guard lock(mutex_);
            woken_ = true;
        }
        condition_.notify_one();
    }

    void turn() {
        {
            std::unique_lock lock(mutex_);
            condition_.wait_for(lock, std::chrono::milliseconds(1), [] { return woken_; });
            woken_ = false;
        }
        auto start = std::chrono::steady_clock::now();
        dispatch::drainMainQueueOnce();
        longestTurnMilliseconds = std::max(longestTurnMilliseconds, elapsedMilliseconds(start));
        start = std::chrono::steady_clock::now();
        QApplication::processEvents(QEventLoop::AllEvents);
        longestTurnMilliseconds = std::max(longestTurnMilliseconds, elapsedMilliseconds(start));
    }

    static inline std::mutex mutex_;
    static inline std::condition_variable condition_;
    static inline bool woken_ = false;
};

std::string numbered(const char *prefix, long value) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %06ld", prefix, value);
    return text;
}

// A small PNG of its own for each album, as the importer stores thumbnails.
foundation::Data thumbnailPNG(long album) {
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(static_cast<QRgb>(0xff000000u | static_cast<unsigned>(album * 2654435761u))));
    for (int line = 0; line < 96; line += 8)
        for (int x = 0; x < 96; ++x)
            image.setPixel(x, line, static_cast<QRgb>(0xff000000u | static_cast<unsigned>(album * 40503u + x)));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return foundation::Data(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                            static_cast<std::size_t>(bytes.size()));
}

// The collection on a library file of its own; albums of 12 tracks (the last one shorter), several discs.
class DetailLibrary {
public:
    DetailLibrary() {
        const std::filesystem::path base = std::filesystem::temp_directory_path() / "lyrafon-bench-album-detail";
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base);
        collection->open(foundation::URL::fileURL((base / "Lyrafon Library.sqlite").string()));
        collection->setChangeNotificationCoalesceInterval(0);
        const long albumCount = (kTracks + kTracksPerAlbum - 1) / kTracksPerAlbum;
        collection->performSynchronousTransaction([&](vantordb::Database &db) {
            db.execute("INSERT INTO composer (name) VALUES ('');");
            db.execute("INSERT INTO genre (name) VALUES ('');");
            for (int artist = 0; artist < 100; ++artist)
                db.prepare("INSERT INTO artist (name) VALUES (?1);")->bind(numbered("Artist", artist), 1).execute();
            const auto insertAlbum =
                db.prepare("INSERT INTO album (title, artist_id, artist_name) VALUES (?1, ?2, ?3);");
            const auto insertTrack = db.prepare(
                "INSERT INTO track (url, title, artist_name, album_title, artist_id, album_id, album_artist_id, "
                "composer_id, genre_id, disc_number, track_number, duration) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?5, "
                "(SELECT id FROM composer WHERE name = ''), (SELECT id FROM genre WHERE name = ''), ?7, ?8, ?9);");
            const auto insertImage = db.prepare("INSERT INTO image (hash, data, thumbnail_data) VALUES (?1, ?2, ?2);");
            const auto insertArtwork = db.prepare("INSERT INTO artwork (track_id, image_id) VALUES (?1, ?2);");
            long track = 0;
            for (long album = 0; album < albumCount; ++album) {
                const long artistIndex = (album * 37) % 100;
                const std::string artist = numbered("Artist", artistIndex);
                const std::string title = numbered("Album", (album * 7919) % 1000003);
                insertAlbum->reset();
                insertAlbum->bind(title, 1).bind(artistIndex + 1, 2).bind(artist, 3).execute();
                const std::int64_t albumID = *db.lastInsertRowid();
                albums.push_back(albumID);
                const bool shown =
                    album % (albumCount / kShownAlbums) == 0 && static_cast<int>(shownAlbums.size()) < kShownAlbums;
                std::int64_t image = 0;
                if (shown) {
                    shownAlbums.push_back(albumID);
                    insertImage->reset();
                    insertImage->bind(album + 1, 1).bind(thumbnailPNG(album), 2).execute();
                    image = *db.lastInsertRowid();
                }
                for (int number = 0; number < kTracksPerAlbum && track < kTracks; ++number, ++track) {
                    insertTrack->reset();
                    insertTrack->bind("file:///bench/" + std::to_string(track) + ".flac", 1)
                        .bind(numbered("Track", track), 2)
                        .bind(artist, 3)
                        .bind(title, 4)
                        .bind(artistIndex + 1, 5)
                        .bind(albumID, 6)
                        .bind(std::int64_t{number < 6 ? 1 : 2}, 7)
                        .bind(std::int64_t{number % 6 + 1}, 8)
                        .bind(180.0 + static_cast<double>(track % 97), 9)
                        .execute();
                    if (shown) {
                        insertArtwork->reset();
                        insertArtwork->bind(*db.lastInsertRowid(), 1).bind(image, 2).execute();
                    }
                }
            }
            return vantordb::Database::TransactionCompletion::commit;
        });
        library = LXLibrary::create(collection);
        library->dispatchGroup()->wait();
    }

    std::shared_ptr<LXCollection> collection = std::make_shared<LXCollection>();
    std::shared_ptr<LXLibrary> library;
    std::vector<std::int64_t> albums;
    std::vector<std::int64_t> shownAlbums;
};

foundation::Value albumsValue(const std::vector<std::int64_t> &albums) {
    foundation::Array array;
    for (const std::int64_t album : albums)
        array.emplace_back(album);
    return foundation::Value(std::move(array));
}

// What the detail reads for the albums, run directly on the library's connection: the tracks in display
// order, each album's thumbnails (decoded), title and artist and summary, and the totals of the summary line.
std::size_t readDirectly(DetailLibrary &data, const LXAlbumDetailStatementKeys &keys) {
    const std::shared_ptr<LXLibrary> &library = data.library;
    return library->databaseQueue()->sync([&](vantordb::Database &db) {
        std::size_t tracks = 0;
        db.withPreparedStatement(library->selectTracksOnAlbumsSQLKey, [&](vantordb::Statement &statement) {
            statement.bindArray(data.shownAlbums, 1);
            statement.results([&](const vantordb::Row &row) { tracks += row.value<std::int64_t>(1) != 0; });
        });
        std::size_t thumbnails = 0;
        for (const std::int64_t album : data.shownAlbums) {
            thumbnails += artworkThumbnails(db, library->selectArtworkThumbnailsForAlbumIDSQLKey, album).size();
            for (const foundation::UUID &key : {keys.selectTitleAndArtistForAlbum, keys.selectSummaryForAlbum}) {
                db.withPreparedStatement(key, [&](vantordb::Statement &statement) {
                    statement.bind(album, 1);
                    benchmark::DoNotOptimize(statement.nextRow());
                });
            }
        }
        benchmark::DoNotOptimize(albumDetailTotals(db, data.shownAlbums));
        if (thumbnails != data.shownAlbums.size())
            std::fprintf(stderr, "the reference decoded %zu thumbnails\n", thumbnails);
        return tracks;
    });
}

// The detail's track rows, counting their redraws.
class CountingTrackItem : public LXAlbumTrackItem {
public:
    explicit CountingTrackItem(std::shared_ptr<int> redraws) : redraws_(std::move(redraws)) {}
    void configure(const std::optional<LXTrackSummary> &summary, bool isNowPlaying,
                   KMRAudioPlayerPlaybackState playbackState) override {
        ++*redraws_;
        LXAlbumTrackItem::configure(summary, isNowPlaying, playbackState);
    }

private:
    std::shared_ptr<int> redraws_;
};

foundation::Value playing(std::int64_t track) {
    return foundation::Value::object(
        std::make_shared<const LXPlayableItem>(LXPlayableItem{track, LXTrackContainerType::none()}));
}

double median(std::vector<double> times) {
    std::ranges::sort(times);
    return times[times.size() / 2];
}

void BM_AlbumDetailShowsAlbums(benchmark::State &state) {
    const auto began = std::chrono::steady_clock::now();
    // Not kept for the other benchmarks: nothing of this library outlives the case.
    DetailLibrary data;
    std::fprintf(stderr, "library of %ld tracks made in %.1f s\n", kTracks, elapsedMilliseconds(began) / 1e3);
    registerAlbumInterfaces(appkit::InterfaceRegistry::shared());
    MainThread main;

    auto detail = appkit::InterfaceRegistry::shared().instantiate<LXAlbumDetailViewController>("LXAlbumDetailView");
    detail->setLibrary(data.library);
    auto window = std::make_unique<appkit::Window>();
    window->setContentViewController(detail);
    window->resize(kWindowSize);
    const auto redraws = std::make_shared<int>(0);
    detail->collectionView()->registerItem(LXAlbumTrackItem::identifier(),
                                           [redraws] { return std::make_shared<CountingTrackItem>(redraws); });
    window->show();
    main.settle(data.library);

    const std::size_t expectedTracks = data.shownAlbums.size() * kTracksPerAlbum;
    const auto shown = [&] {
        const LXAlbumDetailSnapshot snapshot = detail->dataSource()->snapshot();
        return snapshot.numberOfSections() == kShownAlbums &&
               static_cast<std::size_t>(snapshot.numberOfItems()) == expectedTracks &&
               !detail->textField()->stringValue().empty();
    };
    const auto empty = [&] { return detail->dataSource()->snapshot().numberOfSections() == 0; };

    // Warms the connection's caches for both.
    if (readDirectly(data, detail->statementKeys()) != expectedTracks)
        std::fprintf(stderr, "the reference read the wrong tracks\n");
    detail->setRepresentedObject(albumsValue(data.shownAlbums));
    main.runUntil(shown);
    main.settle(data.library);

    for (auto _ : state) {
        std::vector<double> detailTimes;
        std::vector<double> referenceTimes;
        std::vector<double> mainCPUTimes;
        main.longestTurnMilliseconds = 0;
        for (int round = 0; round < kRounds; ++round) {
            detail->setRepresentedObject(albumsValue({}));
            main.runUntil(empty);
            main.settle(data.library);

            const double cpu = threadCPUMilliseconds();
            const auto start = std::chrono::steady_clock::now();
            detail->setRepresentedObject(albumsValue(data.shownAlbums));
            if (!main.runUntil(shown))
                std::fprintf(stderr, "the detail did not show the albums\n");
            detail->collectionView()->layoutIfNeeded();
            detailTimes.push_back(elapsedMilliseconds(start));
            mainCPUTimes.push_back(threadCPUMilliseconds() - cpu);
            main.settle(data.library);

            const auto referenceStart = std::chrono::steady_clock::now();
            readDirectly(data, detail->statementKeys());
            referenceTimes.push_back(elapsedMilliseconds(referenceStart));
        }

        // Now playing moves from one shown row to another: both rows, and no other, are drawn again.
        const std::set<appkit::IndexPath> visible = detail->collectionView()->indexPathsForVisibleItems();
        const std::int64_t from = *detail->dataSource()->itemIdentifier(*visible.begin());
        const std::int64_t to = *detail->dataSource()->itemIdentifier(*std::next(visible.begin(), 3));
        *redraws = 0;
        detail->nowPlayingDidChange(
            {LXPlayerNowPlayingChanged(), nullptr,
             foundation::Dictionary{{LXNowPlayingKey(), playing(to)}, {LXPreviouslyPlayingKey(), playing(from)}}});
        main.settle(data.library);

        const double detailMilliseconds = median(detailTimes);
        const double referenceMilliseconds = median(referenceTimes);
        state.SetIterationTime(detailMilliseconds / 1e3);
        state.counters["detail_ms"] = detailMilliseconds;
        state.counters["reference_ms"] = referenceMilliseconds;
        state.counters["ratio"] = referenceMilliseconds > 0 ? detailMilliseconds / referenceMilliseconds : 0;
        state.counters["detail_main_cpu_ms"] = median(mainCPUTimes);
        state.counters["longest_main_ms"] = main.longestTurnMilliseconds;
        state.counters["now_playing_redraws"] = *redraws;
    }
    window.reset();
    detail.reset();
    main.settle(data.library);
}

BENCHMARK(BM_AlbumDetailShowsAlbums)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
