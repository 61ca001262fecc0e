/*
 * Loads a playlist's entries whose tracks are in filtered_collection, in list order, as playable
 * items. load binds the playlist, passes the statement to LXPlaylistItems and wraps the result
 * with the playlist and the starting item.
 */
#include "library/sources/LXPlaylistTrackSource.h"

#include "library/sources/LXSourceLoading.h"

#include "database/Statement.h"

#include <memory>
#include <string_view>
#include <utility>

namespace {

// Each row carries the entry id beside the track id, so a track listed twice gives two distinct
// rows. Only entries whose track is in filtered_collection survive the join, and list position
// sets the order.
constexpr std::string_view selectTracks = "  SELECT playlist_entry.track_id, playlist_entry.id\n"
                                          "    FROM playlist_entry\n"
                                          "    JOIN filtered_collection\n"
                                          "      ON playlist_entry.track_id = filtered_collection.track_id\n"
                                          "   WHERE playlist_id = ?1\n"
                                          "ORDER BY position;";

} // namespace

LXPlaylistTrackSource::LXPlaylistTrackSource(std::int64_t playlist, std::vector<LXPlayableItem> items,
                                             std::optional<LXPlayableItem> startingItem)
    : LXPlayableItemArrayTrackSource(std::move(items), startingItem), playlist_(playlist) {}

LXPlaylistTrackSource LXPlaylistTrackSource::load(vantordb::Database &db, std::int64_t playlist,
                                                  std::optional<LXPlayableItem> startingItem) {
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(selectTracks);
    statement->bind(playlist, 1);
    // The bound statement is handed to LXPlaylistItems, whose result becomes the source's item
    // list.
    return LXPlaylistTrackSource(playlist, LXPlaylistItems(*statement), startingItem);
}
