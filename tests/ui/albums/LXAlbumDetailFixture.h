#pragma once

#include "tests/library/window/WindowFixture.h"

#include "library/LXLibrary.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A track of the album detail's tests: the columns the detail shows and sorts by.
struct DetailTrack {
    std::string album;
    std::optional<std::string> title;
    std::optional<std::int64_t> disc = std::nullopt;
    std::optional<std::int64_t> number = std::nullopt;
    std::optional<double> duration = std::nullopt;
    std::string url = {};
    std::optional<std::string> albumArtist = std::string("Artist");
};

// A collection with a window library over it, filled by the tests before the library is made.
class AlbumDetailTest : public WindowLibraryTest {
protected:
    void TearDown() override {
        if (library) {
            settle(*library);
        }
        library.reset();
        WindowLibraryTest::TearDown();
    }

    std::int64_t add(const DetailTrack &track) {
        const std::string url =
            track.url.empty() ? "file:///music/track" + std::to_string(++tracksAdded_) + ".wav" : track.url;
        std::int64_t id = 0;
        write([&](vantordb::Database &db) {
            TrackSpec spec;
            spec.url = url;
            spec.title = track.title;
            spec.artist = "Artist";
            spec.albumTitle = track.album;
            spec.albumArtist = track.albumArtist;
            id = insertTrack(db, spec);
            db.execute("UPDATE track SET disc_number = ?1, track_number = ?2, duration = ?3 WHERE id = ?4;",
                       {track.disc ? vantordb::DatabaseValue(*track.disc) : vantordb::DatabaseValue(),
                        track.number ? vantordb::DatabaseValue(*track.number) : vantordb::DatabaseValue(),
                        track.duration ? vantordb::DatabaseValue(*track.duration) : vantordb::DatabaseValue(),
                        vantordb::DatabaseValue(id)});
            // The importer names the album's artist on the album row; a missing name stays NULL.
            db.execute("UPDATE album SET artist_name = ?1 WHERE id = (SELECT album_id FROM track WHERE id = ?2);",
                       {track.albumArtist ? vantordb::DatabaseValue(*track.albumArtist) : vantordb::DatabaseValue(),
                        vantordb::DatabaseValue(id)});
        });
        return id;
    }

    std::int64_t albumOf(std::int64_t track) {
        return sync([&](vantordb::Database &db) {
            const std::shared_ptr<vantordb::Statement> statement =
                db.prepare("SELECT album_id FROM track WHERE id = ?1;");
            statement->bind(track, 1);
            return statement->front<std::int64_t>();
        });
    }

    LXLibrary &makeLibrary() {
        library = LXLibrary::create(collection);
        settle(*library);
        return *library;
    }

    std::shared_ptr<LXLibrary> library;

private:
    int tracksAdded_ = 0;
};
