// The playlist detail and the artist list over real libraries on Qt's offscreen platform, each against a
// reference measured in the same run:
//
// - BM_PlaylistReorderTransaction: 50,000 entries in one playlist, 1,000 spread over it moved above row
//   25,000 by the drop's transaction, beside the same UPDATEs through the sqlite3 C API in one transaction
//   on a connection of its own (the playlist put back, untimed, between the two). ratio = raw time / ours,
//   that is our rate over the raw rate (target at least 0.8).
// - BM_PlaylistDrop: the same drop on the detail table (1,000 rows selected, scrolled to the middle) from
//   the drop to the new order on screen, beside a full reload (the represented object cleared before the
//   same write and set again once it is committed, the entries reselected, the top row scrolled back).
//   Targets: end to end at most 1.5x, main-thread CPU time at most 1.25x.
// - BM_ArtistListChange: 20,000 artists (100,000 tracks), 200 selected, scrolled to the middle; one
//   transaction renames 100 listed artists, gives tracks to 100 new ones and takes all tracks from 100
//   others. The list's diffable path beside a plain list reloaded whole (an empty snapshot, then the whole
//   list, selection and scroll position restored). Targets: end to end at most 1.25x, main-thread time at
//   most 0.75x. Also reported: reconfigured, the rows the list configured again for the change (counted in
//   its items), beside changed_visible, the renamed artists on screen afterwards.

#include "ui/albums/LXArtistViewItem.h"
#include "ui/artists-playlists/LXArtistAndDetailSplitViewController.h"
#include "ui/artists-playlists/LXArtistDetailData.h"
#include "ui/artists-playlists/LXArtistViewController.h"
#include "ui/artists-playlists/LXPlaylistDetailViewController.h"
#include "ui/artists-playlists/LXPlaylistEntryOrdering.h"

#include "bench/support/SQLiteStartup.h"
#include "library/LXArtistLibrary.h"
#include "library/LXArtistSummaryCache.h"
#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryNames.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXSummaryLoading.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/CollectionView.h"
#include "platform/appkit/CollectionViewItem.h"
#include "platform/appkit/DiffableDataSource.h"
#include "platform/appkit/GridLayout.h"
#include "platform/appkit/MainQueuePump.h"
#include "platform/appkit/PasteboardItem.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/MainQueue.h"

#include <QApplication>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using vantordb::Database;

constexpr int kPlaylistTracks = 50000;
constexpr int kDropped = 1000;
constexpr int kDropRow = 25000;
constexpr int kArtists = 20000;
constexpr int kTracksPerArtist = 5;
constexpr int kSelectedArtists = 200;
constexpr int kChangedArtists = 100;
constexpr int kRounds = 3;
const QSize kWindowSize(1280, 800);

double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double wallMilliseconds() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Clock {
    double wall = wallMilliseconds();
    double thread = threadMilliseconds();
};

struct Times {
    double wall = 0;
    double main = 0;
};

Times since(const Clock &start) {
    return {wallMilliseconds() - start.wall, threadMilliseconds() - start.thread};
}

void settle() {
    for (int turn = 0; turn < 3; ++turn) {
        dispatch::runMainQueueUntilIdle(dispatch::DispatchTimeInterval::seconds(10));
        QApplication::processEvents();
    }
}

// Waits without spinning, so that only the blocks that run count as main-thread time.
void waitFor(const std::function<bool()> &condition) {
    if (!dispatch::runMainQueueUntil(condition, dispatch::DispatchTimeInterval::seconds(120)))
        std::fprintf(stderr, "timed out waiting\n");
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

std::string numbered(const char *prefix, long value) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %06ld", prefix, value);
    return text;
}

// A collection on a library file of its own.
class Library {
public:
    explicit Library(const std::string &name) {
        base = std::filesystem::temp_directory_path() / ("lyrafon-bench-browsers-" + name);
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base / "windows");
        ::setenv("TMPDIR", (base / "windows").c_str(), 1);
        file = base / "Lyrafon Library.sqlite";
        collection->open(foundation::URL::fileURL(file.string()));
        collection->setChangeNotificationCoalesceInterval(0);
        write([](Database &db) {
            db.execute("INSERT INTO composer (name) VALUES ('');");
            db.execute("INSERT INTO genre (name) VALUES ('');");
        });
    }

    void start() {
        library = LXLibrary::create(collection);
        library->dispatchGroup()->wait();
        settle();
    }

    template <typename Block>
    void write(Block &&block) {
        collection->performSynchronousTransaction([&](Database &db) {
            block(db);
            return Database::TransactionCompletion::commit;
        });
    }

    static std::int64_t insertArtist(Database &db, const std::string &name) {
        db.prepare("INSERT INTO artist (name) VALUES (?1);")->bind(name, 1).execute();
        return *db.lastInsertRowid();
    }

    static std::int64_t insertAlbum(Database &db, std::int64_t artist, const std::string &name) {
        db.prepare("INSERT INTO album (title, artist_id, artist_name) VALUES (?1, ?2, ?3);")
            ->bind(name, 1)
            .bind(artist, 2)
            .bind(name, 3)
            .execute();
        return *db.lastInsertRowid();
    }

    static std::int64_t insertTrack(Database &db, std::int64_t artist, std::int64_t album,
                                    const std::string &artistName, long index) {
        db.prepare("INSERT INTO track (url, title, artist_name, album_title, artist_id, album_id, album_artist_id, "
                   "composer_id, genre_id) SELECT ?1, ?2, ?3, title, ?4, ?5, ?4, "
                   "(SELECT id FROM composer WHERE name = ''), (SELECT id FROM genre WHERE name = '') "
                   "FROM album WHERE id = ?5;")
            ->bind("file:///bench/" + std::to_string(index) + ".wav", 1)
            .bind(numbered("Track", index), 2)
            .bind(artistName, 3)
            .bind(artist, 4)
            .bind(album, 5)
            .execute();
        return *db.lastInsertRowid();
    }

    std::filesystem::path base;
    std::filesystem::path file;
    std::shared_ptr<LXCollection> collection = std::make_shared<LXCollection>();
    std::shared_ptr<LXLibrary> library;
};

// ---- The playlist.

struct PlaylistData {
    PlaylistData() : data("playlist") {
        data.write([&](Database &db) {
            const std::int64_t artist = Library::insertArtist(db, "Artist");
            const std::int64_t album = Library::insertAlbum(db, artist, "Album");
            db.execute("INSERT INTO playlist (title) VALUES ('Bench');");
            playlist = *db.lastInsertRowid();
            const std::shared_ptr<vantordb::Statement> entry =
                db.prepare("INSERT INTO playlist_entry (track_id, position, playlist_id) VALUES (?1, ?2, ?3);");
            for (long index = 0; index < kPlaylistTracks; ++index) {
                const std::int64_t track = Library::insertTrack(db, artist, album, "Artist", index);
                entry->bind(track, 1).bind(static_cast<std::int64_t>(index + 1), 2).bind(playlist, 3);
                entry->execute();
                entry->reset();
            }
        });
        data.start();
    }

    // The entries and positions, by position then id.
    std::vector<std::pair<std::int64_t, std::int64_t>> entries() {
        return data.library->databaseQueue()->sync([&](Database &db) {
            std::vector<std::pair<std::int64_t, std::int64_t>> rows;
            const std::shared_ptr<vantordb::Statement> select =
                db.prepare("SELECT id, position FROM playlist_entry WHERE playlist_id = ?1 ORDER BY position, id;");
            select->bind(playlist, 1);
            select->results([&](const vantordb::Row &row) {
                rows.emplace_back(row.value<std::int64_t>(0), row.value<std::int64_t>(1));
            });
            return rows;
        });
    }

    std::vector<std::int64_t> order() {
        std::vector<std::int64_t> ids;
        for (const auto &[id, position] : entries())
            ids.push_back(id);
        return ids;
    }

    void restore(const std::vector<std::pair<std::int64_t, std::int64_t>> &rows) {
        data.write([&](Database &db) {
            const std::shared_ptr<vantordb::Statement> update =
                db.prepare("UPDATE playlist_entry SET position = ?1 WHERE id = ?2;");
            for (const auto &[id, position] : rows) {
                update->bind(position, 1).bind(id, 2);
                update->execute();
                update->reset();
            }
        });
        data.library->dispatchGroup()->wait();
        settle();
    }

    Library data;
    std::int64_t playlist = 0;
};

PlaylistData &playlistData() {
    static PlaylistData data;
    return data;
}

// The rows dropped: 1,000 spread over the playlist.
std::vector<int> droppedRows() {
    std::vector<int> rows;
    for (int index = 0; index < kDropped; ++index)
        rows.push_back(index * (kPlaylistTracks / kDropped) + 7);
    return rows;
}

void BM_PlaylistReorderTransaction(benchmark::State &state) {
    PlaylistData &playlist = playlistData();
    sqlite3 *raw = nullptr;
    if (sqlite3_open_v2(playlist.data.file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open the library file");
        return;
    }
    sqlite3_busy_timeout(raw, 10000);
    std::vector<double> ours;
    std::vector<double> reference;
    std::size_t updates = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const auto before = playlist.entries();
            std::vector<std::int64_t> order;
            for (const auto &[id, position] : before)
                order.push_back(id);
            std::vector<std::int64_t> dragged;
            for (const int row : droppedRows())
                dragged.push_back(order[static_cast<std::size_t>(row)]);
            const std::optional<std::int64_t> anchor = playlistDropAnchor(order, kDropRow, dragged);

            Clock start;
            playlist.data.write([&](Database &db) { movePlaylistEntries(playlist.playlist, dragged, anchor, db); });
            ours.push_back(since(start).wall);
            const std::vector<std::int64_t> moved = playlist.order();
            playlist.restore(before);

            // The same UPDATEs: the positions that change.
            std::unordered_map<std::int64_t, std::int64_t> positions(before.begin(), before.end());
            std::vector<std::pair<std::int64_t, std::int64_t>> changes;
            for (std::size_t index = 0; index < moved.size(); ++index) {
                const auto position = static_cast<std::int64_t>(index + 1);
                if (positions[moved[index]] != position)
                    changes.emplace_back(moved[index], position);
            }
            updates = changes.size();
            start = Clock();
            sqlite3_exec(raw, "BEGIN;", nullptr, nullptr, nullptr);
            sqlite3_stmt *update = nullptr;
            sqlite3_prepare_v2(raw, "UPDATE playlist_entry SET position = ?1 WHERE id = ?2;", -1, &update, nullptr);
            for (const auto &[id, position] : changes) {
                sqlite3_bind_int64(update, 1, position);
                sqlite3_bind_int64(update, 2, id);
                if (sqlite3_step(update) != SQLITE_DONE)
                    std::fprintf(stderr, "raw update failed: %s\n", sqlite3_errmsg(raw));
                sqlite3_reset(update);
            }
            sqlite3_finalize(update);
            if (sqlite3_exec(raw, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK)
                std::fprintf(stderr, "raw commit failed: %s\n", sqlite3_errmsg(raw));
            reference.push_back(since(start).wall);
            if (playlist.order() != moved)
                std::fprintf(stderr, "the raw updates gave another order\n");
            playlist.restore(before);
        }
        state.SetIterationTime(median(ours) / 1e3);
    }
    sqlite3_close(raw);
    state.counters["updates"] = static_cast<double>(updates);
    state.counters["ours_ms"] = median(ours);
    state.counters["raw_ms"] = median(reference);
    state.counters["rate_ratio"] = median(reference) / median(ours);
}

// The table's first visible entry, and whether it is still visible.
std::optional<std::int64_t> topEntry(LXPlaylistDetailViewController &detail) {
    appkit::TableView &table = *detail.tableView();
    const appkit::IndexSet rows = table.rowsInRect(table.visibleRect());
    return rows.empty() ? std::nullopt : detail.entryOfRow(*rows.begin());
}

bool entryVisible(LXPlaylistDetailViewController &detail, std::optional<std::int64_t> entry) {
    appkit::TableView &table = *detail.tableView();
    for (const int row : table.rowsInRect(table.visibleRect())) {
        if (detail.entryOfRow(row) == entry)
            return true;
    }
    return false;
}

struct Outcome {
    std::vector<double> wall;
    std::vector<double> main;
    bool positionKept = true;
    bool selectionKept = true;
    std::vector<double> reconfigured;
};

void BM_PlaylistDrop(benchmark::State &state) {
    PlaylistData &playlist = playlistData();
    auto detail = std::make_shared<LXPlaylistDetailViewController>();
    detail->setLibrary(playlist.data.library);
    auto window = std::make_unique<appkit::Window>();
    window->setContentViewController(detail);
    window->resize(kWindowSize);
    window->show();
    detail->setRepresentedObject(foundation::Value(playlist.playlist));
    waitFor([&] { return detail->tableView()->numberOfRows() == kPlaylistTracks; });
    settle();
    appkit::TableView &table = *detail->tableView();

    // Selects the spread rows and puts the drop row in the middle of the window.
    const auto prepare = [&]() -> std::vector<std::int64_t> {
        settle();
        std::vector<std::int64_t> dragged;
        for (const int row : droppedRows())
            dragged.push_back(*detail->entryOfRow(row));
        detail->selectPlaylistEntries(dragged, false);
        table.scrollRowToVisible(0);
        table.scrollRowToVisible(kDropRow + 10);
        settle();
        return dragged;
    };
    const auto check = [&](Outcome &outcome, const std::vector<std::int64_t> &dragged,
                           const std::vector<std::int64_t> &expected, std::optional<std::int64_t> top) {
        if (detail->dataSource()->snapshot().itemIdentifiers() != expected)
            std::fprintf(stderr, "the table does not show the new order\n");
        std::vector<std::int64_t> selected = detail->selectedEntries();
        std::vector<std::int64_t> wanted = dragged;
        std::ranges::sort(selected);
        std::ranges::sort(wanted);
        outcome.selectionKept = outcome.selectionKept && selected == wanted;
        outcome.positionKept = outcome.positionKept && entryVisible(*detail, top);
    };

    Outcome drop;
    Outcome reload;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            // The drop itself: the table's own rows, named by row as the pasteboard carries them.
            {
                const std::vector<std::int64_t> dragged = prepare();
                const std::vector<std::int64_t> shown = detail->dataSource()->snapshot().itemIdentifiers();
                const std::vector<std::int64_t> expected =
                    playlistOrderWithBlockMoved(shown, dragged, playlistDropAnchor(shown, kDropRow, dragged));
                const auto at = std::ranges::find(expected, dragged.front()) - expected.begin();
                const std::optional<std::int64_t> top = topEntry(*detail);
                std::vector<appkit::PasteboardItem> items;
                for (const int row : droppedRows()) {
                    appkit::PasteboardItem item;
                    item.setInt64(row, LXPlaylistEntryPasteboardType());
                    items.push_back(std::move(item));
                }
                const Clock start;
                detail->dataSource()->acceptDrop(&table, items, kDropRow);
                waitFor([&] { return detail->entryOfRow(static_cast<int>(at)) == dragged.front(); });
                // The selection is put back by a block the new order's completion queues.
                dispatch::runMainQueueUntilIdle(dispatch::DispatchTimeInterval::seconds(10));
                table.viewport()->repaint();
                const Times times = since(start);
                drop.wall.push_back(times.wall);
                drop.main.push_back(times.main);
                check(drop, dragged, expected, top);
            }
            // The reference: the same write with the playlist cleared, shown again once it is committed.
            {
                const std::vector<std::int64_t> dragged = prepare();
                const std::vector<std::int64_t> shown = detail->dataSource()->snapshot().itemIdentifiers();
                const std::optional<std::int64_t> anchor = playlistDropAnchor(shown, kDropRow, dragged);
                const std::vector<std::int64_t> expected = playlistOrderWithBlockMoved(shown, dragged, anchor);
                const auto at = std::ranges::find(expected, dragged.front()) - expected.begin();
                const std::optional<std::int64_t> top = topEntry(*detail);
                bool committed = false;
                const Clock start;
                detail->setRepresentedObject(foundation::Value());
                playlist.data.collection->performAsynchronousTransaction(
                    [id = playlist.playlist, dragged, anchor](Database &db) {
                        movePlaylistEntries(id, dragged, anchor, db);
                        return Database::TransactionCompletion::commit;
                    },
                    [&committed](const auto &) {
                        dispatch::DispatchQueue::main()->async([&committed] { committed = true; });
                    });
                waitFor([&] { return committed; });
                detail->setRepresentedObject(foundation::Value(playlist.playlist));
                waitFor([&] { return detail->entryOfRow(static_cast<int>(at)) == dragged.front(); });
                detail->selectPlaylistEntries(dragged, false);
                table.viewport()->repaint();
                if (top) {
                    if (const auto row = std::ranges::find(expected, *top); row != expected.end()) {
                        const int index = static_cast<int>(row - expected.begin());
                        table.scrollRowToVisible(0);
                        table.scrollRowToVisible(index);
                    }
                }
                table.viewport()->repaint();
                const Times times = since(start);
                reload.wall.push_back(times.wall);
                reload.main.push_back(times.main);
                check(reload, dragged, expected, top);
            }
        }
        state.SetIterationTime(median(drop.wall) / 1e3);
    }
    state.counters["drop_ms"] = median(drop.wall);
    state.counters["drop_main_ms"] = median(drop.main);
    state.counters["reload_ms"] = median(reload.wall);
    state.counters["reload_main_ms"] = median(reload.main);
    state.counters["end_to_end_ratio"] = median(drop.wall) / median(reload.wall);
    state.counters["main_ratio"] = median(drop.main) / median(reload.main);
    state.counters["drop_kept_selection"] = drop.selectionKept;
    state.counters["drop_kept_position"] = drop.positionKept;
    state.counters["reload_kept_selection"] = reload.selectionKept;
    state.counters["reload_kept_position"] = reload.positionKept;
    window.reset();
    detail.reset();
    settle();
}

// ---- The artist list.

struct ArtistData {
    ArtistData() : data("artists") {
        data.write([&](Database &db) {
            for (long artist = 0; artist < kArtists; ++artist)
                insertArtistWithTracks(db, artist);
        });
        data.start();
        data.library->artistLibrary();
        data.library->dispatchGroup()->wait();
        settle();
    }

    void insertArtistWithTracks(Database &db, long index) {
        const std::string name = numbered("Artist", (index * 7919) % 1000003);
        const std::int64_t artist = Library::insertArtist(db, name);
        const std::int64_t album = Library::insertAlbum(db, artist, name);
        for (int track = 0; track < kTracksPerArtist; ++track)
            Library::insertTrack(db, artist, album, name, index * kTracksPerArtist + track);
    }

    std::vector<std::int64_t> sorted() {
        data.library->dispatchGroup()->wait();
        const std::shared_ptr<LXArtistLibrary> &artists = data.library->artistLibrary();
        return uniqueArtists(
            data.library->databaseQueue()->sync([&](Database &db) { return artists->sortedArtists(db); }));
    }

    // One transaction: the renamed artists keep their place in the order; 100 artists come with their
    // tracks, 100 others lose all theirs.
    void change(const std::vector<std::int64_t> &renamed, const std::vector<std::int64_t> &emptied) {
        data.write([&](Database &db) {
            for (const std::int64_t artist : renamed)
                db.prepare("UPDATE artist SET name = name || ' (live)' WHERE id = ?1;")->bind(artist, 1).execute();
            for (int added = 0; added < kChangedArtists; ++added)
                insertArtistWithTracks(db, kArtists + nextAdded++);
            for (const std::int64_t artist : emptied)
                db.prepare("DELETE FROM track WHERE artist_id = ?1;")->bind(artist, 1).execute();
        });
    }

    Library data;
    long nextAdded = 0;
};

// The list's item, counting how often a row is configured.
int configuredRows = 0;

class CountingArtistItem : public LXArtistViewItem {
public:
    void configure(const std::optional<LXArtistSummary> &summary) override {
        ++configuredRows;
        LXArtistViewItem::configure(summary);
    }
};

ArtistData &artistData() {
    static ArtistData data;
    return data;
}

std::set<std::int64_t> selectedArtistIDs(appkit::CollectionView &view,
                                         const std::function<std::optional<std::int64_t>(int)> &idAt) {
    std::set<std::int64_t> ids;
    for (const appkit::IndexPath &path : view.selectionIndexPaths()) {
        if (const std::optional<std::int64_t> id = idAt(path.item))
            ids.insert(*id);
    }
    return ids;
}

std::optional<std::int64_t> firstVisibleArtist(appkit::CollectionView &view,
                                               const std::function<std::optional<std::int64_t>(int)> &idAt) {
    view.layoutIfNeeded();
    const std::set<appkit::IndexPath> visible = view.indexPathsForVisibleItems();
    return visible.empty() ? std::nullopt : idAt(visible.begin()->item);
}

bool artistVisible(appkit::CollectionView &view, std::optional<std::int64_t> artist,
                   const std::function<std::optional<std::int64_t>(int)> &idAt) {
    view.layoutIfNeeded();
    for (const appkit::IndexPath &path : view.indexPathsForVisibleItems()) {
        if (idAt(path.item) == artist)
            return true;
    }
    return false;
}

// The visible items by artist.
std::map<std::int64_t, appkit::CollectionViewItem *>
visibleItems(appkit::CollectionView &view, const std::function<std::optional<std::int64_t>(int)> &idAt) {
    view.layoutIfNeeded();
    std::map<std::int64_t, appkit::CollectionViewItem *> items;
    for (const appkit::IndexPath &path : view.indexPathsForVisibleItems()) {
        if (const std::optional<std::int64_t> artist = idAt(path.item))
            items[*artist] = view.itemAtIndexPath(path).get();
    }
    return items;
}

// Which artists each round renames and empties, alternately over the whole list: none selected, some of
// the renamed ones on screen.
struct ArtistChange {
    std::vector<std::int64_t> renamed;
    std::vector<std::int64_t> emptied;
};

ArtistChange chooseChange(const std::vector<std::int64_t> &sorted, const std::set<std::int64_t> &kept,
                          const std::set<std::int64_t> &visible, int round) {
    ArtistChange change;
    std::set<std::int64_t> taken(kept);
    for (const std::int64_t artist : visible) {
        if (change.renamed.size() < 5 && !taken.contains(artist) && (artist + round) % 2 == 0) {
            change.renamed.push_back(artist);
            taken.insert(artist);
        }
    }
    for (std::size_t index = static_cast<std::size_t>(round) * 13 + 3; index < sorted.size(); index += 97) {
        const std::int64_t artist = sorted[index];
        if (taken.contains(artist) || visible.contains(artist))
            continue;
        taken.insert(artist);
        const bool rename = change.renamed.size() <= change.emptied.size();
        if (rename && change.renamed.size() < kChangedArtists)
            change.renamed.push_back(artist);
        else if (change.emptied.size() < kChangedArtists)
            change.emptied.push_back(artist);
        else if (change.renamed.size() < kChangedArtists)
            change.renamed.push_back(artist);
        else
            break;
    }
    return change;
}

void BM_ArtistListChange(benchmark::State &state) {
    ArtistData &artists = artistData();
    const std::vector<std::int64_t> initial = artists.sorted();
    std::set<std::int64_t> kept;
    for (int index = 0; index < kSelectedArtists; ++index)
        kept.insert(initial[static_cast<std::size_t>(index) * (initial.size() / kSelectedArtists) + 11]);
    const LXSummaryStatementKeys keys = artistSummaryStatementKeys(*artists.data.library);
    artists.data.library->databaseQueue()->sync([&](Database &db) { loadArtistSummaries(db, keys, initial); });

    Outcome diff;
    Outcome reload;
    std::vector<double> changedVisible;
    int round = 0;
    for (auto _ : state) {
        // The list itself.
        {
            auto list = std::make_shared<LXArtistViewController>();
            list->setLibrary(artists.data.library);
            list->view();
            list->collectionView()->registerItem(LXArtistViewItem::itemIdentifier(),
                                                 [] { return std::make_shared<CountingArtistItem>(); });
            auto window = std::make_unique<appkit::Window>();
            window->setContentViewController(list);
            window->resize(kWindowSize);
            window->show();
            waitFor([&] { return list->dataSource()->snapshot().numberOfItems() == static_cast<int>(initial.size()); });
            appkit::CollectionView &view = *list->collectionView();
            const auto idAt = [&](int item) { return list->dataSource()->itemIdentifier({0, item}); };
            bool updated = false;
            foundation::ObserverToken observation = foundation::NotificationCenter::defaultCenter().addObserver(
                LXArtistViewControllerSelectionDidChange(), static_cast<const appkit::ViewController *>(list.get()),
                [&](const foundation::Notification &) { updated = true; });
            for (int turn = 0; turn < kRounds; ++turn) {
                settle();
                list->selectArtists(std::vector<std::int64_t>(kept.begin(), kept.end()), false, false);
                view.scrollToItems({{0, static_cast<int>(initial.size() / 2)}},
                                   appkit::CollectionViewScrollPosition::centeredVertically);
                settle();
                const std::optional<std::int64_t> top = firstVisibleArtist(view, idAt);
                const std::map<std::int64_t, appkit::CollectionViewItem *> before = visibleItems(view, idAt);
                std::set<std::int64_t> visible;
                for (const auto &[artist, item] : before)
                    visible.insert(artist);
                const ArtistChange change = chooseChange(artists.sorted(), kept, visible, round++);
                artists.change(change.renamed, change.emptied);
                updated = false;
                const int configuredBefore = configuredRows;
                const Clock start;
                waitFor([&] { return updated; });
                view.layoutIfNeeded();
                const int reconfigured = configuredRows - configuredBefore;
                const Times times = since(start);
                diff.wall.push_back(times.wall);
                diff.main.push_back(times.main);
                int changed = 0;
                for (const auto &[artist, item] : visibleItems(view, idAt)) {
                    if (std::ranges::find(change.renamed, artist) != change.renamed.end())
                        ++changed;
                }
                diff.reconfigured.push_back(reconfigured);
                changedVisible.push_back(changed);
                if (list->dataSource()->snapshot().itemIdentifiers() != artists.sorted())
                    std::fprintf(stderr, "the list does not show the sorted artists\n");
                diff.positionKept = diff.positionKept && artistVisible(view, top, idAt);
                diff.selectionKept = diff.selectionKept && selectedArtistIDs(view, idAt) == kept;
            }
            window.reset();
            list.reset();
            settle();
        }
        // The reference: a plain list of the same items, reloaded whole on each change.
        {
            auto *view = new appkit::CollectionView;
            auto window = std::make_unique<appkit::Window>();
            window->setContentView(view);
            window->resize(kWindowSize);
            view->setCollectionViewLayout(LXArtistViewController::makeLayout());
            view->registerItem(LXArtistViewItem::itemIdentifier(), [] { return std::make_shared<LXArtistViewItem>(); });
            using Source = appkit::DiffableDataSource<int, std::int64_t>;
            auto source = std::make_shared<Source>(
                *view, [](appkit::CollectionView &view, const appkit::IndexPath &path, std::int64_t artist) {
                    auto item = std::dynamic_pointer_cast<LXArtistViewItem>(
                        view.makeItem(LXArtistViewItem::itemIdentifier(), path));
                    item->setRepresentedObject(foundation::Value(artist));
                    item->configure(LXArtistSummaryCache::cachedSummary(artist));
                    return item;
                });
            const std::shared_ptr<dispatch::DispatchQueue> queue =
                dispatch::DispatchQueue::create("bench.artists.reload", dispatch::DispatchQoS::userInitiated);
            std::shared_ptr<LXLibrary> library = artists.data.library;
            const auto wholeList = [library] {
                const std::shared_ptr<LXArtistLibrary> &list = library->artistLibrary();
                appkit::Snapshot<int, std::int64_t> snapshot;
                snapshot.appendSections({0});
                snapshot.appendItems(uniqueArtists(
                    library->databaseQueue()->sync([&](Database &db) { return list->sortedArtists(db); })));
                return snapshot;
            };
            source->apply(wholeList(), false);
            window->show();
            const auto idAt = [&](int item) { return source->itemIdentifier({0, item}); };
            bool updated = false;
            foundation::ObserverToken observation = foundation::NotificationCenter::defaultCenter().addObserver(
                LXLibraryChanged(), library.get(), [&](const foundation::Notification &) {
                    const std::set<std::int64_t> selected = selectedArtistIDs(*view, idAt);
                    const std::optional<std::int64_t> top = firstVisibleArtist(*view, idAt);
                    queue->async([&, selected, top] {
                        source->apply(appkit::Snapshot<int, std::int64_t>(), false);
                        source->apply(wholeList(), false, [&, selected, top] {
                            std::set<appkit::IndexPath> paths;
                            for (const std::int64_t artist : selected) {
                                if (const std::optional<appkit::IndexPath> path = source->indexPath(artist))
                                    paths.insert(*path);
                            }
                            view->setSelectionIndexPaths(paths);
                            if (top) {
                                if (const std::optional<appkit::IndexPath> path = source->indexPath(*top))
                                    view->scrollToItems({*path}, appkit::CollectionViewScrollPosition::top);
                            }
                            view->layoutIfNeeded();
                            updated = true;
                        });
                    });
                });
            for (int turn = 0; turn < kRounds; ++turn) {
                settle();
                std::set<appkit::IndexPath> paths;
                for (const std::int64_t artist : kept) {
                    if (const std::optional<appkit::IndexPath> path = source->indexPath(artist))
                        paths.insert(*path);
                }
                view->setSelectionIndexPaths(paths);
                view->scrollToItems({{0, static_cast<int>(initial.size() / 2)}},
                                    appkit::CollectionViewScrollPosition::centeredVertically);
                settle();
                const std::optional<std::int64_t> top = firstVisibleArtist(*view, idAt);
                std::set<std::int64_t> visible;
                for (const auto &[artist, item] : visibleItems(*view, idAt))
                    visible.insert(artist);
                const ArtistChange change = chooseChange(artists.sorted(), kept, visible, round++);
                artists.change(change.renamed, change.emptied);
                updated = false;
                const Clock start;
                waitFor([&] { return updated; });
                const Times times = since(start);
                reload.wall.push_back(times.wall);
                reload.main.push_back(times.main);
                reload.positionKept = reload.positionKept && artistVisible(*view, top, idAt);
                reload.selectionKept = reload.selectionKept && selectedArtistIDs(*view, idAt) == kept;
            }
            observation = {};
            settle();
            view->setDataSource(nullptr);
            window.reset();
            settle();
        }
        state.SetIterationTime(median(diff.wall) / 1e3);
    }
    state.counters["diff_ms"] = median(diff.wall);
    state.counters["diff_main_ms"] = median(diff.main);
    state.counters["reload_ms"] = median(reload.wall);
    state.counters["reload_main_ms"] = median(reload.main);
    state.counters["end_to_end_ratio"] = median(diff.wall) / median(reload.wall);
    state.counters["main_ratio"] = median(diff.main) / median(reload.main);
    state.counters["reconfigured"] = median(diff.reconfigured);
    state.counters["changed_visible"] = median(changedVisible);
    state.counters["diff_kept_selection"] = diff.selectionKept;
    state.counters["diff_kept_position"] = diff.positionKept;
    state.counters["reload_kept_selection"] = reload.selectionKept;
    state.counters["reload_kept_position"] = reload.positionKept;
}

BENCHMARK(BM_PlaylistReorderTransaction)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaylistDrop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArtistListChange)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

QtMessageHandler defaultMessageHandler = nullptr;

void filterQtMessages(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (message.contains(QLatin1String("does not support propagateSizeHints")) ||
        message.contains(QLatin1String("does not support raise")))
        return;
    defaultMessageHandler(type, context, message);
}

} // namespace

int main(int argc, char **argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    const std::filesystem::path home = std::filesystem::temp_directory_path() / "lyrafon-bench-browsers-home";
    std::filesystem::create_directories(home);
    for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        ::setenv(variable, home.c_str(), 1);
    bench_support::initializeSQLite();
    defaultMessageHandler = qInstallMessageHandler(filterQtMessages);
    QApplication application(argc, argv);
    appkit::Application::shared();
    appkit::MainQueuePump::uninstall();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
