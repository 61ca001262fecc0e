#pragma once

#include "app/LXLibraryBrowsers.h"

#include <cstdint>
#include <memory>
#include <vector>

class LXCollection;

namespace vantordb {
class Database;
}

// What the playlist sidebar does with playlists by their ids rather than by where they are listed: the
// list is rebuilt whenever a playlist changes, so a position read earlier may name another playlist by the
// time it is used.

// The tracks that a dragged playlist carries: those of its entries whose tracks pass the window's filter,
// by position then entry id, a track as often as it has entries. On the window library's connection (which
// sees the collection's tables and the window's filtered_collection); throws the database error.
std::vector<std::int64_t> playlistTracksPassingFilter(std::int64_t playlist, vantordb::Database &db);

// Deletes the containers, taken when the user was asked: the playlists in one transaction and the smart
// playlists in another, on the collection's queue. Returns at once; failures are logged by the collection.
void removePlaylistContainers(LXCollection &collection, const std::vector<LXPlaylistContainer> &containers);
