/*
 * Holds the SQL and database-side helpers for the album detail view: preparing named statements,
 * computing totals and their summary line, building a snapshot with one section per album, and
 * finding the type-select match. Three statements are prepared once under keys and reused through
 * withPreparedStatement; the totals query is prepared on each call. Album lists are bound as
 * carray parameters, and every query reads filtered_collection, so results follow the current
 * library filter.
 */
#include "ui/albums/LXAlbumDetailViewControllerSections.h"

#include "app/LXFormatters.h"
#include "library/LXLibraryCaching.h"
#include "library/LXTypeSelect.h"

#include "database/Statement.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringFormat.h"
#include "platform/log/Logger.h"

#include <unordered_map>

namespace {

// Type-select escapes its wildcards (LXPrefixLikePattern), so "50%" finds titles that begin with "50%".
constexpr const char *selectTrackTitleForAlbumsLikeSQL = "SELECT track_id\n"
                                                         "  FROM filtered_collection\n"
                                                         "  JOIN track\n"
                                                         "    ON track_id = track.id\n"
                                                         " WHERE filtered_collection.album_id IN carray(?1)\n"
                                                         "  AND title LIKE ?2 ESCAPE '\\'\n"
                                                         "LIMIT 1;";
constexpr const char *selectTitleAndArtistForAlbumSQL = "SELECT title, artist_name FROM album WHERE id = ?1;";
// count(DISTINCT disc_number) gives the number of distinct discs among the album's filtered
// tracks, and count(*) gives the number of tracks.
constexpr const char *selectSummaryForAlbumSQL = "SELECT sum(duration), count(DISTINCT disc_number), count(*)\n"
                                                 "  FROM filtered_collection\n"
                                                 "  JOIN track on track_id = track.id\n"
                                                 " WHERE filtered_collection.album_id = ?1;";
constexpr const char *selectTotalsForAlbumsSQL = "SELECT sum(duration), count(*)\n"
                                                 "  FROM filtered_collection\n"
                                                 "  JOIN track on track_id = track.id\n"
                                                 " WHERE filtered_collection.album_id IN carray(?1);";

} // namespace

// Prepares the statements that buildAlbumDetailSnapshot and albumDetailTypeSelect look up by key,
// so it must run before either. The tracks-on-albums statement is prepared elsewhere and only its
// key is passed in.
void prepareAlbumDetailStatements(vantordb::Database &db, const LXAlbumDetailStatementKeys &keys) {
    db.prepareStatement(selectTrackTitleForAlbumsLikeSQL, keys.selectTrackTitleForAlbumsLike);
    db.prepareStatement(selectTitleAndArtistForAlbumSQL, keys.selectTitleAndArtistForAlbum);
    db.prepareStatement(selectSummaryForAlbumSQL, keys.selectSummaryForAlbum);
}

// The album count is the input size, including duplicates, while IN ignores duplicates. The
// aggregate always returns one row: with no matching tracks, tracks is 0 and duration is nullopt
// because sum is NULL.
LXAlbumDetailTotals albumDetailTotals(vantordb::Database &db, const std::vector<std::int64_t> &albums) {
    LXAlbumDetailTotals totals;
    totals.albums = albums.size();
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(selectTotalsForAlbumsSQL);
    statement->bindArray(albums, 1);
    if (const std::optional<vantordb::Row> row = statement->nextRow()) {
        totals.duration = row->optionalValue<double>(0);
        totals.tracks = row->value<std::int64_t>(1);
    }
    return totals;
}

// The format string is also the localization key. Example: albums 1 and tracks 12 with a duration
// give "1 album | 12 tracks |" followed by the formatted duration; a formatter result of nothing
// leaves that last part empty.
std::string albumDetailSummaryLine(const LXAlbumDetailTotals &totals) {
    using foundation::Bundle;
    const std::string albumWord = Bundle::localizedString(totals.albums == 1 ? "album" : "albums");
    const std::string trackWord = Bundle::localizedString(totals.tracks == 1 ? "track" : "tracks");
    const auto albums = static_cast<long>(totals.albums);
    const auto tracks = static_cast<long>(totals.tracks);
    if (totals.duration) {
        const std::string duration =
            sharedDurationComponentsFormatter().stringFromTimeInterval(*totals.duration).value_or(std::string());
        return foundation::stringWithFormat(Bundle::localizedString("%ld %@  |  %ld %@  |  %@"), albums, albumWord,
                                            tracks, trackWord, duration);
    }
    return foundation::stringWithFormat(Bundle::localizedString("%ld %@  |  %ld %@"), albums, albumWord, tracks,
                                        trackWord);
}

// Sections follow the first appearance of each album in the query's rows; an album with no rows
// gets no section.
LXAlbumDetailSnapshot buildAlbumDetailSnapshot(vantordb::Database &db, const foundation::UUID &tracksOnAlbumsKey,
                                               const foundation::UUID &thumbnailsKey,
                                               const LXAlbumDetailStatementKeys &keys,
                                               const std::vector<std::int64_t> &albums) {
    // The albums in the order given, each with its tracks in display order.
    std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> tracksOnAlbums;
    std::unordered_map<std::int64_t, std::size_t> albumIndexes;
    db.withPreparedStatement(tracksOnAlbumsKey, [&](vantordb::Statement &statement) {
        statement.bindArray(albums, 1);
        statement.results([&](const vantordb::Row &row) {
            const auto album = row.value<std::int64_t>(0);
            // albumIndexes maps each album to its slot, so rows for one album are grouped even
            // when they come interleaved; e.g. rows (7,100), (3,200), (7,101) give [(7,[100,101]),
            // (3,[200])].
            const auto [found, inserted] = albumIndexes.try_emplace(album, tracksOnAlbums.size());
            if (inserted) {
                tracksOnAlbums.emplace_back(album, std::vector<std::int64_t>());
            }
            tracksOnAlbums[found->second].second.push_back(row.value<std::int64_t>(1));
        });
    });

    LXAlbumDetailSnapshot snapshot;
    for (auto &[album, tracks] : tracksOnAlbums) {
        LXAlbumDetailSection section;
        section.album = album;
        // Each section costs three extra queries. A missing title or artist becomes an empty
        // string, and a missing summary row leaves the defaults.
        section.summary.thumbnails = artworkThumbnails(db, thumbnailsKey, album);
        db.withPreparedStatement(keys.selectTitleAndArtistForAlbum, [&](vantordb::Statement &statement) {
            statement.bind(album, 1);
            if (const std::optional<vantordb::Row> row = statement.nextRow()) {
                section.summary.albumTitle = row->optionalValue<std::string>(0).value_or(std::string());
                section.summary.artistName = row->optionalValue<std::string>(1).value_or(std::string());
            }
        });
        db.withPreparedStatement(keys.selectSummaryForAlbum, [&](vantordb::Statement &statement) {
            statement.bind(album, 1);
            if (const std::optional<vantordb::Row> row = statement.nextRow()) {
                section.summary.duration = row->optionalValue<double>(0);
                section.summary.totalDiscs = row->value<std::int64_t>(1);
                section.summary.totalTracks = row->value<std::int64_t>(2);
            }
        });
        // The section is appended before its items, since appendItems names the section they go
        // into.
        snapshot.appendSections({section});
        snapshot.appendItems(tracks, section);
    }
    return snapshot;
}

// Finds one track in the shown albums whose title starts with the typed text. Both a lack of a
// match and a NULL id give nullopt; any exception is logged and also gives nullopt.
std::optional<std::int64_t> albumDetailTypeSelect(vantordb::Database &db, const LXAlbumDetailStatementKeys &keys,
                                                  const std::vector<std::int64_t> &albums,
                                                  const std::string &typedText) {
    try {
        return db.withPreparedStatement(keys.selectTrackTitleForAlbumsLike, [&](vantordb::Statement &statement) {
            statement.bindArray(albums, 1);
            statement.bind(LXPrefixLikePattern(typedText), 2);
            const std::optional<vantordb::Row> row = statement.nextRow();
            return row ? row->optionalValue<std::int64_t>(0) : std::nullopt;
        });
    } catch (...) {
        oslog::Logger::defaultLog().error("Error selecting row for type select: %{public}@", std::current_exception());
        return std::nullopt;
    }
}
