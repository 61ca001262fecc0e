#pragma once

#include "library/LXDatabaseObject.h"

#include "database/Row.h"

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vantordb {
class Database;
}

// One row of the `track` table: one audio file of the library with its properties, its tags, the names
// of the rows it refers to (copied into the row by the triggers), its ReplayGain values, its playback
// region and its play and skip statistics.
struct LXTrack {
    std::int64_t rowid = 0;
    foundation::UUID uuid;
    std::optional<std::string> formatName;
    std::optional<std::string> fileType;
    std::optional<std::string> dataFormat;
    std::optional<std::int64_t> channelCount;
    std::optional<std::int64_t> bitDepth;
    std::optional<std::int64_t> sampleRate;
    std::optional<std::int64_t> duration;
    std::optional<std::int64_t> bitrate;
    std::optional<std::int64_t> totalFrames;
    std::optional<std::string> title;
    std::optional<std::string> artistName;
    std::optional<std::string> albumTitle;
    std::optional<std::string> albumArtistName;
    std::optional<std::string> composerName;
    std::optional<std::string> genreName;
    std::optional<std::string> releaseDate;
    std::optional<bool> isPartOfCompilation;
    std::optional<std::int64_t> trackNumber;
    std::optional<std::int64_t> trackTotal;
    std::optional<std::int64_t> discNumber;
    std::optional<std::int64_t> discTotal;
    std::optional<std::string> lyrics;
    std::optional<std::int64_t> beatsPerMinute;
    std::optional<std::int64_t> rating;
    std::optional<std::string> comment;
    std::optional<std::string> internationalStandardRecordingCode;
    std::optional<std::string> mediaCatalogNumber;
    std::optional<std::string> grouping;
    std::optional<std::string> sortTitle;
    std::optional<std::string> artistSortName;
    std::optional<std::string> albumSortTitle;
    std::optional<std::string> albumArtistSortName;
    std::optional<std::string> composerSortName;
    std::optional<std::string> genreSortName;
    std::optional<float> replayGainTrackGain;
    std::optional<float> replayGainTrackPeak;
    std::optional<float> replayGainAlbumGain;
    std::optional<float> replayGainAlbumPeak;
    std::optional<float> replayGainReferenceLoudness;
    std::optional<float> playbackStartTime;
    std::optional<float> playbackStopTime;
    foundation::Date dateAdded;
    std::optional<foundation::Date> firstPlayed;
    std::optional<foundation::Date> lastPlayed;
    std::int64_t playCount = 0;
    std::optional<foundation::Date> lastSkipped;
    std::int64_t skipCount = 0;
    std::int64_t artistID = 0;
    std::int64_t albumArtistID = 0;
    std::int64_t albumID = 0;
    std::int64_t composerID = 0;
    std::int64_t genreID = 0;
    foundation::URL url;
    std::optional<foundation::Data> urlBookmark;
    // The track-number and disc-number texts of the track tables.
    std::string trackDescription;
    std::string discDescription;

    // From a row of "SELECT * FROM track"; throws the first column's read error.
    explicit LXTrack(const vantordb::Row &row);

    // The table, its nine indexes, the full-text table track_fts and the ten triggers, each when missing.
    // Throws the first error and runs nothing after it.
    static void createTable(vantordb::Database &db);
    // Makes the full-text table again and fills it from the track rows. Throws the first error.
    static void rebuildFullTextTable(vantordb::Database &db);

    // "" without number and total, "7" without a total, the localized "of %d" without a number and
    // "%d of %d" with both.
    static std::string makeTrackDescription(std::optional<std::int64_t> number, std::optional<std::int64_t> total);
    static std::string makeDiscDescription(std::optional<std::int64_t> number, std::optional<std::int64_t> total);

    // "LXTrack(rowid: 1, uuid: <UUID>, title: <title or NULL>)"
    std::string debugDescription() const;

    friend bool operator==(const LXTrack &a, const LXTrack &b) noexcept { return a.rowid == b.rowid; }
};

template <>
struct std::hash<LXTrack> : LXRecordHash<LXTrack> {};

// Lookups by track id: nothing for a track that does not exist; the database's errors are thrown. The
// forms without a connection return the lookup as a block for a queue to run on its connection.
std::optional<std::int64_t> artistIDForTrack(std::int64_t track, vantordb::Database &db);
std::optional<std::int64_t> albumIDForTrack(std::int64_t track, vantordb::Database &db);
std::optional<std::int64_t> apparentArtistIDForTrack(std::int64_t track, vantordb::Database &db);
std::function<std::optional<std::int64_t>(vantordb::Database &)> artistIDForTrack(std::int64_t track);
std::function<std::optional<std::int64_t>(vantordb::Database &)> albumIDForTrack(std::int64_t track);
std::function<std::optional<std::int64_t>(vantordb::Database &)> apparentArtistIDForTrack(std::int64_t track);
