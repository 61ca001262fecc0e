/*
 * Helpers for library tests that write rows straight into a collection's database. insertTrack
 * adds a track the way the importer does: nameRow finds or makes the artist, composer and genre
 * rows, an album row is found or made under its owner, and the track row keeps both the ids and
 * copies of the names. CollectionTest gives each test an LXCollection opened in SetUp on a library
 * file in its own temporary directory. Its sync runs a block on the collection's database queue,
 * and write runs a block in a transaction that it always commits.
 */
#pragma once

#include "library/LXCollection.h"

#include "database/Database.h"
#include "database/Statement.h"

#include "platform/foundation/URL.h"

#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

// What a test track names; the rows it refers to are made when missing.
struct TrackSpec {
    std::string url = {};
    std::optional<std::string> title = std::nullopt;
    std::string artist = {};
    std::optional<std::string> albumTitle = std::nullopt;
    std::optional<std::string> albumArtist = std::nullopt;
    std::string composer = {};
    std::string genre = {};
    bool compilation = false;
};

// Finds or makes a name row ("artist", "composer", "genre") and returns its id.
inline std::int64_t nameRow(vantordb::Database &db, const std::string &table, const std::string &name) {
    // ON CONFLICT DO NOTHING reuses an existing row for a repeated name, so the SELECT below
    // always finds exactly one id; an empty name gets a row of its own.
    db.execute("INSERT INTO " + table + " (name) VALUES (?1) ON CONFLICT (name) DO NOTHING;",
               {vantordb::DatabaseValue(name)});
    const std::shared_ptr<vantordb::Statement> select = db.prepare("SELECT id FROM " + table + " WHERE name = ?1;");
    select->bind(name, 1);
    return select->front<std::int64_t>();
}

// Both a missing and an empty text become nullopt, so the track's copied name columns hold NULL
// rather than "".
inline std::optional<std::string> nullWhenEmpty(const std::optional<std::string> &text) {
    return text && !text->empty() ? text : std::nullopt;
}

// Inserts a track as the importer does: the rows it refers to first, the copies of their names in the
// track row. Returns the track id.
inline std::int64_t insertTrack(vantordb::Database &db, const TrackSpec &spec) {
    const std::int64_t artist = nameRow(db, "artist", spec.artist);
    // A missing album artist still gets the artist row named "", so album_artist_id is never NULL.
    const std::int64_t albumArtist = nameRow(db, "artist", spec.albumArtist.value_or(""));
    const std::int64_t composer = nameRow(db, "composer", spec.composer);
    const std::int64_t genre = nameRow(db, "genre", spec.genre);
    const bool hasAlbumArtist = nullWhenEmpty(spec.albumArtist).has_value();
    // The album belongs to the album artist when one is named or the track is a compilation,
    // otherwise to the track artist. For example, two compilations titled "Hits" with no album
    // artist are both owned by the "" artist row, so they share one album.
    const std::int64_t owner = hasAlbumArtist || spec.compilation ? albumArtist : artist;
    // A missing album title is stored as "" so that the (title, artist_id) conflict and the lookup
    // below match it.
    const std::string albumTitle = spec.albumTitle.value_or("");
    db.execute("INSERT INTO album (title, artist_id) VALUES (?1, ?2) ON CONFLICT (title, artist_id) DO NOTHING;",
               {vantordb::DatabaseValue(albumTitle), vantordb::DatabaseValue(owner)});
    const std::shared_ptr<vantordb::Statement> album =
        db.prepare("SELECT id FROM album WHERE title = ?1 AND artist_id = ?2;");
    album->bind(albumTitle, 1).bind(owner, 2);
    const std::int64_t albumID = album->front<std::int64_t>();

    const std::shared_ptr<vantordb::Statement> insert = db.prepare(
        "INSERT INTO track (url, title, artist_name, album_title, album_artist_name, composer_name, genre_name, "
        "part_of_compilation, artist_id, album_id, album_artist_id, composer_id, genre_id) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13);");
    insert->bind(spec.url, 1)
        .bind(spec.title, 2)
        .bind(nullWhenEmpty(spec.artist), 3)
        .bind(nullWhenEmpty(spec.albumTitle), 4)
        .bind(nullWhenEmpty(spec.albumArtist), 5)
        .bind(nullWhenEmpty(spec.composer), 6)
        .bind(nullWhenEmpty(spec.genre), 7)
        .bind(spec.compilation, 8)
        .bind(artist, 9)
        .bind(albumID, 10)
        .bind(albumArtist, 11)
        .bind(composer, 12)
        .bind(genre, 13);
    insert->execute();
    return *db.lastInsertRowid();
}

// Returns the first column of the statement's result as an integer, as a SELECT count(*) gives.
inline std::int64_t count(vantordb::Database &db, const std::string &sql) {
    return db.prepare(sql)->front<std::int64_t>();
}

// A collection opened on a fresh library file.
class CollectionTest : public ::testing::Test {
protected:
    // The collection is opened here rather than in the constructor, so the directory already
    // exists when the file is made.
    void SetUp() override { collection->open(libraryURL()); }

    foundation::URL libraryURL() const { return directory.url("Lyrafon Library.sqlite"); }

    template <typename Block>
    auto sync(Block &&block) {
        return collection->databaseQueue()->sync(std::forward<Block>(block));
    }

    // Runs the block in a committed transaction on the collection's queue.
    template <typename Block>
    void write(Block &&block) {
        collection->performSynchronousTransaction([&](vantordb::Database &db) {
            block(db);
            return vantordb::Database::TransactionCompletion::commit;
        });
    }

    // Declared before the collection, so members are destroyed in reverse order and the collection
    // goes before the directory.
    TemporaryDirectory directory;
    std::shared_ptr<LXCollection> collection = std::make_shared<LXCollection>();
};
