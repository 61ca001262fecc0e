#pragma once

#include "library/LXMetadata.h"

#include "engine/files/KMRAudioMetadata.h"

#include <array>
#include <cstddef>

// The track columns that an edit reads and writes, with their tag keys and the type in which the change set
// holds their values: first the plain columns, written as they are, then the copies of the names of the rows
// a track refers to, which an edit changes through those rows. The genre's sort name is not edited.
enum class LXTagColumnType { string, integer, boolean, real };

struct LXTagColumn {
    const char *column;
    const char *key;
    LXTagColumnType type;
};

inline constexpr std::size_t LXPlainTagColumnCount = 16;

inline constexpr std::array<LXTagColumn, 25> LXTagColumns = {{
    {"title", KMRAudioMetadataKeyTitle, LXTagColumnType::string},
    {"sort_title", KMRAudioMetadataKeyTitleSortOrder, LXTagColumnType::string},
    {"track_number", KMRAudioMetadataKeyTrackNumber, LXTagColumnType::integer},
    {"track_total", KMRAudioMetadataKeyTrackTotal, LXTagColumnType::integer},
    {"disc_number", KMRAudioMetadataKeyDiscNumber, LXTagColumnType::integer},
    {"disc_total", KMRAudioMetadataKeyDiscTotal, LXTagColumnType::integer},
    {"release_date", KMRAudioMetadataKeyReleaseDate, LXTagColumnType::string},
    {"part_of_compilation", KMRAudioMetadataKeyCompilation, LXTagColumnType::boolean},
    {"rating", KMRAudioMetadataKeyRating, LXTagColumnType::integer},
    {"replay_gain_track_gain", KMRAudioMetadataKeyReplayGainTrackGain, LXTagColumnType::real},
    {"replay_gain_track_peak", KMRAudioMetadataKeyReplayGainTrackPeak, LXTagColumnType::real},
    {"replay_gain_album_gain", KMRAudioMetadataKeyReplayGainAlbumGain, LXTagColumnType::real},
    {"replay_gain_album_peak", KMRAudioMetadataKeyReplayGainAlbumPeak, LXTagColumnType::real},
    {"replay_gain_reference_loudness", KMRAudioMetadataKeyReplayGainReferenceLoudness, LXTagColumnType::real},
    {"playback_start_time", LXMetadataKeyPlaybackStartTime, LXTagColumnType::real},
    {"playback_stop_time", LXMetadataKeyPlaybackStopTime, LXTagColumnType::real},
    {"artist_name", KMRAudioMetadataKeyArtist, LXTagColumnType::string},
    {"artist_sort_name", KMRAudioMetadataKeyArtistSortOrder, LXTagColumnType::string},
    {"album_artist_name", KMRAudioMetadataKeyAlbumArtist, LXTagColumnType::string},
    {"album_artist_sort_name", KMRAudioMetadataKeyAlbumArtistSortOrder, LXTagColumnType::string},
    {"album_title", KMRAudioMetadataKeyAlbumTitle, LXTagColumnType::string},
    {"album_sort_title", KMRAudioMetadataKeyAlbumTitleSortOrder, LXTagColumnType::string},
    {"composer_name", KMRAudioMetadataKeyComposer, LXTagColumnType::string},
    {"composer_sort_name", KMRAudioMetadataKeyComposerSortOrder, LXTagColumnType::string},
    {"genre_name", KMRAudioMetadataKeyGenre, LXTagColumnType::string},
}};
