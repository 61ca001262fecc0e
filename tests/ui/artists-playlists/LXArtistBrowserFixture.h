/*
 * Fixture for the artist browser, built on the window library fixture. It inserts tracks with a
 * duration, disc and track number. It opens an LXLibrary over the collection with its artist list
 * built, and reads back artist, album and playlist rows. Tests add their tracks first and call
 * openLibrary afterwards. TearDown settles the library, if one was opened, before releasing it and
 * running the base teardown.
 */
#pragma once

#include "tests/library/window/WindowFixture.h"

#include "library/LXArtistLibrary.h"
#include "library/LXLibrary.h"

#include "database/Statement.h"

#include "platform/foundation/Data.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What a generated track of the artist browser's tests has beyond TrackSpec.
struct ArtistTrackSpec {
    TrackSpec track;
    // Each optional is bound as it is into its column by addArtistTrack.
    std::optional<double> duration = std::nullopt;
    std::optional<std::int64_t> disc = std::nullopt;
    std::optional<std::int64_t> number = std::nullopt;
};

// A cover as an importer stores it: PNG data of a square in the colour.
inline foundation::Data coverData(QColor colour) {
    // An 80 by 80 fill with a darker 40 by 40 centre square, so the cover is not one flat colour.
    QImage image(80, 80, QImage::Format_ARGB32);
    image.fill(colour);
    QPainter(&image).fillRect(QRect(20, 20, 40, 40), colour.darker(180));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Hands the PNG bytes, read as unsigned bytes, over together with their length.
    return {reinterpret_cast<const std::uint8_t *>(png.constData()), static_cast<std::size_t>(png.size())};
}

// A collection with a window's library over it (its artist list made), tracks added by the tests.
class ArtistBrowserTest : public WindowLibraryTest {
protected:
    void SetUp() override { WindowLibraryTest::SetUp(); }

    void TearDown() override {
        // Settling first lets the library's pending work finish before the library is released.
        if (library)
            settle(*library);
        // Released before the base fixture's teardown runs.
        library.reset();
        WindowLibraryTest::TearDown();
    }

    // Inserts the track through insertTrack and then, in the same write, sets the three extra
    // columns on the new row. Returns the new id.
    std::int64_t addArtistTrack(const ArtistTrackSpec &spec) {
        std::int64_t id = 0;
        write([&](vantordb::Database &db) {
            id = insertTrack(db, spec.track);
            const std::shared_ptr<vantordb::Statement> update =
                db.prepare("UPDATE track SET duration = ?1, disc_number = ?2, track_number = ?3 WHERE id = ?4;");
            // Each value is bound by its number, so 1 to 4 match ?1 to ?4 in the statement.
            update->bind(spec.duration, 1).bind(spec.disc, 2).bind(spec.number, 3).bind(id, 4);
            update->execute();
        });
        return id;
    }

    // Opens the window's library once the tracks are in, with its artist list built.
    void openLibrary() {
        // Must come after the tracks are added. artistLibrary() starts building the artist list,
        // and settle waits for it to finish.
        library = LXLibrary::create(collection);
        library->artistLibrary();
        settle(*library);
    }

    std::int64_t artistOf(std::int64_t track) {
        return sync([&](vantordb::Database &db) {
            // count() returns the single value the query yields, here the track's artist id rather
            // than a count.
            return count(db, "SELECT apparent_artist_id FROM track WHERE id = " + std::to_string(track) + ";");
        });
    }
    std::int64_t albumOf(std::int64_t track) {
        return sync([&](vantordb::Database &db) {
            return count(db, "SELECT album_id FROM track WHERE id = " + std::to_string(track) + ";");
        });
    }

    // The playlist's tracks by position, with their positions.
    std::vector<std::pair<std::int64_t, std::int64_t>> playlistEntries(std::int64_t playlist) {
        // Each pair is (position, track id), in ascending position order.
        return sync([&](vantordb::Database &db) {
            std::vector<std::pair<std::int64_t, std::int64_t>> entries;
            const std::shared_ptr<vantordb::Statement> select =
                db.prepare("SELECT position, track_id FROM playlist_entry WHERE playlist_id = ?1 ORDER BY position;");
            select->bind(playlist, 1);
            select->results([&](const vantordb::Row &row) {
                entries.emplace_back(row.value<std::int64_t>(0), row.value<std::int64_t>(1));
            });
            return entries;
        });
    }

    std::int64_t makePlaylist(const std::string &title) {
        std::int64_t id = 0;
        write([&](vantordb::Database &db) {
            db.execute("INSERT INTO playlist (title) VALUES (?1);", {vantordb::DatabaseValue(title)});
            // The id of the playlist just inserted.
            id = *db.lastInsertRowid();
        });
        return id;
    }

    std::shared_ptr<LXLibrary> library;
};
