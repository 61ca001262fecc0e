#include "library/LXTrackLibrary.h"

#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXSortKey.h"

#include "database/Statement.h"

#include "platform/dispatch/DispatchQueue.h"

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

using KeyedTrack = LXTrackLibrary::SortBuffers::KeyedTrack;

// The key's bytes from the offset on, big-endian, padded with zeros past its end.
std::uint64_t keyWord(const std::string &keys, std::size_t offset, std::size_t length) {
    std::uint64_t word = 0;
    for (std::size_t index = 0; index < 8; ++index) {
        word = word << 8 | (index < length ? static_cast<unsigned char>(keys[offset + index]) : 0);
    }
    return word;
}

// Keys compare bytewise and then by length; the track id only keeps the order total on a broken file.
struct KeyOrder {
    const std::string &keys;

    bool operator()(const KeyedTrack &a, const KeyedTrack &b) const {
        if (a.prefix[0] != b.prefix[0]) {
            return a.prefix[0] < b.prefix[0];
        }
        if (a.prefix[1] != b.prefix[1]) {
            return a.prefix[1] < b.prefix[1];
        }
        // Equal prefixes of keys of sixteen bytes or more are their equal first sixteen bytes.
        const std::size_t length = std::min(a.length, b.length);
        const std::size_t skip = length >= sizeof a.prefix ? sizeof a.prefix : 0;
        const int order = std::memcmp(keys.data() + a.offset + skip, keys.data() + b.offset + skip, length - skip);
        if (order != 0) {
            return order < 0;
        }
        return a.length != b.length ? a.length < b.length : a.track < b.track;
    }
};

// Sorts runs of the list side by side, then merges pairs of runs side by side until one is left. The order
// is total, so the result is the one a single sort gives.
void sortInParallel(std::vector<KeyedTrack> &tracks, std::vector<KeyedTrack> &scratch, const KeyOrder &order) {
    constexpr std::size_t smallestRun = 2048;
    std::size_t runs = 1;
    while (runs < 16 && tracks.size() / (runs * 2) >= smallestRun) {
        runs *= 2;
    }
    const auto bound = [&](std::size_t run) {
        return static_cast<std::ptrdiff_t>(std::min(tracks.size(), run * tracks.size() / runs));
    };
    dispatch::DispatchQueue::concurrentPerform(
        runs, [&](std::size_t run) { std::sort(tracks.begin() + bound(run), tracks.begin() + bound(run + 1), order); });
    scratch.resize(tracks.size());
    std::vector<KeyedTrack> *from = &tracks, *to = &scratch;
    for (std::size_t width = 1; width < runs; width *= 2) {
        dispatch::DispatchQueue::concurrentPerform(runs / (width * 2), [&](std::size_t pair) {
            const std::size_t first = pair * width * 2;
            std::merge(from->begin() + bound(first), from->begin() + bound(first + width),
                       from->begin() + bound(first + width), from->begin() + bound(first + width * 2),
                       to->begin() + bound(first), order);
        });
        std::swap(from, to);
    }
    if (from != &tracks) {
        tracks.swap(scratch);
    }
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
    std::vector<KeyedTrack> &tracks = buffers.tracks;
    keys.clear();
    tracks.clear();
    statement->results([&](const vantordb::Row &) {
        const std::size_t offset = keys.size();
        for (std::size_t term = 0; term < terms.size(); ++term) {
            LXSortKey::appendColumn(keys, raw, static_cast<int>(term) + 1, terms[term].descending,
                                    terms[term].nullsLast);
        }
        tracks.push_back({{}, offset, keys.size() - offset, sqlite3_column_int64(raw, 0)});
    });
    for (KeyedTrack &track : tracks) {
        track.prefix[0] = keyWord(keys, track.offset, track.length);
        track.prefix[1] = keyWord(keys, track.offset + 8, track.length > 8 ? track.length - 8 : 0);
    }
    // The last term of every track order is its file, which no two tracks share: no two keys are equal, and
    // the order is SQLite's whatever the sort.
    sortInParallel(tracks, buffers.scratch, KeyOrder{keys});
    std::vector<std::int64_t> ids;
    ids.reserve(tracks.size());
    for (const KeyedTrack &track : tracks) {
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
