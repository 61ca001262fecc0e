#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a play sequence was built from: the identity of the user's choice, never a position in it, so that
// a rebuild starts from whatever plays at that moment.
struct LXPlaySequenceOrigin {
    enum class Kind {
        track,
        album,
        albums,
        artist,
        artists,
        playlist,
        smartPlaylist,
        sortedTracks,
        sortedAlbums,
        sortedArtists,
    };

    Kind kind = Kind::sortedTracks;
    // The row id of track, album, artist, playlist and smartPlaylist.
    std::int64_t id = 0;
    // The row ids of albums and artists, in play order.
    std::vector<std::int64_t> ids;

    static LXPlaySequenceOrigin track(std::int64_t track) { return {Kind::track, track, {}}; }
    static LXPlaySequenceOrigin album(std::int64_t album) { return {Kind::album, album, {}}; }
    static LXPlaySequenceOrigin albums(std::vector<std::int64_t> albums) {
        return {Kind::albums, 0, std::move(albums)};
    }
    static LXPlaySequenceOrigin artist(std::int64_t artist) { return {Kind::artist, artist, {}}; }
    static LXPlaySequenceOrigin artists(std::vector<std::int64_t> artists) {
        return {Kind::artists, 0, std::move(artists)};
    }
    static LXPlaySequenceOrigin playlist(std::int64_t playlist) { return {Kind::playlist, playlist, {}}; }
    static LXPlaySequenceOrigin smartPlaylist(std::int64_t smartPlaylist) {
        return {Kind::smartPlaylist, smartPlaylist, {}};
    }
    static LXPlaySequenceOrigin sortedTracks() { return {Kind::sortedTracks, 0, {}}; }
    static LXPlaySequenceOrigin sortedAlbums() { return {Kind::sortedAlbums, 0, {}}; }
    static LXPlaySequenceOrigin sortedArtists() { return {Kind::sortedArtists, 0, {}}; }

    friend bool operator==(const LXPlaySequenceOrigin &, const LXPlaySequenceOrigin &) = default;
};

// A list of row ids as the log lines show it: "[1, 2, 3]".
std::string LXRowIDListDescription(const std::vector<std::int64_t> &ids);
