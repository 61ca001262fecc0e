#include "library/LXTrackLibrary.h"

#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXSortKey.h"

#include "database/Statement.h"

#include <algorithm>
#include <cstring>

LXTrackLibrary::LXTrackLibrary(const std::shared_ptr<LXLibrary> &library)
    : library_(library), table_(LXSortedIDTable::make("track")) {
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    collectionChangesObservation_ = center.addObserver(
        LXLibraryProcessCollectionChanges(), library.get(),
        [this](const foundation::Notification &notification) { processCollectionChanges(notification); });
    filterChangeObservation_ =
        center.addObserver(LXLibraryProcessFilterChange(), library.get(),
                           [this](const foundation::Notification &notification) { processFilterChange(notification); });
    sortOrderChangeObservation_ = center.addObserver(
        LXLibraryProcessTrackSortOrderChange(), library.get(),
        [this](const foundation::Notification &notification) { processSortOrderChange(notification); });

    enqueueRebuild(*library);
    table_->enqueuePreparation(*library->databaseQueue(), library->dispatchGroup());
}

std::string LXTrackLibrary::createSortedTracksSQL(const LXTrackSortOrder &sortOrder) {
    return "CREATE TABLE sorted_track AS\nSELECT track_id\n  FROM filtered_collection\n  JOIN track\n"
           "    ON track_id = track.id\n" +
           sortOrder.orderByClause() + ";";
}

namespace {

std::uint64_t keyPrefix(const std::string &keys, std::size_t offset, std::size_t length) {
    std::uint64_t prefix = 0;
    for (std::size_t index = 0; index < 8; ++index) {
        prefix = prefix << 8 | (index < length ? static_cast<unsigned char>(keys[offset + index]) : 0);
    }
    return prefix;
}

} // namespace

std::vector<std::int64_t> LXTrackLibrary::sortTracks(Database &db, const LXTrackSortOrder &sortOrder,
                                                     SortBuffers &buffers) {
    const std::vector<LXTrackSortOrder::Term> terms = sortOrder.terms();
    std::string sql = "SELECT track_id";
    for (const LXTrackSortOrder::Term &term : terms) {
        sql += ",\n       " + term.expression;
    }
    sql += "\n  FROM filtered_collection\n  JOIN track\n    ON track_id = track.id;";
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(sql);
    sqlite3_stmt *const raw = statement->handle();

    std::string &keys = buffers.keys;
    std::vector<SortBuffers::KeyedTrack> &tracks = buffers.tracks;
    keys.clear();
    tracks.clear();
    statement->results([&](const vantordb::Row &) {
        const std::size_t offset = keys.size();
        for (std::size_t term = 0; term < terms.size(); ++term) {
            LXSortKey::appendColumn(keys, raw, static_cast<int>(term) + 1, terms[term].descending,
                                    terms[term].nullsLast);
        }
        tracks.push_back({0, offset, keys.size() - offset, sqlite3_column_int64(raw, 0)});
    });
    for (SortBuffers::KeyedTrack &track : tracks) {
        track.prefix = keyPrefix(keys, track.offset, track.length);
    }
    // The last term of every track order is its file, which no two tracks share: no two keys are equal, and
    // the order is SQLite's whatever the sort. The track id only keeps the comparison total on a broken file.
    std::sort(
        tracks.begin(), tracks.end(), [&keys](const SortBuffers::KeyedTrack &a, const SortBuffers::KeyedTrack &b) {
            if (a.prefix != b.prefix) {
                return a.prefix < b.prefix;
            }
            // Equal prefixes of keys of eight bytes or more are their equal first eight bytes.
            const std::size_t length = std::min(a.length, b.length);
            const std::size_t skip = length >= 8 ? 8 : 0;
            const int order = std::memcmp(keys.data() + a.offset + skip, keys.data() + b.offset + skip, length - skip);
            if (order != 0) {
                return order < 0;
            }
            return a.length != b.length ? a.length < b.length : a.track < b.track;
        });
    std::vector<std::int64_t> ids;
    ids.reserve(tracks.size());
    for (const SortBuffers::KeyedTrack &track : tracks) {
        ids.push_back(track.track);
    }
    return ids;
}

// The library posts with itself as the object, so it is alive for as long as a handler runs.
void LXTrackLibrary::processCollectionChanges(const foundation::Notification &notification) {
    const std::optional<LXChangeInfo> changeInfo = LXProcessCollectionChangesInfo(notification);
    if (changeInfo && changeInfo->contains("track")) {
        enqueueRebuild(*notification.objectAs<LXLibrary>());
    }
}

void LXTrackLibrary::processFilterChange(const foundation::Notification &notification) {
    enqueueRebuild(*notification.objectAs<LXLibrary>());
}

void LXTrackLibrary::processSortOrderChange(const foundation::Notification &notification) {
    enqueueRebuild(*notification.objectAs<LXLibrary>());
}

void LXTrackLibrary::enqueueRebuild(LXLibrary &library) const {
    table_->enqueueRebuild(*library.databaseQueue(), library.dispatchGroup(),
                           [table = table_, buffers = sortBuffers_, sortOrder = library.trackSortOrder()](
                               Database &db) { table->create(db, sortTracks(db, sortOrder, *buffers)); });
}
