#pragma once

#include "database/Database.h"

#include <cstdint>
#include <string>
#include <vector>

// The writes and reads of the artist browser's commands. The transaction bodies run on the collection's
// connection, where each window's working database is attached under its library's short identifier, and
// return commit (or rollback when no playlist could be made); they throw the database's errors.

// The window's working table, named through the collection's connection: "<shortIdentifier>".table.
std::string artistWindowTable(const std::string &shortIdentifier, const char *table);

// The tracks of the listed artists that pass the window's filter, as a sub-select for "IN (...)": the
// selection's (empty for no artist) and one clicked artist's.
std::string selectedArtistsTrackIDsSQL(const std::string &shortIdentifier, const std::vector<std::int64_t> &artists);
std::string clickedArtistTrackIDsSQL(const std::string &shortIdentifier, std::int64_t artist);

// The artist list. A new playlist, or the end of the playlist, receives the artists' filtered tracks in the
// window's artist order, then by album, disc and number. Without a playlist rowid the creation is logged
// ("Missing playlist rowid in createPlaylistWithSelection") and rolled back.
vantordb::Database::TransactionCompletion createPlaylistWithArtists(vantordb::Database &db,
                                                                    const std::string &shortIdentifier,
                                                                    const std::vector<std::int64_t> &artists);
vantordb::Database::TransactionCompletion addArtistsToPlaylist(vantordb::Database &db,
                                                               const std::string &shortIdentifier,
                                                               std::int64_t playlist,
                                                               const std::vector<std::int64_t> &artists);
// One artist's filtered tracks by album, disc and number, after the playlist's last entry.
vantordb::Database::TransactionCompletion insertArtistTracksIntoPlaylist(vantordb::Database &db,
                                                                         const std::string &shortIdentifier,
                                                                         std::int64_t playlist, std::int64_t artist);
// On the library's connection: the artist's filtered tracks in the order a playlist receives them, for a
// drag. Logs an error and answers the ids read before it.
std::vector<std::int64_t> artistTracksForDrag(vantordb::Database &db, std::int64_t artist);

// The artist detail. The selection table's tracks in its row order, into a new playlist or after the
// playlist's last entry; one track after the last entry.
vantordb::Database::TransactionCompletion createPlaylistWithSelectedTracks(vantordb::Database &db,
                                                                           const std::string &shortIdentifier);
vantordb::Database::TransactionCompletion
addSelectedTracksToPlaylist(vantordb::Database &db, const std::string &shortIdentifier, std::int64_t playlist);
vantordb::Database::TransactionCompletion addTrackToPlaylist(vantordb::Database &db, std::int64_t track,
                                                             std::int64_t playlist);
// The editor's fragment naming the window's selected tracks.
std::string selectedTracksSQLFragment(const std::string &shortIdentifier);
