/*
 * Reads a playlist's tracks that pass the window filter on a caller's connection, and queues
 * deletion of containers on the collection. Containers are split by kind so that each kind is
 * deleted in its own asynchronous transaction.
 */
#include "ui/artists-playlists/LXPlaylistContainerOperations.h"

#include "library/LXCollection.h"

#include "database/Database.h"

std::vector<std::int64_t> playlistTracksPassingFilter(std::int64_t playlist, vantordb::Database &db) {
    // The join drops entries whose tracks the filter excludes. Ordering by entry id breaks ties
    // between equal positions.
    return db
        .prepare("SELECT playlist_entry.track_id FROM playlist_entry JOIN filtered_collection"
                 " ON filtered_collection.track_id = playlist_entry.track_id"
                 " WHERE playlist_id = ?1 ORDER BY position, playlist_entry.id;")
        ->bind(playlist, 1)
        .column<std::int64_t>(0);
}

void removePlaylistContainers(LXCollection &collection, const std::vector<LXPlaylistContainer> &containers) {
    std::vector<std::int64_t> playlists;
    std::vector<std::int64_t> smartPlaylists;
    for (const LXPlaylistContainer &container : containers)
        (container.kind == LXPlaylistContainer::Kind::playlist ? playlists : smartPlaylists).push_back(container.id);
    if (!playlists.empty())
        collection.performAsynchronousTransaction(
            [playlists](vantordb::Database &db) { return LXCollection::deletePlaylists(playlists, db); });
    if (!smartPlaylists.empty())
        collection.performAsynchronousTransaction([smartPlaylists](vantordb::Database &db) {
            return LXCollection::deleteSmartPlaylists(smartPlaylists, db);
        });
}
