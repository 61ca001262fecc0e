// The playlist detail over real libraries on Qt's offscreen platform, each against a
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

#include "bench/browsers/BrowsersBenchSupport.h"

namespace {

using namespace browsers_bench;

constexpr int kPlaylistTracks = 50000;
constexpr int kDropped = 1000;
constexpr int kDropRow = 25000;
// The transaction and its raw UPDATEs take some 25 ms each, the drop's main-thread work some 12 ms, and both
// swing by a third from one round to the next on a shared machine: their medians are taken over more rounds
// than the other cases'.
constexpr int kPlaylistRounds = 9;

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
        for (int round = 0; round < kPlaylistRounds; ++round) {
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
        for (int round = 0; round < kPlaylistRounds; ++round) {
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
    reportAgainstReload(state, "drop", drop, reload);
    window.reset();
    detail.reset();
    settle();
}

BENCHMARK(BM_PlaylistReorderTransaction)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaylistDrop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
