/*
 * Fills an LXTrackDisplay from two queries on one connection: first the track's title, album,
 * artist and url columns, then each thumbnail row from the statement prepared under thumbnailsKey.
 * Any exception stops the reading and is logged, and the partly filled value is still returned, so
 * fields read before the error keep their values.
 */
#include "app/LXTrackDisplay.h"

#include "database/Database.h"
#include "database/Row.h"
#include "database/Statement.h"

#include "platform/foundation/Data.h"
#include "platform/foundation/ErrorFromException.h"
#include "platform/log/Logger.h"

#include <exception>
#include <memory>

LXTrackDisplay LXTrackDisplay::read(vantordb::Database &db, std::int64_t track, const foundation::UUID &thumbnailsKey) {
    LXTrackDisplay display;
    try {
        const std::shared_ptr<vantordb::Statement> statement =
            db.prepare("SELECT title, album_title, artist_name, url FROM track WHERE id = ?1;");
        statement->bind(track, 1);
        // The closure runs once per row and overwrites the fields each time. With no matching row
        // every field stays nullopt.
        statement->results([&](const vantordb::Row &row) {
            display.title = row.optionalValue<std::string>(0);
            display.albumTitle = row.optionalValue<std::string>(1);
            display.artistName = row.optionalValue<std::string>(2);
            const std::optional<std::string> location = row.optionalValue<std::string>(3);
            // A url string that does not parse leaves url empty instead of failing the read.
            display.url = location ? foundation::URL::fromString(*location) : std::nullopt;
        });
        // The prepared statement is expected to take the track as parameter 1 and answer image
        // data in column 0. Thumbnails are appended in the order the statement yields them.
        db.withPreparedStatement(thumbnailsKey, [&](vantordb::Statement &thumbnails) {
            thumbnails.bind(track, 1);
            thumbnails.results([&](const vantordb::Row &row) {
                const std::optional<foundation::Data> data = row.optionalValue<foundation::Data>(0);
                if (!data)
                    return;
                if (std::optional<appkit::Image> image = appkit::Image::fromData(*data))
                    display.thumbnails.push_back(std::move(*image));
            });
        });
    } catch (...) {
        oslog::Logger::defaultLog().error("Error retrieving track %d: %{public}@", track,
                                          foundation::errorFromException(std::current_exception())->description());
    }
    return display;
}
