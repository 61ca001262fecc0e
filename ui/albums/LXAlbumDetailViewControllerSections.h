#pragma once

#include "library/LXArtistAlbumSummary.h"

#include "database/Database.h"

#include "platform/appkit/Snapshot.h"
#include "platform/foundation/UUID.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One album's section of the album detail. Identified by the album alone: the summary rides along, so a
// rebuild that finds the album again keeps its section (and header) in place and hands it the new summary.
struct LXAlbumDetailSection {
    std::int64_t album = 0;
    LXArtistAlbumSummary summary;

    bool operator==(const LXAlbumDetailSection &other) const noexcept { return album == other.album; }
    std::string description() const { return "album " + std::to_string(album); }
};

template <>
struct std::hash<LXAlbumDetailSection> {
    std::size_t operator()(const LXAlbumDetailSection &section) const noexcept {
        return std::hash<std::int64_t>()(section.album);
    }
};

using LXAlbumDetailSnapshot = appkit::Snapshot<LXAlbumDetailSection, std::int64_t>;

// The keys of the statements one album detail prepares on its library's connection, fresh for each
// controller.
struct LXAlbumDetailStatementKeys {
    foundation::UUID selectTrackTitleForAlbumsLike;
    foundation::UUID selectTitleAndArtistForAlbum;
    foundation::UUID selectSummaryForAlbum;
};

// Prepares the three statements under their keys, in that order; the first that fails throws and leaves the
// later ones unprepared. On the library's queue.
void prepareAlbumDetailStatements(vantordb::Database &db, const LXAlbumDetailStatementKeys &keys);

// What the summary line above the list counts: the albums asked for (whether or not a track of theirs
// passes the filter), their filtered tracks and those tracks' summed duration.
struct LXAlbumDetailTotals {
    std::size_t albums = 0;
    std::int64_t tracks = 0;
    std::optional<double> duration;

    bool operator==(const LXAlbumDetailTotals &) const = default;
};

// Reads the totals of the albums on the library's queue; throws the database's errors.
LXAlbumDetailTotals albumDetailTotals(vantordb::Database &db, const std::vector<std::int64_t> &albums);

// "1 album  |  1 track  |  3 minutes, 20 seconds", or without the duration part when there is no duration.
// Main thread (the shared formatter).
std::string albumDetailSummaryLine(const LXAlbumDetailTotals &totals);

// The sections of the albums, in the order given, each with its filtered tracks in display order; an album
// without such a track gets no section. On the library's queue, with the library's statements and the
// controller's (the library's keys of selectTracksOnAlbumsSQLKey and selectArtworkThumbnailsForAlbumIDSQLKey);
// throws the first database error.
LXAlbumDetailSnapshot buildAlbumDetailSnapshot(vantordb::Database &db, const foundation::UUID &tracksOnAlbumsKey,
                                               const foundation::UUID &thumbnailsKey,
                                               const LXAlbumDetailStatementKeys &keys,
                                               const std::vector<std::int64_t> &albums);

// The first filtered track of the albums whose title begins with the typed text ("%" and "_" match
// themselves); nothing when none does, or after logging "Error selecting row for type select: ...". On the
// library's queue.
std::optional<std::int64_t> albumDetailTypeSelect(vantordb::Database &db, const LXAlbumDetailStatementKeys &keys,
                                                  const std::vector<std::int64_t> &albums,
                                                  const std::string &typedText);
