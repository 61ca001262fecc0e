#pragma once

#include "tests/library/lists/ListsFixture.h"

#include "database/DatabaseValue.h"

#include "platform/log/Logger.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A window library over the fixture collection, with smart playlists whose entries the tests write
// themselves, so that the lists are read without an evaluation.
class SmartListsTest : public ListsTest {
protected:
    // A smart playlist that keeps every track by title; automatically updating only when asked.
    std::int64_t addSmartPlaylist(const std::string &title, const std::optional<std::string> &sortTitle = std::nullopt,
                                  bool automaticallyUpdates = false) {
        std::int64_t id = 0;
        write([&](vantordb::Database &db) {
            const std::shared_ptr<vantordb::Statement> insert =
                db.prepare("INSERT INTO smart_playlist (title, sort_title, maximum_results, selection_criterion, "
                           "automatically_updates) VALUES (?1, ?2, 100, 2, ?3);");
            insert->bind(title, 1).bind(sortTitle, 2).bind(automaticallyUpdates, 3);
            insert->execute();
            id = *db.lastInsertRowid();
        });
        return id;
    }

    // Stores the tracks as the smart playlist's entries, in this order, after the entries it has.
    void addEntries(std::int64_t smartPlaylist, const std::vector<std::int64_t> &tracks) {
        write([&](vantordb::Database &db) {
            for (const std::int64_t track : tracks) {
                db.execute("INSERT INTO smart_playlist_entry (track_id, smart_playlist_id) VALUES (?1, ?2);",
                           {vantordb::DatabaseValue(track), vantordb::DatabaseValue(smartPlaylist)});
            }
        });
    }

    std::vector<std::int64_t> entryTracks(std::int64_t smartPlaylist) {
        return sync([&](vantordb::Database &db) {
            const std::shared_ptr<vantordb::Statement> select =
                db.prepare("SELECT track_id FROM smart_playlist_entry WHERE smart_playlist_id = ?1 ORDER BY id;");
            select->bind(smartPlaylist, 1);
            return select->column<std::int64_t>(0);
        });
    }

    // Makes the rebuild of a working table fail after the table was dropped: a table takes its index's name.
    static void blockIndex(LXLibrary &library, const std::string &index) {
        onLibrary(library, [&](vantordb::Database &db) {
            db.execute("DROP INDEX " + index + ";");
            db.execute("CREATE TABLE " + index + " (x);");
        });
    }

    static bool logged(const oslog::CaptureSink &sink, const std::string &text) {
        for (const std::string &message : sink.messages()) {
            if (message.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};
