#pragma once

#include "tests/support/TemporaryDirectory.h"

#include "library/LXCollection.h"

#include "database/Database.h"
#include "database/Statement.h"

#include "platform/foundation/Data.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

// A generated collection whose values are awkward for orders and searches, to hold the library's statements
// against the plain ones: ties in every sort key, empty and missing names and titles, the same words in NFC
// and in NFD, sort names that equal other names, values of unexpected storage classes, titles of one to
// eight words (so that full-text ranks spread and tie), compilations, and one artist with twice as many
// tracks as all the others together. Filled in one transaction on a collection's connection, once per process:
// each test copies the file.
namespace awkward_library {

// Small enough that the plain statements, which rank every match in SQLite's sorter, take a second or two
// under the sanitizers for all the texts a test searches; large enough for ties in every rank and for the
// albums and artists of a search to be read in several stretches.
inline constexpr int soloTracks = 1'200;
inline constexpr int otherTracks = 600;

// Words of titles and names: plain ones, ones that share prefixes, and the same accented words in NFC and
// NFD.
inline const std::array<std::string, 20> words = {"love",
                                                  "lover",
                                                  "loves",
                                                  "song",
                                                  "songs",
                                                  "night",
                                                  "blue",
                                                  "river",
                                                  "l",
                                                  "lo",
                                                  "Café",
                                                  "Cafe\xcc\x81",
                                                  "naïve",
                                                  "nai\xcc\x88ve",
                                                  "über",
                                                  "stone",
                                                  "u\xcc\x88"
                                                  "ber",
                                                  "Love Song",
                                                  "x",
                                                  "song"};

class Filler {
public:
    explicit Filler(vantordb::Database &db) : db_(db) {}

    void fill() {
        makeNames();
        insert_ = db_.prepare(
            "INSERT INTO track (url, title, sort_title, artist_name, artist_sort_name, album_title, album_sort_title, "
            "album_artist_name, album_artist_sort_name, composer_name, genre_name, part_of_compilation, "
            "track_number, disc_number, beats_per_minute, duration, format_name, channel_count, bit_depth, "
            "sample_rate, bitrate, rating, date_added, first_played, last_played, play_count, last_skipped, "
            "skip_count, artist_id, album_id, album_artist_id, composer_id, genre_id) "
            "SELECT ?1, ?2, ?3, artist.name, artist.sort_name, album.title, album.sort_title, "
            "       iif(?4, album_artist.name, NULL), album_artist.sort_name, composer.name, genre.name, ?4, "
            "       ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, "
            "       artist.id, album.id, album_artist.id, composer.id, genre.id "
            "  FROM artist, album, artist AS album_artist, composer, genre "
            " WHERE artist.id = ?21 AND album.id = ?22 AND album_artist.id = album.artist_id AND composer.id = ?23 "
            "   AND genre.id = ?24;");
        for (int track = 0; track < soloTracks + otherTracks; ++track) {
            const bool solo = track < soloTracks;
            const std::int64_t album =
                solo ? soloAlbums_[pick(soloAlbums_.size())] : otherAlbums_[pick(otherAlbums_.size())];
            const std::int64_t artist = solo ? solo_ : artists_[pick(artists_.size())];
            insert_->bind("file:///awkward/" + std::to_string(pick(7)) + "/" + std::to_string(track), 1)
                .bind(title(), 2)
                .bind(maybe(8) ? std::optional<std::string>(phrase(1 + pick(2))) : std::nullopt, 3)
                .bind(!solo && maybe(6), 4);
            bindValue(5, maybe(5) ? vantordb::DatabaseValue() : vantordb::DatabaseValue(std::int64_t(pick(12))));
            bindValue(6, maybe(3) ? vantordb::DatabaseValue() : vantordb::DatabaseValue(std::int64_t(1 + pick(2))));
            bindValue(7, mixed());
            bindValue(8, vantordb::DatabaseValue(120.0 + static_cast<double>(pick(4)) / 2));
            bindValue(9, maybe(4)   ? vantordb::DatabaseValue()
                         : maybe(9) ? vantordb::DatabaseValue(foundation::Data{0x46, 0x4c})
                                    : vantordb::DatabaseValue(std::string(pick(2) ? "FLAC" : "MP3")));
            // Date added, play count and skip count are never missing.
            for (int column = 10; column <= 20; ++column)
                bindValue(column, maybe(4) && column != 15 && column != 18 && column != 20 ? vantordb::DatabaseValue()
                                                                                           : number(column));
            insert_->bind(artist, 21)
                .bind(album, 22)
                .bind(composers_[pick(composers_.size())], 23)
                .bind(genres_[pick(genres_.size())], 24);
            insert_->execute();
            insert_->reset();
        }
    }

private:
    std::size_t pick(std::size_t count) { return random_() % count; }
    bool maybe(int oneIn) { return random_() % static_cast<unsigned>(oneIn) == 0; }

    std::string phrase(std::size_t length) {
        std::string text;
        for (std::size_t word = 0; word < length; ++word)
            text += (word == 0 ? "" : " ") + words[pick(words.size())];
        return text;
    }

    // Missing, empty, a number, or one to eight words.
    std::optional<std::string> title() {
        if (maybe(25))
            return std::nullopt;
        if (maybe(25))
            return std::string();
        if (maybe(30))
            return std::to_string(pick(3));
        return phrase(1 + pick(8));
    }

    // A number column's value: integers with many ties, now and then a real or a text.
    vantordb::DatabaseValue number(int column) {
        if (maybe(40))
            return vantordb::DatabaseValue(std::string(pick(2) ? "many" : "12"));
        if (maybe(20))
            return vantordb::DatabaseValue(static_cast<double>(pick(5)) + 0.5);
        return vantordb::DatabaseValue(static_cast<std::int64_t>(pick(column % 2 == 0 ? 4 : 300)));
    }

    vantordb::DatabaseValue mixed() {
        if (maybe(4))
            return vantordb::DatabaseValue();
        if (maybe(10))
            return vantordb::DatabaseValue(std::string("fast"));
        return vantordb::DatabaseValue(static_cast<std::int64_t>(100 + pick(5)));
    }

    void bindValue(int index, const vantordb::DatabaseValue &value) { insert_->bind(value, index); }

    void makeNames() {
        const auto name = [&](const std::string &table, const std::string &text,
                              const std::optional<std::string> &sortName) {
            db_.execute("INSERT INTO " + table + " (name, sort_name) VALUES (?1, ?2) ON CONFLICT (name) DO NOTHING;",
                        {vantordb::DatabaseValue(text),
                         sortName ? vantordb::DatabaseValue(*sortName) : vantordb::DatabaseValue()});
            return db_.prepare("SELECT id FROM " + table + " WHERE name = ?1;")->bind(text, 1).front<std::int64_t>();
        };
        solo_ = name("artist", "Solo Love", std::nullopt);
        artists_.push_back(name("artist", "", std::nullopt));
        for (int artist = 0; artist < 120; ++artist) {
            // Some sort names equal other artists' names, some are empty, most are missing.
            std::optional<std::string> sortName;
            if (maybe(5))
                sortName = maybe(3) ? std::string() : phrase(1);
            artists_.push_back(name("artist", phrase(1 + pick(3)) + " " + std::to_string(artist % 90), sortName));
        }
        for (const std::string &composer : {std::string(), std::string("Love Composer"), std::string("Cafe\xcc\x81")})
            composers_.push_back(name("composer", composer, std::nullopt));
        for (const std::string &genre : {std::string(), std::string("Song"), std::string("Café")})
            genres_.push_back(name("genre", genre, maybe(2) ? std::optional<std::string>("Genre") : std::nullopt));
        const auto album = [&](const std::string &title, std::int64_t owner) {
            db_.execute("INSERT INTO album (title, sort_title, artist_id) VALUES (?1, ?2, ?3) "
                        "ON CONFLICT (title, artist_id) DO NOTHING;",
                        {vantordb::DatabaseValue(title),
                         maybe(6) ? vantordb::DatabaseValue(phrase(1)) : vantordb::DatabaseValue(),
                         vantordb::DatabaseValue(owner)});
            return db_.prepare("SELECT id FROM album WHERE title = ?1 AND artist_id = ?2;")
                ->bind(title, 1)
                .bind(owner, 2)
                .front<std::int64_t>();
        };
        for (int index = 0; index < 100; ++index)
            soloAlbums_.push_back(album(index % 10 == 0 ? std::string() : phrase(1 + pick(3)), solo_));
        for (int index = 0; index < 400; ++index)
            otherAlbums_.push_back(
                album(index % 50 == 0 ? std::string() : phrase(1 + pick(2)), artists_[pick(artists_.size())]));
    }

    vantordb::Database &db_;
    std::mt19937 random_{20261214};
    std::shared_ptr<vantordb::Statement> insert_;
    std::int64_t solo_ = 0;
    std::vector<std::int64_t> artists_;
    std::vector<std::int64_t> composers_;
    std::vector<std::int64_t> genres_;
    std::vector<std::int64_t> soloAlbums_;
    std::vector<std::int64_t> otherAlbums_;
};

// Copies the collection's file, made on first use in a folder of the process's own (filling it takes seconds
// under the sanitizers), to the path, where a collection can open it.
inline void copyTo(const std::filesystem::path &destination) {
    static const TemporaryDirectory *const folder = [] {
        auto *made = new TemporaryDirectory("lyrafon-awkward-");
        static const std::unique_ptr<TemporaryDirectory> removedAtExit(made);
        const auto collection = std::make_shared<LXCollection>();
        collection->open(made->url("filling.sqlite"));
        collection->performSynchronousTransaction([&](vantordb::Database &db) {
            Filler(db).fill();
            return vantordb::Database::TransactionCompletion::commit;
        });
        // One file with everything in it, whatever the collection's connection still holds in its log.
        collection->databaseQueue()->sync([&](vantordb::Database &db) {
            db.execute("VACUUM INTO '" + made->pathFor("library.sqlite").string() + "';");
        });
        return made;
    }();
    std::filesystem::copy_file(folder->pathFor("library.sqlite"), destination,
                               std::filesystem::copy_options::overwrite_existing);
}

} // namespace awkward_library
