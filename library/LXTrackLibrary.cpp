/*
 * Keeps the filtered collection's track ids sorted in memory and publishes them through a slot
 * that LXSortedIDListModule turns into the table sorted_track. Library notifications queue
 * rebuilds on the library's database queue. Each rebuild runs in its own transaction and either
 * sorts every track or merges only the changed ones into the list kept. A sort reads each track's
 * terms into byte keys in one shared buffer, packs their first sixteen bytes into two integers,
 * sorts runs side by side and merges them in pairs. The buffers, the order they were sorted by and
 * the slot live in a State shared by the queued blocks.
 */
#include "library/LXTrackLibrary.h"

#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXSortKey.h"
#include "library/LXSortedIDListModule.h"

#include "database/Statement.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/log/Logger.h"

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

    // The first rebuild is queued ahead of the statement preparation, so on the queue sorted_track
    // is made before the statements that read it are prepared.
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
    // Each of the eight rounds shifts in one byte, so the first key byte lands in the top byte:
    // key bytes 01 02 give 0x0102000000000000. Comparing such words as integers therefore orders
    // their first eight bytes as memcmp does. Bytes at or past length are never read.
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
        // Below sixteen bytes the zero padding can hide a difference in length, so the compare
        // starts again at byte 0 over the shorter length. The keys 01 and 01 00 have equal
        // prefixes and an equal first byte, so the length check below puts the shorter one first.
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
    // The run count doubles up to sixteen while each run keeps at least 2048 tracks, so it is
    // always a power of two. For example, 10,000 tracks go to 2 runs and then to 4 runs of 2,500,
    // and stop there because 8 runs of 1,250 would be too small.
    constexpr std::size_t smallestRun = 2048;
    std::size_t runs = 1;
    while (runs < 16 && tracks.size() / (runs * 2) >= smallestRun) {
        runs *= 2;
    }
    // The runs split the list evenly, and bound(runs) is exactly the list's size, so the last run
    // ends at the list's end.
    const auto bound = [&](std::size_t run) {
        return static_cast<std::ptrdiff_t>(std::min(tracks.size(), run * tracks.size() / runs));
    };
    dispatch::DispatchQueue::concurrentPerform(
        runs, [&](std::size_t run) { std::sort(tracks.begin() + bound(run), tracks.begin() + bound(run + 1), order); });
    // Each pass merges adjacent pairs of runs of the current width from one vector into the other
    // and then swaps their roles. With four runs, the first pass writes two merged halves into
    // scratch and the second writes the whole list back into tracks.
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
    // After an odd number of passes, such as the single pass for two runs, the result is in
    // scratch. Swapping the vectors moves it into tracks without a copy.
    if (from != &tracks) {
        tracks.swap(scratch);
    }
}

} // namespace

namespace {

// Reads the key of every row of the statement (the track id, then the order's terms) into the keys, and the
// tracks into the list given, which holds no others.
void readKeys(vantordb::Statement &statement, const std::vector<LXTrackSortOrder::Term> &terms, std::string &keys,
              std::vector<KeyedTrack> &tracks) {
    // The row object goes unused: columns are read through the raw handle, with column 0 the track
    // id and column term+1 that term's value, which is the column order selectKeysSQL writes.
    sqlite3_stmt *const raw = statement.handle();
    statement.results([&](const vantordb::Row &) {
        // Keys are only appended, so a key's offset is where the buffer ended before its columns
        // were added, and its length is what they added.
        const std::size_t offset = keys.size();
        for (std::size_t term = 0; term < terms.size(); ++term) {
            LXSortKey::appendColumn(keys, raw, static_cast<int>(term) + 1, terms[term].descending,
                                    terms[term].nullsLast);
        }
        tracks.push_back({{}, offset, keys.size() - offset, sqlite3_column_int64(raw, 0)});
    });
    // Prefixes are filled in from the recorded offsets once the read is done. The second word
    // starts eight bytes in and is zero for keys of eight bytes or fewer; a key of 12 bytes puts
    // its last 4 bytes there, followed by zeros.
    for (KeyedTrack &track : tracks) {
        track.prefix[0] = keyWord(keys, track.offset, track.length);
        track.prefix[1] = keyWord(keys, track.offset + 8, track.length > 8 ? track.length - 8 : 0);
    }
}

// The condition goes after the join: it is empty for a full sort and a WHERE clause for a merge.
std::string selectKeysSQL(const std::vector<LXTrackSortOrder::Term> &terms, const char *condition) {
    std::string sql = "SELECT track_id";
    for (const LXTrackSortOrder::Term &term : terms) {
        sql += ",\n       " + term.expression;
    }
    return sql + "\n  FROM filtered_collection\n  JOIN track\n    ON track_id = track.id" + condition + ";";
}

std::vector<std::int64_t> idsOf(const std::vector<KeyedTrack> &tracks) {
    std::vector<std::int64_t> ids;
    ids.reserve(tracks.size());
    for (const KeyedTrack &track : tracks) {
        ids.push_back(track.track);
    }
    return ids;
}

} // namespace

std::vector<std::int64_t> LXTrackLibrary::sortTracks(Database &db, const LXTrackSortOrder &sortOrder,
                                                     SortBuffers &buffers) {
    const std::vector<LXTrackSortOrder::Term> terms = sortOrder.terms();
    // A full sort starts from empty buffers, so the bytes left behind by earlier merges are
    // dropped and the unused count starts again at zero.
    buffers.keys.clear();
    buffers.tracks.clear();
    buffers.unusedKeyBytes = 0;
    readKeys(*db.prepare(selectKeysSQL(terms, "")), terms, buffers.keys, buffers.tracks);
    // The last term of every track order is its file, which no two tracks share: no two keys are equal, and
    // the order is SQLite's whatever the sort.
    sortInParallel(buffers.tracks, buffers.scratch, KeyOrder{buffers.keys});
    return idsOf(buffers.tracks);
}

// The changed tracks leave the list by their positions in it, found through the list's index, and those
// still in the filtered collection come back in one merge pass: the cost is the list's length in copies
// and comparisons, never a sort of it.
std::vector<std::int64_t> LXTrackLibrary::mergeTracks(Database &db, const LXTrackSortOrder &sortOrder,
                                                      const LXRowIDSet &changedTracks, const LXSortedIDList &list,
                                                      SortBuffers &buffers) {
    const std::vector<LXTrackSortOrder::Term> terms = sortOrder.terms();
    std::vector<std::size_t> leaving;
    // buffers.tracks must follow the list's order, so a track's position in the list is also its
    // index there. A changed track that is not in the list adds nothing here. The key bytes of
    // each leaving track stay in keys and are counted as unused.
    for (const std::int64_t track : changedTracks) {
        if (const std::optional<std::size_t> position = list.position(track)) {
            leaving.push_back(*position);
            buffers.unusedKeyBytes += buffers.tracks[*position].length;
        }
    }
    // The positions are sorted so that the merge below can skip them with a single forward cursor.
    std::sort(leaving.begin(), leaving.end());

    const std::vector<std::int64_t> changed(changedTracks.begin(), changedTracks.end());
    // All changed ids are bound as one array for carray. A track that was deleted or filtered out
    // returns no row and only leaves. An edited track leaves its old place and arrives at its new
    // one.
    const std::shared_ptr<vantordb::Statement> statement =
        db.prepare(selectKeysSQL(terms, "\n WHERE track_id IN carray(?1)"));
    statement->bindArray(changed, 1);
    std::vector<KeyedTrack> arriving;
    // The new keys are appended to the same buffer, after the bytes of the keys that left.
    readKeys(*statement, terms, buffers.keys, arriving);
    const KeyOrder order{buffers.keys};
    std::sort(arriving.begin(), arriving.end(), order);

    std::vector<KeyedTrack> &tracks = buffers.tracks;
    std::vector<KeyedTrack> &merged = buffers.scratch;
    merged.clear();
    // For example, 1,000 tracks with 3 leaving and 2 arriving give a result of 999.
    merged.reserve(tracks.size() - leaving.size() + arriving.size());
    auto next = arriving.begin();
    auto left = leaving.begin();
    // Each kept track is preceded by the arriving tracks that sort before it. Because the order is
    // total, every arrival lands where a full sort would put it, and arrivals above every kept
    // track are appended after the loop.
    for (std::size_t position = 0; position < tracks.size(); ++position) {
        if (left != leaving.end() && *left == position) {
            ++left;
            continue;
        }
        while (next != arriving.end() && order(*next, tracks[position])) {
            merged.push_back(*next++);
        }
        merged.push_back(tracks[position]);
    }
    merged.insert(merged.end(), next, arriving.end());
    // After the swap the old list sits in scratch, which the next merge or sort reuses as its
    // output.
    tracks.swap(merged);
    return idsOf(tracks);
}

void LXTrackLibrary::rebuild(Database &db, const LXTrackSortOrder &sortOrder,
                             const std::optional<LXRowIDSet> &changedTracks) const {
    rebuild(*table_, *state_, db, sortOrder, changedTracks);
}

void LXTrackLibrary::rebuild(const LXSortedIDTable &table, State &state, Database &db,
                             const LXTrackSortOrder &sortOrder, const std::optional<LXRowIDSet> &changedTracks) {
    const Database::TransactionCompletion completion =
        db.transaction(Database::TransactionType::deferred, [&](Database &db) {
            try {
                // A merge of many tracks, or over many keys left behind, costs about what a sort does.
                const std::shared_ptr<const LXSortedIDList> &kept = state.slot->list;
                // A merge needs buffers sorted in the same order, a change of at most a quarter of
                // the list and at most half the key buffer unused. With 1,000 tracks, 250 changes
                // merge and 251 sort.
                const bool merges = changedTracks && kept && state.sortedBy == sortOrder &&
                                    changedTracks->size() <= kept->count() / 4 &&
                                    state.buffers.unusedKeyBytes <= state.buffers.keys.size() / 2;
                // sortedBy is cleared before any work, because a throw in either path can leave
                // the buffers partly changed. With it empty, the next rebuild sorts from scratch.
                state.sortedBy.reset();
                std::vector<std::int64_t> ids = merges
                                                    ? mergeTracks(db, sortOrder, *changedTracks, *kept, state.buffers)
                                                    : sortTracks(db, sortOrder, state.buffers);
                // The table is made in the first rebuild that gets this far. Later rebuilds only
                // replace the list in the slot it reads.
                if (!state.tableCreated) {
                    LXSortedIDListModule::createTable(db, table.table, table.column, state.slot);
                    state.tableCreated = true;
                }
                // kept refers to this slot member, which is why merges was worked out before the
                // list is replaced.
                state.slot->list = std::make_shared<const LXSortedIDList>(std::move(ids));
                state.sortedBy = sortOrder;
                return Database::TransactionCompletion::commit;
            } catch (...) {
                oslog::Logger::defaultLog().error("Error creating sorted track table: %{public}@",
                                                  std::current_exception());
                return Database::TransactionCompletion::rollback;
            }
        });
    // A rollback keeps the previous list and skips preparing statements.
    if (completion != Database::TransactionCompletion::commit) {
        return;
    }
    try {
        // A preparation failure is only logged; the new list stays committed.
        table.prepareStatements(db);
    } catch (...) {
        oslog::Logger::defaultLog().error("Error preparing track library statements: %{public}@",
                                          std::current_exception());
    }
}

// The library posts with itself as the object, so it is alive for as long as a handler runs.
void LXTrackLibrary::processCollectionChanges(const foundation::Notification &notification) {
    // Only changes that include the track table matter. Every kind of change is folded into one
    // set, because the merge treats each changed track as leaving and, if it still belongs,
    // arriving.
    const std::optional<LXChangeInfo> changeInfo = LXProcessCollectionChangesInfo(notification);
    if (!changeInfo) {
        return;
    }
    const auto tracks = changeInfo->find("track");
    if (tracks == changeInfo->end()) {
        return;
    }
    LXRowIDSet changedTracks;
    for (const auto &[kind, rowids] : tracks->second) {
        changedTracks.insert(rowids.begin(), rowids.end());
    }
    enqueueRebuild(*notification.objectAs<LXLibrary>(), std::move(changedTracks));
}

void LXTrackLibrary::processFilterChange(const foundation::Notification &notification) {
    // No changed set is passed, so the rebuild sorts in full.
    enqueueRebuild(*notification.objectAs<LXLibrary>());
}

void LXTrackLibrary::processSortOrderChange(const foundation::Notification &notification) {
    // The keys in the buffers were made for the old order, so this rebuild also sorts in full.
    enqueueRebuild(*notification.objectAs<LXLibrary>());
}

void LXTrackLibrary::enqueueRebuild(LXLibrary &library, std::optional<LXRowIDSet> changedTracks) const {
    // The block captures the table and state pointers rather than this, and takes the sort order
    // the library has at queue time.
    library.databaseQueue()->async(
        library.dispatchGroup(), dispatch::DispatchQoS::default_,
        [table = table_, state = state_, sortOrder = library.trackSortOrder(),
         changedTracks = std::move(changedTracks)](Database &db) {
            rebuild(*table, *state, db, sortOrder, changedTracks);
        },
        [](const foundation::Result<void> &result) {
            // Errors that rebuild catches are logged inside it; this handler logs only what
            // reaches the queue as a failure.
            if (result.isFailure()) {
                oslog::Logger::defaultLog().error("Error creating sorted track table: %{public}@", result.error());
            }
        });
}
