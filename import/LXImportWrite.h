#pragma once

#include "import/LXAudioPropertiesAndMetadata.h"

#include "library/LXAlbum.h"
#include "library/LXArtist.h"
#include "library/LXComposer.h"
#include "library/LXGenre.h"

#include "database/Database.h"

#include <cstdint>
#include <string>
#include <unordered_map>

// The chunk write of the importer: one chunk of read files into the collection, inside the chunk's
// transaction on the collection's queue. Everything here throws the database layer's errors, which roll
// the whole chunk back; what concerns one file alone is logged and that file is skipped.

// The rows that a chunk's files name, keyed by name as stored: a missing or empty tag is the empty name.
using LXArtistMap = std::unordered_map<std::string, LXArtist>;
using LXComposerMap = std::unordered_map<std::string, LXComposer>;
using LXGenreMap = std::unordered_map<std::string, LXGenre>;
// Album title, then the row id of its album artist, to the album.
using LXAlbumMap = std::unordered_map<std::string, std::unordered_map<std::int64_t, LXAlbum>>;

// Insert every name of the chunk that has no row yet (an existing row keeps its sort name), then read all
// the rows the chunk names. Artists are named by the artist and album artist tags.
LXArtistMap upsertArtists(const LXImportChunkResults &results, vantordb::Database &db);
LXComposerMap upsertComposers(const LXImportChunkResults &results, vantordb::Database &db);
LXGenreMap upsertGenres(const LXImportChunkResults &results, vantordb::Database &db);
// The same for albums, each owned by its file's apparent album artist, which must be in the artist map (a
// file whose artist is missing is logged and adds no album).
LXAlbumMap upsertAlbums(const LXImportChunkResults &results, const LXArtistMap &artists, vantordb::Database &db);

// Writes the chunk: names and albums, one track row per file (or, with updateExisting, the update of the
// row that has the file's URL), and each picture as an image row linked by an artwork row. Must run in a
// transaction. A file that could not be read is not written when updateExisting is set, so that a file
// caught while it is being written keeps its row; a file that no longer exists is not written at all.
void insertTracks(vantordb::Database &db, const LXImportChunkResults &results, bool updateExisting);

// The SQL of the track statement, with the conflict clause when updateExisting is set.
std::string trackInsertionSQL(bool updateExisting);
