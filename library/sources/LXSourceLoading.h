#pragma once

#include "library/sources/LXTrackSource.h"

#include "library/LXPlayableItem.h"
#include "library/LXTrackSortOrder.h"

#include "database/Database.h"
#include "database/DatabaseQueue.h"
#include "database/Statement.h"

#include "platform/log/Logger.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the sources share in loading their lists and handing out the track sources of their albums and
// artists.

// The items of a playlist statement's rows: the track in column 0, its playlist entry in column 1.
std::vector<LXPlayableItem> LXPlaylistItems(vantordb::Statement &statement);

// The text of a smart playlist's track statement: its entries (?1 the smart playlist) whose tracks pass the
// window's filter, narrowed by the condition (empty, or " AND ..." over ?2), in the sort order's order or,
// without one, in the order its entries were stored.
std::string LXSmartPlaylistTracksSQL(std::string_view condition, const std::optional<LXTrackSortOrder> &sortOrder);

// "[3, 1, 2]", for naming an id list in a message.
std::string LXRowIDsDescription(const std::vector<std::int64_t> &ids);

// What an album or artist source hands on to the track source of one album or artist: its own start, but
// only for the album or artist that the request started in.
template <typename Start>
std::optional<Start> LXStartHandedOn(std::optional<std::int64_t> startingID, std::int64_t id,
                                     const std::optional<Start> &start) {
    return startingID == id ? start : std::nullopt;
}

// A loaded list and the album or artist that the request starts in.
struct LXLoadedIDs {
    std::vector<std::int64_t> ids;
    std::optional<std::int64_t> start;
};

// Loads the ids of column 0 of the statement, its parameters bound by bind(statement), and then, with a
// starting track, the start that lookUp(track, db) finds for it, in one synchronous call on the queue.
// Throws the database's error.
template <typename Bind>
LXLoadedIDs LXLoadIDs(vantordb::DatabaseQueue &queue, std::string_view sql, const Bind &bind,
                      std::optional<std::int64_t> startingTrack,
                      std::optional<std::int64_t> (*lookUp)(std::int64_t track, vantordb::Database &db)) {
    return queue.sync([&](vantordb::Database &db) {
        const std::shared_ptr<vantordb::Statement> statement = db.prepare(sql);
        bind(*statement);
        LXLoadedIDs loaded{statement->column<std::int64_t>(0), std::nullopt};
        if (startingTrack) {
            loaded.start = lookUp(*startingTrack, db);
        }
        return loaded;
    });
}

// Loads a track source with load(db) synchronously on the queue. On failure logs the message at error
// level with the arguments and then the error's description, and answers none.
template <typename Load, typename... Arguments>
std::unique_ptr<LXTrackSource> LXLoadTrackSource(vantordb::DatabaseQueue &queue, const Load &load,
                                                 std::string_view failureMessage, const Arguments &...arguments) {
    try {
        return queue.sync([&](vantordb::Database &db) -> std::unique_ptr<LXTrackSource> {
            return std::make_unique<decltype(load(db))>(load(db));
        });
    } catch (const std::exception &error) {
        oslog::Logger::defaultLog().error(failureMessage, arguments..., std::string(error.what()));
        return nullptr;
    }
}
