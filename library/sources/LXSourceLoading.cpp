/*
 * Builds the shared pieces the sources use: playlist items from statement rows, the smart-playlist
 * track query text, and a bracketed id list for log messages.
 */
#include "library/sources/LXSourceLoading.h"

// Each row becomes one item: the track id paired with a playlist-item container holding the entry
// id. Rows keep the statement's order.
std::vector<LXPlayableItem> LXPlaylistItems(vantordb::Statement &statement) {
    std::vector<LXPlayableItem> items;
    statement.results([&](const vantordb::Row &row) {
        items.push_back({row.value<std::int64_t>(std::int64_t{0}),
                         LXTrackContainerType::playlistItem(row.value<std::int64_t>(std::int64_t{1}))});
    });
    return items;
}

// With condition " AND filtered_collection.album_id = ?2" and no sort order, the text ends "WHERE
// smart_playlist_id = ?1 AND filtered_collection.album_id = ?2 ORDER BY smart_playlist_entry.id;".
std::string LXSmartPlaylistTracksSQL(std::string_view condition, const std::optional<LXTrackSortOrder> &sortOrder) {
    std::string sql = "SELECT smart_playlist_entry.track_id\n"
                      "  FROM smart_playlist_entry\n"
                      "  JOIN filtered_collection\n"
                      "    ON smart_playlist_entry.track_id = filtered_collection.track_id\n"
                      "  JOIN track\n"
                      "    ON smart_playlist_entry.track_id = track.id\n"
                      " WHERE smart_playlist_id = ?1";
    sql += condition;
    // The clause follows a parameter: without the space "?1ORDER BY" would not compile.
    sql += ' ';
    // Without a sort order, ordering by entry id gives the order in which the entries were stored.
    sql += sortOrder ? sortOrder->orderByClause() : std::string("ORDER BY smart_playlist_entry.id");
    return sql + ";";
}

// An empty list gives "[]", and {5} gives "[5]". The separator is added only before the second and
// later ids.
std::string LXRowIDsDescription(const std::vector<std::int64_t> &ids) {
    std::string text = "[";
    for (std::size_t index = 0; index < ids.size(); ++index) {
        text += index == 0 ? "" : ", ";
        text += std::to_string(ids[index]);
    }
    return text + "]";
}
