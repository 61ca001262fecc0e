/*
 * Maps a play-sequence origin and the shuffle and repeat settings to a concrete sequence. For each
 * origin kind, LXMakePlaySequence chooses the library calls that build its track, album and artist
 * sources and wraps them as makers in a Row. select then calls only the maker the settings need,
 * so the other sources are never built. trackLevel, albumLevel and artistLevel pick the class by
 * repeat mode when shuffle is off, and the shuffle helpers ignore repeat. The sorted album and
 * artist lists skip select when shuffle is off, so that their repeat applies per album or per
 * artist.
 */
#include "playback/LXPlaySequenceSelection.h"

#include "playback/sequences/LXRepeatAllAlbumPlaySequence.h"
#include "playback/sequences/LXRepeatAllArtistPlaySequence.h"
#include "playback/sequences/LXRepeatAllPlaySequence.h"
#include "playback/sequences/LXRepeatOneAlbumPlaySequence.h"
#include "playback/sequences/LXRepeatOneArtistPlaySequence.h"
#include "playback/sequences/LXRepeatOnePlaySequence.h"
#include "playback/sequences/LXSequentialAlbumPlaySequence.h"
#include "playback/sequences/LXSequentialArtistPlaySequence.h"
#include "playback/sequences/LXSequentialPlaySequence.h"
#include "playback/sequences/LXShuffleByAlbumPlaySequence.h"
#include "playback/sequences/LXShuffleByArtistPlaySequence.h"
#include "playback/sequences/LXShuffleByTrackPlaySequence.h"

#include "library/LXAlbumLibrary.h"
#include "library/LXArtistLibrary.h"
#include "library/LXLibrary.h"
#include "library/LXPlaylistLibrary.h"
#include "library/LXSmartPlaylistLibrary.h"
#include "library/sources/LXAlbumSource.h"
#include "library/sources/LXArtistSource.h"
#include "library/sources/LXMultipleAlbumArtistSource.h"
#include "library/sources/LXMultipleArtistAlbumSource.h"
#include "library/sources/LXSingleAlbumArtistSource.h"
#include "library/sources/LXSingleArtistAlbumSource.h"
#include "library/sources/LXSingleTrackTrackSource.h"
#include "library/sources/LXTrackLibraryAlbumSource.h"
#include "library/sources/LXTrackLibraryArtistSource.h"
#include "library/sources/LXTrackLibraryTrackSource.h"

#include <functional>
#include <utility>

namespace {

using Kind = LXPlaySequenceOrigin::Kind;

// With shuffle off, the track-level class of the repeat mode over a track source.
std::unique_ptr<LXPlaySequence> trackLevel(LXPlayerRepeatMode repeatMode, std::unique_ptr<LXTrackSource> source) {
    // Repeat off, like any value outside the listed cases, falls through to the sequential class.
    switch (repeatMode) {
    case LXPlayerRepeatMode::one: return std::make_unique<LXRepeatOnePlaySequence>(std::move(source));
    case LXPlayerRepeatMode::all: return std::make_unique<LXRepeatAllPlaySequence>(std::move(source));
    case LXPlayerRepeatMode::off: break;
    }
    return std::make_unique<LXSequentialPlaySequence>(std::move(source));
}

// The same choice one level up, used only for the sorted album list with shuffle off.
std::unique_ptr<LXPlaySequence> albumLevel(LXPlayerRepeatMode repeatMode, std::unique_ptr<LXAlbumSource> source) {
    switch (repeatMode) {
    case LXPlayerRepeatMode::one: return std::make_unique<LXRepeatOneAlbumPlaySequence>(std::move(source));
    case LXPlayerRepeatMode::all: return std::make_unique<LXRepeatAllAlbumPlaySequence>(std::move(source));
    case LXPlayerRepeatMode::off: break;
    }
    return std::make_unique<LXSequentialAlbumPlaySequence>(std::move(source));
}

// Likewise for the sorted artist list with shuffle off.
std::unique_ptr<LXPlaySequence> artistLevel(LXPlayerRepeatMode repeatMode, std::unique_ptr<LXArtistSource> source) {
    switch (repeatMode) {
    case LXPlayerRepeatMode::one: return std::make_unique<LXRepeatOneArtistPlaySequence>(std::move(source));
    case LXPlayerRepeatMode::all: return std::make_unique<LXRepeatAllArtistPlaySequence>(std::move(source));
    case LXPlayerRepeatMode::off: break;
    }
    return std::make_unique<LXSequentialArtistPlaySequence>(std::move(source));
}

// Plays in order regardless of repeat; used where shuffle is on but the origin has no group to
// shuffle.
std::unique_ptr<LXPlaySequence> sequential(std::unique_ptr<LXTrackSource> source) {
    return std::make_unique<LXSequentialPlaySequence>(std::move(source));
}
std::unique_ptr<LXPlaySequence> shuffleByTrack(std::unique_ptr<LXTrackSource> source) {
    return std::make_unique<LXShuffleByTrackPlaySequence>(std::move(source));
}
std::unique_ptr<LXPlaySequence> shuffleByAlbum(std::unique_ptr<LXAlbumSource> source) {
    return std::make_unique<LXShuffleByAlbumPlaySequence>(std::move(source));
}
std::unique_ptr<LXPlaySequence> shuffleByArtist(std::unique_ptr<LXArtistSource> source) {
    return std::make_unique<LXShuffleByArtistPlaySequence>(std::move(source));
}

// The common shape of the table's rows: one track source for shuffle off and by track, and the sources of
// the two group shuffles. A group maker left empty plays the track source in order (the origin is itself
// one album, or one artist).
struct Row {
    // Makers are functions so that a source is built only when select calls it; nullptr leaves a
    // maker empty, which select tests.
    std::function<std::unique_ptr<LXTrackSource>()> tracks;
    std::function<std::unique_ptr<LXAlbumSource>()> albums;
    std::function<std::unique_ptr<LXArtistSource>()> artists;
};

// Example: shuffle on by album for an album origin, whose album maker is empty, plays that album's
// tracks in order; shuffle off with repeat all gives LXRepeatAllPlaySequence over the track
// source.
std::unique_ptr<LXPlaySequence> select(const Row &row, const LXPlaySequenceSettings &settings) {
    if (!settings.isShuffling) {
        return trackLevel(settings.repeatMode, row.tracks());
    }
    switch (settings.shuffleMode) {
    // An empty group maker means the origin is a single such group, so it plays in order instead
    // of being shuffled.
    case LXPlayerShuffleMode::byAlbum: return row.albums ? shuffleByAlbum(row.albums()) : sequential(row.tracks());
    case LXPlayerShuffleMode::byArtist: return row.artists ? shuffleByArtist(row.artists()) : sequential(row.tracks());
    case LXPlayerShuffleMode::byTrack: break;
    }
    return shuffleByTrack(row.tracks());
}

// Resolves a playlist entry to its track synchronously on the library queue; an absent entry or an
// unknown track gives no starting item.
std::optional<LXPlayableItem> playlistStart(LXLibrary &library, std::optional<std::int64_t> entry) {
    if (!entry) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> track =
        library.databaseQueue()->sync([&](vantordb::Database &db) { return library.trackID(*entry, db); });
    if (!track) {
        return std::nullopt;
    }
    // The item keeps the entry as its container, so the start can be told apart from other entries
    // of the same track.
    return LXPlayableItem{*track, LXTrackContainerType::playlistItem(*entry)};
}

} // namespace

std::unique_ptr<LXPlaySequence> LXMakePlaySequence(LXLibrary &library, const LXPlaySequenceOrigin &origin,
                                                   const LXPlaySequenceStart &start,
                                                   const LXPlaySequenceSettings &settings) {
    const std::shared_ptr<vantordb::DatabaseQueue> &queue = library.databaseQueue();
    // Copied once because every maker below captures it by reference.
    const std::optional<std::int64_t> track = start.track;
    switch (origin.kind) {
    case Kind::track: {
        // A single track is played outside any container.
        const LXPlayableItem item{origin.id, LXTrackContainerType::none()};
        auto source = std::make_unique<LXSingleTrackTrackSource>(item);
        // With shuffle on, a lone track plays in order and the repeat mode is ignored; with
        // shuffle off, repeat picks the class as usual.
        return settings.isShuffling ? sequential(std::move(source))
                                    : trackLevel(settings.repeatMode, std::move(source));
    }
    case Kind::album: {
        const std::shared_ptr<LXAlbumLibrary> &albums = library.albumLibrary();
        // The lambdas capture locals by reference; select calls them before this function returns,
        // so they must not be stored past it.
        return select({[&] { return albums->trackSource(origin.id, track); }, nullptr,
                       [&] { return std::make_unique<LXSingleAlbumArtistSource>(queue, origin.id, track); }},
                      settings);
    }
    case Kind::albums: {
        const std::shared_ptr<LXAlbumLibrary> &albums = library.albumLibrary();
        // The album maker is empty because albums are given in play order; shuffle by album plays
        // their tracks in that order.
        return select({[&] { return albums->trackSource(origin.ids, track); }, nullptr,
                       [&] { return std::make_unique<LXMultipleAlbumArtistSource>(queue, origin.ids, track); }},
                      settings);
    }
    case Kind::artist: {
        const std::shared_ptr<LXArtistLibrary> &artists = library.artistLibrary();
        // One artist: shuffle by artist plays in order, while shuffle by album shuffles that
        // artist's albums.
        return select({[&] { return artists->trackSource(origin.id, track); },
                       [&] { return std::make_unique<LXSingleArtistAlbumSource>(queue, origin.id, track); }, nullptr},
                      settings);
    }
    case Kind::artists: {
        const std::shared_ptr<LXArtistLibrary> &artists = library.artistLibrary();
        return select({[&] { return artists->trackSource(origin.ids, track); },
                       [&] { return std::make_unique<LXMultipleArtistAlbumSource>(queue, origin.ids, track); },
                       nullptr},
                      settings);
    }
    case Kind::playlist: {
        const std::shared_ptr<LXPlaylistLibrary> &playlists = library.playlistLibrary();
        // The playlist entry is resolved once, before select, and the same item is passed to
        // whichever source is built.
        const std::optional<LXPlayableItem> item = playlistStart(library, start.playlistEntry);
        return select({[&] { return playlists->trackSource(origin.id, item); },
                       [&] { return playlists->albumSource(origin.id, item); },
                       [&] { return playlists->artistSource(origin.id, item); }},
                      settings);
    }
    case Kind::smartPlaylist: {
        const std::shared_ptr<LXSmartPlaylistLibrary> &smartPlaylists = library.smartPlaylistLibrary();
        // Smart playlists start from a plain track id rather than from an entry.
        return select({[&] { return smartPlaylists->trackSource(origin.id, track); },
                       [&] { return smartPlaylists->albumSource(origin.id, track); },
                       [&] { return smartPlaylists->artistSource(origin.id, track); }},
                      settings);
    }
    case Kind::sortedTracks: {
        const std::shared_ptr<LXTrackLibrary> &tracks = library.trackLibrary();
        // The track source reads the track library, while the group sources read the database
        // queue directly.
        return select({[&] { return std::make_unique<LXTrackLibraryTrackSource>(tracks, track); },
                       [&] { return std::make_unique<LXTrackLibraryAlbumSource>(queue, track); },
                       [&] { return std::make_unique<LXTrackLibraryArtistSource>(queue, track); }},
                      settings);
    }
    case Kind::sortedAlbums: {
        const std::shared_ptr<LXAlbumLibrary> &albums = library.albumLibrary();
        // With shuffle off, the group and track choose where the album-level sequence starts.
        if (!settings.isShuffling) {
            return albumLevel(settings.repeatMode, albums->albumSource(start.group, track));
        }
        return select({[&] { return albums->trackSource(start.group, track); },
                       [&] { return albums->albumSource(start.group, track); },
                       [&] { return albums->artistSource(start.group, track); }},
                      settings);
    }
    case Kind::sortedArtists: {
        const std::shared_ptr<LXArtistLibrary> &artists = library.artistLibrary();
        // Likewise for artists: the group is the artist to start from.
        if (!settings.isShuffling) {
            return artistLevel(settings.repeatMode, artists->artistSource(start.group, track));
        }
        return select({[&] { return artists->trackSource(start.group, track); },
                       [&] { return artists->albumSource(start.group, track); },
                       [&] { return artists->artistSource(start.group, track); }},
                      settings);
    }
    }
    // Reached only when kind holds a value outside the listed enumerators.
    return nullptr;
}
