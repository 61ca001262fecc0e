/*
 * Reads what the artist detail shows, mostly through statements prepared on the connection and
 * found again by key. artistDetailSections groups the rows of the library's album-and-track query
 * for the selected artists into one section per artist and album pair. It then fills each
 * section's artwork, names and totals with further keyed statements, so prepare must have run on
 * the connection first. The counts and the type-select lookup query separately. The two change
 * classifiers only inspect which tables and kinds of row change a notice names, to decide between
 * a rebuild and reloading single rows.
 */
#include "ui/artists-playlists/LXArtistDetailData.h"

#include "library/LXLibrary.h"
#include "library/LXLibraryCaching.h"
#include "library/LXTypeSelect.h"

#include "database/Row.h"
#include "database/Statement.h"

#include "platform/log/Logger.h"

#include <exception>
#include <map>
#include <unordered_set>

namespace {

using vantordb::Database;
using vantordb::Row;
using vantordb::Statement;
using RowChangeType = vantordb::Database::RowChangeType;

// A two-level lookup, by table and then by kind of change. It returns nullptr when either level is
// absent, so callers test one pointer instead of two finds.
const LXRowIDSet *changed(const LXChangeInfo &changeInfo, std::string_view table, RowChangeType kind) {
    const auto found = changeInfo.find(table);
    if (found == changeInfo.end())
        return nullptr;
    const auto rows = found->second.find(kind);
    return rows != found->second.end() ? &rows->second : nullptr;
}

// Column 0 of the keyed statement's first row as text; "" without a row.
std::string firstText(Database &db, const foundation::UUID &key, std::int64_t id) {
    return db.withPreparedStatement(key, [&](Statement &statement) {
        statement.bind(id, 1);
        const std::optional<Row> row = statement.firstRow();
        return row ? row->value<std::string>(0) : std::string();
    });
}

} // namespace

// The album totals are filtered by both album and artist, so an album shared by several selected
// artists gets separate totals for each artist's section.
void LXArtistDetailStatements::prepare(Database &db) const {
    db.prepareStatement(LXArtistDetailTypeSelectSQL, selectTrackTitleForArtistsLikeSQLKey);
    db.prepareStatement("SELECT name FROM artist WHERE id = ?1;", selectNameForArtistSQLKey);
    db.prepareStatement("SELECT title FROM album WHERE id = ?1;", selectTitleForAlbumSQLKey);
    db.prepareStatement("SELECT sum(duration), count(DISTINCT disc_number), count(*)\n"
                        "  FROM filtered_collection\n"
                        "  JOIN track\n"
                        "    ON track_id = track.id\n"
                        " WHERE filtered_collection.album_id = ?1\n"
                        "   AND filtered_collection.artist_id = ?2;",
                        selectSummaryForAlbumAndArtistSQLKey);
}

std::vector<std::int64_t> uniqueArtists(const std::vector<std::int64_t> &artists) {
    std::vector<std::int64_t> unique;
    // Keeps the first occurrence of each id, in input order: {4, 2, 4, 9} gives {4, 2, 9}. The
    // selection order therefore survives, as it would not with a sort.
    unique.reserve(artists.size());
    std::unordered_set<std::int64_t> seen;
    for (const std::int64_t artist : artists) {
        if (seen.insert(artist).second)
            unique.push_back(artist);
    }
    return unique;
}

std::vector<LXArtistDetailSectionContent> artistDetailSections(Database &db, const LXLibrary &library,
                                                               const LXArtistDetailStatements &statements,
                                                               const std::vector<std::int64_t> &artists) {
    // Sections in the order of their first row, tracks in row order.
    std::vector<LXArtistDetailSectionContent> sections;
    // Maps each (artist, album) pair to the index of its section, so later rows for a pair join
    // the section created by that pair's first row.
    std::map<std::pair<std::int64_t, std::int64_t>, std::size_t> sectionIndexes;
    db.withPreparedStatement(library.selectAlbumsAndTracksForArtistsSQLKey, [&](Statement &statement) {
        statement.bindArray(uniqueArtists(artists), 1);
        statement.results([&](const Row &row) {
            // Columns 0, 1 and 2 are read as artist, album and track id.
            const auto key = std::make_pair(row.value<std::int64_t>(0), row.value<std::int64_t>(1));
            // emplace inserts only the first time a pair is seen; found points at the pair's index
            // whether it is new or existing.
            const auto [found, added] = sectionIndexes.emplace(key, sections.size());
            if (added) {
                sections.emplace_back();
                sections.back().artist = key.first;
                sections.back().album = key.second;
            }
            sections[found->second].tracks.push_back(row.value<std::int64_t>(2));
        });
    });
    // Each section costs several more queries: artwork, two names and the totals. A missing artist
    // or album row leaves its text as "", and a missing totals row leaves the summary's defaults.
    for (LXArtistDetailSectionContent &section : sections) {
        section.summary.thumbnails =
            artworkThumbnails(db, library.selectArtworkThumbnailsForAlbumIDSQLKey, section.album);
        section.summary.artistName = firstText(db, statements.selectNameForArtistSQLKey, section.artist);
        section.summary.albumTitle = firstText(db, statements.selectTitleForAlbumSQLKey, section.album);
        db.withPreparedStatement(statements.selectSummaryForAlbumAndArtistSQLKey, [&](Statement &statement) {
            statement.bind(section.album, 1).bind(section.artist, 2);
            if (const std::optional<Row> row = statement.firstRow()) {
                // sum() is NULL when no row has a duration, which is read as an unset duration.
                section.summary.duration = row->optionalValue<double>(0);
                section.summary.totalDiscs = row->value<std::int64_t>(1);
                section.summary.totalTracks = row->value<std::int64_t>(2);
            }
        });
    }
    return sections;
}

LXArtistDetailCounts artistDetailCounts(Database &db, const std::vector<std::int64_t> &artists) {
    // Prepared on each call rather than by key. count(DISTINCT album_id) counts an album shared by
    // two selected artists once.
    const std::shared_ptr<Statement> statement =
        db.prepare("SELECT sum(duration), count(DISTINCT filtered_collection.album_id), count(*)\n"
                   "  FROM filtered_collection\n"
                   "  JOIN track\n"
                   "    ON track_id = track.id\n"
                   " WHERE filtered_collection.artist_id IN carray(?1);");
    statement->bindArray(uniqueArtists(artists), 1);
    // The counts keep their defaults only if no row comes back; sum is NULL when no row has a
    // duration.
    LXArtistDetailCounts counts;
    if (const std::optional<Row> row = statement->firstRow()) {
        counts.duration = row->optionalValue<double>(0);
        counts.albums = row->value<std::int64_t>(1);
        counts.tracks = row->value<std::int64_t>(2);
    }
    return counts;
}

std::optional<std::int64_t> artistDetailTypeSelect(Database &db, const LXArtistDetailStatements &statements,
                                                   const std::vector<std::int64_t> &artists,
                                                   std::string_view typedText) {
    // Errors are logged and answered as nothing, the same answer as when no title matches.
    try {
        return db.withPreparedStatement(statements.selectTrackTitleForArtistsLikeSQLKey, [&](Statement &statement) {
            statement.bindArray(artists, 1);
            // The typed text becomes a prefix LIKE pattern bound as ?2, and the first id of the
            // result, if there is one, is the match.
            statement.bind(LXPrefixLikePattern(typedText), 2);
            return statement.optionalFront<std::int64_t>();
        });
    } catch (...) {
        oslog::Logger::defaultLog().error("Error selecting row for type select: %{public}@", std::current_exception());
        return std::nullopt;
    }
}

LXArtistDetailChange artistDetailChange(const LXChangeInfo &changeInfo) {
    LXArtistDetailChange change;
    // Any change to tracks rebuilds the detail. Updated tracks are also listed so their rows can
    // be reloaded; inserted or deleted tracks only cause the rebuild.
    if (changeInfo.contains("track")) {
        change.rebuild = true;
        if (const LXRowIDSet *updated = changed(changeInfo, "track", RowChangeType::update))
            change.updatedTracks.assign(updated->begin(), updated->end());
    } else {
        // With no track change, only changes to albums, artists or artwork rebuild the detail;
        // changes to other tables leave it as it is.
        change.rebuild =
            changeInfo.contains("album") || changeInfo.contains("artist") || changeInfo.contains("artwork");
    }
    return change;
}

LXArtistListChange artistListChange(const LXChangeInfo &changeInfo) {
    LXArtistListChange change;
    // The list rebuilds for any artist or artwork change and for track updates, but not for track
    // inserts or deletes alone.
    change.rebuild = changeInfo.contains("artist") || changeInfo.contains("artwork") ||
                     changed(changeInfo, "track", RowChangeType::update) != nullptr;
    // Updated artist ids are collected even when a rebuild is already set, and both are reported.
    if (const LXRowIDSet *updated = changed(changeInfo, "artist", RowChangeType::update))
        change.reloadedArtists.assign(updated->begin(), updated->end());
    return change;
}
