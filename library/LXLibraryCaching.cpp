/*
 * Fills the shared track-summary, playlist and smart-playlist caches from prepared statements and
 * decodes artwork thumbnails stored as PNG blobs. A single look-up binds the id, reads one row,
 * converts it, stores it and returns it, and logs any exception instead of letting it escape. Row
 * handlers capture their cache's generation once and then store every row a batch read hands them.
 * Thumbnails are checked against a pixel-size bound from the PNG header before any decoding. The
 * prefetch completions only log failures.
 */
#include "library/LXLibraryCaching.h"

#include "library/LXPlaylist.h"
#include "library/LXPlaylistCache.h"
#include "library/LXSmartPlaylistCache.h"
#include "library/LXTrackSummaryCache.h"

#include "platform/foundation/Data.h"
#include "platform/log/Logger.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <limits>
#include <string_view>

using vantordb::Database;

namespace {

// Thumbnails are made 200 pixels wide at most, but the library file is outside input: a PNG header may
// claim any size. The same bound as for decoding artwork.
constexpr std::int64_t maximumDecodedThumbnailBytes = std::int64_t{256} * 1024 * 1024;

// Columns first to first + 3: url (not NULL), title, track number, duration.
LXTrackSummary trackSummaryFromRow(const vantordb::Row &row, std::int64_t first) {
    // The single look-up passes first = 0; the batch handler passes first = 1 because its column 0
    // is the id, so the url is column 1 and the duration column 4. Only the url goes through
    // value<>; the three nullable columns become empty optionals.
    return {row.value<foundation::URL>(first), row.optionalValue<std::string>(first + 1),
            row.optionalValue<std::int64_t>(first + 2), row.optionalValue<double>(first + 3)};
}

std::optional<QImage> decodedThumbnail(const foundation::Data &data) {
    // Either case gives nothing, so no reader is made for an empty or over-long blob and the
    // length always fits the qsizetype cast below.
    if (data.empty() || data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    // fromRawData wraps the bytes without copying them; this holds because the caller's data
    // outlives every use of bytes in this function.
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data.bytes()), static_cast<qsizetype>(data.size()));
    QBuffer input(&bytes);
    if (!input.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QImageReader reader(&input, "png");
    // EXIF orientation is ignored, so the image comes back as stored.
    reader.setAutoTransform(false);
    // size() reads only the header, so the bound is checked before any pixel memory is allocated.
    const QSize size = reader.size();
    // The product is taken in 64 bits so a forged header cannot overflow int. At 4 bytes per
    // pixel, 8192 × 8192 gives exactly 268,435,456 bytes, which is not greater than the bound and
    // is accepted; 8193 × 8192 is refused.
    if (!size.isValid() || std::int64_t{size.width()} * size.height() * 4 > maximumDecodedThumbnailBytes) {
        return std::nullopt;
    }
    // A header can pass while the data after it is corrupt; read() then gives a null image.
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

void logPrefetchFailure(const foundation::Result<void> &result, std::string_view message) {
    if (result.isFailure()) {
        oslog::Logger::defaultLog().error(message, result.error());
    }
}

} // namespace

std::optional<LXTrackSummary> trackSummaryForTrack(Database &db, const foundation::UUID &key, std::int64_t track) {
    // Captured before the statement runs and used by reference inside the lambda.
    const LXCacheGeneration generation = LXTrackSummaryCache::shared().cache->generation();
    try {
        // Only the first row is read; any further rows are left unread.
        return db.withPreparedStatement(key, [&](vantordb::Statement &statement) -> std::optional<LXTrackSummary> {
            statement.bind(track, 1);
            const std::optional<vantordb::Row> row = statement.nextRow();
            if (!row) {
                return std::nullopt;
            }
            LXTrackSummary summary = trackSummaryFromRow(*row, 0);
            // Runs only after the row converted, so a conversion error stores nothing.
            LXTrackSummaryCache::shared().store(summary, track, generation);
            return summary;
        });
    } catch (...) {
        oslog::Logger::defaultLog().error("Error retrieving track %d: %{public}@", track, std::current_exception());
        return std::nullopt;
    }
}

std::optional<LXSmartPlaylist> smartPlaylistWithID(Database &db, const foundation::UUID &key,
                                                   std::int64_t smartPlaylist) {
    const LXCacheGeneration generation = LXSmartPlaylistCache::shared().cache->generation();
    try {
        return db.withPreparedStatement(key, [&](vantordb::Statement &statement) -> std::optional<LXSmartPlaylist> {
            statement.bind(smartPlaylist, 1);
            const std::optional<vantordb::Row> row = statement.nextRow();
            if (!row) {
                return std::nullopt;
            }
            // The record's constructor converts the whole row; if it throws, the store below is
            // skipped.
            LXSmartPlaylist record(*row);
            LXSmartPlaylistCache::shared().store(record, smartPlaylist, generation);
            return record;
        });
    } catch (...) {
        oslog::Logger::defaultLog().error("Error retrieving smart playlist %d: %{public}@", smartPlaylist,
                                          std::current_exception());
        return std::nullopt;
    }
}

LXRowHandler trackSummaryRowHandler() {
    // The init-capture runs once, when the handler is made, so every row this handler stores
    // carries the same generation.
    return [generation = LXTrackSummaryCache::shared().cache->generation()](const vantordb::Row &row) {
        // Column 0 is the key the summary is stored under; the summary itself starts at column 1.
        const std::int64_t track = row.value<std::int64_t>(0);
        LXTrackSummaryCache::shared().store(trackSummaryFromRow(row, 1), track, generation);
    };
}

LXRowHandler playlistRowHandler() {
    return [generation = LXPlaylistCache::shared().cache->generation()](const vantordb::Row &row) {
        // No key is passed: the record carries its own rowid.
        LXPlaylistCache::shared().store(LXPlaylist(row), generation);
    };
}

LXRowHandler smartPlaylistRowHandler() {
    return [generation = LXSmartPlaylistCache::shared().cache->generation()](const vantordb::Row &row) {
        LXSmartPlaylistCache::shared().store(LXSmartPlaylist(row), generation);
    };
}

std::vector<QImage> artworkThumbnails(Database &db, const foundation::UUID &key, std::int64_t id) {
    // No try here: database errors reach the caller, unlike the look-ups above.
    return db.withPreparedStatement(key, [&](vantordb::Statement &statement) {
        statement.bind(id, 1);
        std::vector<QImage> thumbnails;
        // Rows arrive in the statement's order, so thumbnails keep the image order.
        statement.results([&](const vantordb::Row &row) {
            const foundation::Data data = row.value<foundation::Data>(0);
            if (data.empty()) {
                // Artwork stored without a thumbnail: the browsers draw their placeholder.
                return;
            }
            if (std::optional<QImage> thumbnail = decodedThumbnail(data)) {
                thumbnails.push_back(std::move(*thumbnail));
            } else {
                // A bad thumbnail is logged and skipped; the loop goes on with the next row.
                oslog::Logger::defaultLog().error("Error decoding artwork thumbnail for %d", id);
            }
        });
        return thumbnails;
    });
}

// The three completions differ only in the message they log.
void trackSummariesPrefetched(const foundation::Result<void> &result) {
    logPrefetchFailure(result, "Error retrieving track summaries: %{public}@");
}

void playlistsPrefetched(const foundation::Result<void> &result) {
    logPrefetchFailure(result, "Error retrieving playlists: %{public}@");
}

void tracksPrefetched(const foundation::Result<void> &result) {
    logPrefetchFailure(result, "Error retrieving tracks: %{public}@");
}
