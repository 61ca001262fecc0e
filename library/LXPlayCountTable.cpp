/*
 * Creates the play_count table, its indexes and the triggers that keep each track's play
 * statistics in step with its play rows. The statements run in array order with the table first,
 * since every index and trigger names play_count. Each statement uses IF NOT EXISTS, so running
 * createTable on an existing database changes nothing.
 */
#include "library/LXPlayCount.h"

#include "database/Database.h"

#include <array>

namespace {

// The date default is julianday's day count less a fixed offset, times 86400 seconds per day.
// Insert example: a track with first_played NULL and play_count 0 gets a play at 100, so first and
// last become 100 and the count becomes 1. A later play at 50 then gives first 50, last 100 and
// count 2. The delete and update triggers recompute min and max over the remaining rows, so
// deleting a track's only play leaves both NULL.
constexpr std::array<const char *, 6> createPlayCountTable = {
    R"sql(CREATE TABLE IF NOT EXISTS play_count (
          id INTEGER PRIMARY KEY,
        uuid TEXT NOT NULL
             DEFAULT (uuid()),

        date REAL NOT NULL
             DEFAULT ((julianday('now') - 2451910.5) * 86400.0),

    track_id INTEGER NOT NULL
             REFERENCES track(id)
             ON DELETE CASCADE
             DEFERRABLE INITIALLY DEFERRED
);)sql",
    "CREATE INDEX IF NOT EXISTS play_count_uuid_index ON play_count (uuid);",
    "CREATE INDEX IF NOT EXISTS play_count_track_index ON play_count (track_id);",
    R"sql(CREATE TRIGGER IF NOT EXISTS play_count_was_inserted
AFTER INSERT ON play_count
BEGIN
    UPDATE track
       SET first_played = min(new.date, ifnull(first_played, new.date)),
           last_played = max(new.date, ifnull(last_played, new.date)),
           play_count = play_count + 1
     WHERE track.id = new.track_id;
END;)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS play_count_was_deleted
AFTER DELETE ON play_count
BEGIN
    UPDATE track
       SET first_played = (SELECT min(date)
                             FROM play_count
                            WHERE track_id = old.track_id),
           last_played = (SELECT max(date)
                            FROM play_count
                           WHERE track_id = old.track_id),
           play_count = play_count - 1
     WHERE track.id = old.track_id;
END;)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS play_count_date_was_updated
AFTER UPDATE OF date ON play_count WHEN new.date != old.date
BEGIN
    UPDATE track
       SET first_played = (SELECT min(date)
                             FROM play_count
                            WHERE track_id = new.track_id),
           last_played = (SELECT max(date)
                            FROM play_count
                           WHERE track_id = new.track_id)
     WHERE track.id = new.track_id;
END;)sql",
};

} // namespace

void LXPlayCount::createTable(vantordb::Database &db) {
    for (const char *sql : createPlayCountTable) {
        db.execute(sql);
    }
}
