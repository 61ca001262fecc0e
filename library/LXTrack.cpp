/*
 * Turns a row of the track query into an LXTrack by column position, adding localized "n of m"
 * texts for the track and disc numbers. It also looks up one of a track's artist or album ids,
 * either at once on a connection or as a function to run on one later.
 */
#include "library/LXTrack.h"

#include "database/Database.h"
#include "database/Statement.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringFormat.h"

namespace {

// The text depends on which parts exist. None gives "". Only a total of 12 fills the localized "of
// %d" as "of 12". Only number 3 gives "3" without localization. Both fill "%d of %d" as "3 of 12".
// The comment argument tells the localization which kind of number it is.
std::string makeNumberDescription(std::optional<std::int64_t> number, std::optional<std::int64_t> total,
                                  std::string_view comment) {
    if (!number && !total) {
        return {};
    }
    if (!number) {
        return foundation::stringWithFormat(foundation::Bundle::localizedString("of %d", comment), *total);
    }
    if (!total) {
        return std::to_string(*number);
    }
    return foundation::stringWithFormat(foundation::Bundle::localizedString("%d of %d", comment), *number, *total);
}

// The last row's column 0 wins; no row gives nothing.
std::optional<std::int64_t> lookUpTrackColumn(const char *sql, std::int64_t track, vantordb::Database &db) {
    // Prepares a fresh statement on each call rather than using the connection's statement cache.
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(sql);
    statement->bind(track, 1);
    std::optional<std::int64_t> value;
    // optionalValue turns a NULL column into nothing, so a track whose column is NULL reads the
    // same as a missing track.
    statement->results([&](const vantordb::Row &row) { value = row.optionalValue<std::int64_t>(0); });
    return value;
}

// Each binds the track's id as ?1.
constexpr const char *selectArtistID = "SELECT artist_id FROM track WHERE id = ?1;";
constexpr const char *selectAlbumID = "SELECT album_id FROM track WHERE id = ?1;";
constexpr const char *selectApparentArtistID = "SELECT apparent_artist_id FROM track WHERE id = ?1;";

} // namespace

// Columns are read by position, so the SELECT that feeds this constructor must keep its column
// order. rowid, uuid, the date added, the play and skip counts, the five ids and the URL are read
// as required values; every other column goes through optionalValue, where NULL becomes nothing.
// The two descriptions read trackNumber, trackTotal, discNumber and discTotal, so those members
// must be declared before them to be set in time.
LXTrack::LXTrack(const vantordb::Row &row)
    : rowid(row.value<std::int64_t>(0)), uuid(row.value<foundation::UUID>(1)),
      formatName(row.optionalValue<std::string>(2)), fileType(row.optionalValue<std::string>(3)),
      dataFormat(row.optionalValue<std::string>(4)), channelCount(row.optionalValue<std::int64_t>(5)),
      bitDepth(row.optionalValue<std::int64_t>(6)), sampleRate(row.optionalValue<std::int64_t>(7)),
      duration(row.optionalValue<std::int64_t>(8)), bitrate(row.optionalValue<std::int64_t>(9)),
      totalFrames(row.optionalValue<std::int64_t>(10)), title(row.optionalValue<std::string>(11)),
      artistName(row.optionalValue<std::string>(12)), albumTitle(row.optionalValue<std::string>(13)),
      albumArtistName(row.optionalValue<std::string>(14)), composerName(row.optionalValue<std::string>(15)),
      genreName(row.optionalValue<std::string>(16)), releaseDate(row.optionalValue<std::string>(17)),
      isPartOfCompilation(row.optionalValue<bool>(18)), trackNumber(row.optionalValue<std::int64_t>(19)),
      trackTotal(row.optionalValue<std::int64_t>(20)), discNumber(row.optionalValue<std::int64_t>(21)),
      discTotal(row.optionalValue<std::int64_t>(22)), lyrics(row.optionalValue<std::string>(23)),
      beatsPerMinute(row.optionalValue<std::int64_t>(24)), rating(row.optionalValue<std::int64_t>(25)),
      comment(row.optionalValue<std::string>(26)),
      internationalStandardRecordingCode(row.optionalValue<std::string>(27)),
      mediaCatalogNumber(row.optionalValue<std::string>(28)), grouping(row.optionalValue<std::string>(29)),
      sortTitle(row.optionalValue<std::string>(30)), artistSortName(row.optionalValue<std::string>(31)),
      albumSortTitle(row.optionalValue<std::string>(33)), albumArtistSortName(row.optionalValue<std::string>(32)),
      composerSortName(row.optionalValue<std::string>(34)), genreSortName(row.optionalValue<std::string>(35)),
      replayGainTrackGain(row.optionalValue<float>(36)), replayGainTrackPeak(row.optionalValue<float>(37)),
      replayGainAlbumGain(row.optionalValue<float>(38)), replayGainAlbumPeak(row.optionalValue<float>(39)),
      replayGainReferenceLoudness(row.optionalValue<float>(40)), playbackStartTime(row.optionalValue<float>(41)),
      playbackStopTime(row.optionalValue<float>(42)), dateAdded(row.value<foundation::Date>(43)),
      firstPlayed(row.optionalValue<foundation::Date>(44)), lastPlayed(row.optionalValue<foundation::Date>(45)),
      playCount(row.value<std::int64_t>(46)), lastSkipped(row.optionalValue<foundation::Date>(47)),
      skipCount(row.value<std::int64_t>(48)), artistID(row.value<std::int64_t>(49)),
      albumArtistID(row.value<std::int64_t>(51)), albumID(row.value<std::int64_t>(50)),
      composerID(row.value<std::int64_t>(52)), genreID(row.value<std::int64_t>(53)),
      url(row.value<foundation::URL>(56)), urlBookmark(row.optionalValue<foundation::Data>(57)),
      trackDescription(makeTrackDescription(trackNumber, trackTotal)),
      discDescription(makeDiscDescription(discNumber, discTotal)) {}

std::string LXTrack::makeTrackDescription(std::optional<std::int64_t> number, std::optional<std::int64_t> total) {
    return makeNumberDescription(number, total, "Track Number Description");
}

// Disc numbers follow the same rules as track numbers, under their own localization comment.
std::string LXTrack::makeDiscDescription(std::optional<std::int64_t> number, std::optional<std::int64_t> total) {
    return makeNumberDescription(number, total, "Disc Number Description");
}

// A NULL title prints as NULL; the other fields are left out.
std::string LXTrack::debugDescription() const {
    return "LXTrack(rowid: " + std::to_string(rowid) + ", uuid: " + uuid.uuidString() +
           ", title: " + (title ? *title : std::string("NULL")) + ")";
}

std::optional<std::int64_t> artistIDForTrack(std::int64_t track, vantordb::Database &db) {
    return lookUpTrackColumn(selectArtistID, track, db);
}

std::optional<std::int64_t> albumIDForTrack(std::int64_t track, vantordb::Database &db) {
    return lookUpTrackColumn(selectAlbumID, track, db);
}

std::optional<std::int64_t> apparentArtistIDForTrack(std::int64_t track, vantordb::Database &db) {
    return lookUpTrackColumn(selectApparentArtistID, track, db);
}

// Captures the track by value so the function can run later on any connection; its body calls the
// two-argument overload of the same name.
std::function<std::optional<std::int64_t>(vantordb::Database &)> artistIDForTrack(std::int64_t track) {
    return [track](vantordb::Database &db) { return artistIDForTrack(track, db); };
}

std::function<std::optional<std::int64_t>(vantordb::Database &)> albumIDForTrack(std::int64_t track) {
    return [track](vantordb::Database &db) { return albumIDForTrack(track, db); };
}

std::function<std::optional<std::int64_t>(vantordb::Database &)> apparentArtistIDForTrack(std::int64_t track) {
    return [track](vantordb::Database &db) { return apparentArtistIDForTrack(track, db); };
}
