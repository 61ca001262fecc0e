#include "library/LXCollection.h"

#include "library/LXDataHash.h"
#include "library/LXLibraryUtilities.h"
#include "library/LXTagColumns.h"

#include "database/Statement.h"

#include "platform/log/Logger.h"

#include <memory>
#include <string>
#include <utility>
#include <variant>

using vantordb::Database;
using vantordb::Statement;

namespace {

const LXTagColumn *plainColumn(const KMRAudioMetadataKey &key) {
    for (std::size_t i = 0; i < LXPlainTagColumnCount; ++i) {
        if (key == LXTagColumns[i].key) {
            return &LXTagColumns[i];
        }
    }
    return nullptr;
}

// Binds the value of the column's key, read as the column's type, to its named parameter ":<column>".
void bindTyped(Statement &statement, const LXTagMetadata &metadata, const LXTagColumn &column) {
    const std::string parameter = std::string(":") + column.column;
    switch (column.type) {
    case LXTagColumnType::string: statement.bind(metadata.value<std::string>(column.key), parameter); break;
    case LXTagColumnType::integer: statement.bind(metadata.value<std::int64_t>(column.key), parameter); break;
    case LXTagColumnType::boolean: statement.bind(metadata.value<bool>(column.key), parameter); break;
    case LXTagColumnType::real: statement.bind(metadata.value<float>(column.key), parameter); break;
    }
}

// 1. The plain columns, in one statement.
void updatePlainColumns(Database &db, const LXTagMetadata &metadata, const std::string &trackIDs) {
    std::string assignments;
    for (const auto &[key, value] : metadata.changes()) {
        if (const LXTagColumn *column = plainColumn(key)) {
            assignments += assignments.empty() ? "" : ", ";
            assignments += std::string(column->column) + " = :" + column->column;
        }
    }
    if (assignments.empty()) {
        return;
    }
    const std::shared_ptr<Statement> update =
        db.prepare("UPDATE track SET " + assignments + " WHERE id IN (" + trackIDs + ");");
    for (const auto &[key, value] : metadata.changes()) {
        if (const LXTagColumn *column = plainColumn(key)) {
            bindTyped(*update, metadata, *column);
        }
    }
    update->execute();
}

// The sort value that goes with a changed name: taken from the changes alone, so that a renamed artist does
// not inherit the sort name of the one it replaces (the editor leaves the sort key unchanged when only the
// name changes). No change, or a removal, gives none.
std::optional<std::string> changedSortValue(const LXTagMetadata &metadata, const char *sortKey) {
    const auto change = metadata.changes().find(sortKey);
    const std::string *text = change != metadata.changes().end() ? std::get_if<std::string>(&change->second) : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

struct NameTable {
    const char *nameKey;
    const char *sortKey;
    const char *insert;
    const char *update;
    const char *updateSortName;
};

// 2, 3, 5, 6. A changed name points the tracks to the row of that name, made when missing with the changed
// sort name; a changed sort name alone changes the rows the tracks point to.
void updateName(Database &db, const LXTagMetadata &metadata, const std::string &trackIDs, const NameTable &table) {
    if (metadata.changes().contains(table.nameKey)) {
        const std::string name = metadata.value<std::string>(table.nameKey).value_or("");
        const std::shared_ptr<Statement> insert = db.prepare(table.insert);
        insert->bind(name, 1).bind(changedSortValue(metadata, table.sortKey), 2);
        insert->execute();
        const std::shared_ptr<Statement> update =
            db.prepare(std::string(table.update) + " WHERE id IN (" + trackIDs + ");");
        update->bind(name, 1);
        update->execute();
    } else if (metadata.changes().contains(table.sortKey)) {
        const std::shared_ptr<Statement> update = db.prepare(std::string(table.updateSortName) + trackIDs + "));");
        update->bind(metadata.value<std::string>(table.sortKey), 1);
        update->execute();
    }
}

constexpr NameTable artistTable = {
    KMRAudioMetadataKeyArtist, KMRAudioMetadataKeyArtistSortOrder,
    "INSERT OR IGNORE INTO artist (name,sort_name) VALUES (?1,?2);",
    "UPDATE track SET artist_id = (SELECT id FROM artist WHERE name = ?1 LIMIT 1)",
    "UPDATE artist SET sort_name = ?1 WHERE id IN (SELECT DISTINCT artist_id FROM track WHERE id IN ("};
constexpr NameTable albumArtistTable = {
    KMRAudioMetadataKeyAlbumArtist, KMRAudioMetadataKeyAlbumArtistSortOrder,
    "INSERT OR IGNORE INTO artist (name,sort_name) VALUES (?1,?2);",
    "UPDATE track SET album_artist_id = (SELECT id FROM artist WHERE name = ?1 LIMIT 1)",
    "UPDATE artist SET sort_name = ?1 WHERE id IN (SELECT DISTINCT album_artist_id FROM track WHERE id IN ("};
constexpr NameTable composerTable = {
    KMRAudioMetadataKeyComposer, KMRAudioMetadataKeyComposerSortOrder,
    "INSERT OR IGNORE INTO composer (name,sort_name) VALUES (?1,?2);",
    "UPDATE track SET composer_id = (SELECT id FROM composer WHERE name = ?1 LIMIT 1)",
    "UPDATE composer SET sort_name = ?1 WHERE id IN (SELECT DISTINCT composer_id FROM track WHERE id IN ("};
constexpr NameTable genreTable = {
    KMRAudioMetadataKeyGenre, KMRAudioMetadataKeyGenreSortOrder,
    "INSERT OR IGNORE INTO genre (name,sort_name) VALUES (?1,?2);",
    "UPDATE track SET genre_id = (SELECT id FROM genre WHERE name = ?1 LIMIT 1)",
    "UPDATE genre SET sort_name = ?1 WHERE id IN (SELECT DISTINCT genre_id FROM track WHERE id IN ("};

// 4. A new album title files every track under the album of that title and of the track's own apparent album
// artist (steps 1 to 3 have brought that generated column up to date), made when missing with the artist's
// names as the triggers write them: tracks of different album artists keep apart, and a track whose artist
// row has the empty name finds its album all the same.
void updateAlbum(Database &db, const LXTagMetadata &metadata, const std::string &trackIDs) {
    if (metadata.changes().contains(KMRAudioMetadataKeyAlbumTitle)) {
        const std::string title = metadata.value<std::string>(KMRAudioMetadataKeyAlbumTitle).value_or("");
        const std::shared_ptr<Statement> insert =
            db.prepare("INSERT INTO album (title, sort_title, artist_id, artist_name, artist_sort_name)\n"
                       "SELECT ?1, ?2, id, iif(length(name) == 0, NULL, name), sort_name\n"
                       "  FROM artist\n"
                       " WHERE id IN (SELECT DISTINCT apparent_album_artist_id FROM track WHERE id IN (" +
                       trackIDs +
                       "))\n"
                       "    ON CONFLICT (title, artist_id) DO NOTHING;");
        insert->bind(title, 1).bind(changedSortValue(metadata, KMRAudioMetadataKeyAlbumTitleSortOrder), 2);
        insert->execute();
        const std::shared_ptr<Statement> update =
            db.prepare("UPDATE track SET album_id = (SELECT id FROM album WHERE title = ?1 AND artist_id = "
                       "track.apparent_album_artist_id) WHERE id IN (" +
                       trackIDs + ");");
        update->bind(title, 1);
        update->execute();
    } else if (metadata.changes().contains(KMRAudioMetadataKeyAlbumTitleSortOrder)) {
        const std::shared_ptr<Statement> update = db.prepare(
            "UPDATE album SET sort_title = ?1 WHERE id IN (SELECT DISTINCT album_id FROM track WHERE id IN (" +
            trackIDs + "));");
        update->bind(metadata.value<std::string>(KMRAudioMetadataKeyAlbumTitleSortOrder), 1);
        update->execute();
    }
}

// 7. Added images first (stored once per hash, linked to every track), then the removed ones unlinked; a
// trigger deletes an image that nothing links any more. An image of which no thumbnail can be made is stored
// with the empty one all the same, since the files get it too: the browsers draw a placeholder for it.
void updateArtwork(Database &db, const LXArtworkMetadata &artwork, const std::string &trackIDs) {
    if (artwork.changes().empty()) {
        return;
    }
    const std::shared_ptr<Statement> insertImage =
        db.prepare("INSERT OR IGNORE INTO image (data, thumbnail_data, hash) VALUES (?1,?2,?3);");
    const std::shared_ptr<Statement> link =
        db.prepare("INSERT OR IGNORE INTO artwork (image_id, track_id) SELECT (SELECT id FROM image WHERE hash = "
                   "?1), track.id FROM track WHERE track.id IN (" +
                   trackIDs + ");");
    const std::shared_ptr<Statement> unlink =
        db.prepare("DELETE FROM artwork WHERE image_id = ?1 AND track_id IN (" + trackIDs + ");");

    for (const auto &[key, value] : artwork.changes()) {
        if (artwork.initialValues().contains(key)) {
            continue;
        }
        const std::optional<LXImage> image = artwork.value<LXImage>(key);
        if (!image) {
            oslog::Logger::defaultLog().error("Missing LXImage for added artwork");
            continue;
        }
        std::optional<foundation::Data> thumbnail = makeThumbnail(image->imageData, 200);
        if (!thumbnail) {
            oslog::Logger::defaultLog().info("Storing added artwork without a thumbnail: none can be made of its data");
            thumbnail.emplace();
        }
        const std::uint64_t hash = xxHash64(image->imageData, 0);
        insertImage->bind(image->imageData, 1).bind(*thumbnail, 2).bind(hash, 3);
        insertImage->execute();
        insertImage->reset();
        link->bind(hash, 1);
        link->execute();
        link->reset();
    }
    for (const auto &[key, value] : artwork.initialValues()) {
        const auto change = artwork.changes().find(key);
        if (change != artwork.changes().end() && std::holds_alternative<LXMetadataNilValue>(change->second)) {
            unlink->bind(key, 1);
            unlink->execute();
            unlink->reset();
        }
    }
}

} // namespace

void LXCollection::applyMetadataChangesInSavepoint(Database &db, const LXTagMetadata &metadata,
                                                   const LXArtworkMetadata &artwork, const std::string &trackIDs) {
    db.savepoint([&](Database &savepointDB) { return applyMetadataChanges(savepointDB, metadata, trackIDs, artwork); });
}

Database::SavepointCompletion LXCollection::applyMetadataChanges(Database &db, const LXTagMetadata &metadata,
                                                                 const std::string &trackIDs,
                                                                 const LXArtworkMetadata &artwork) {
    updatePlainColumns(db, metadata, trackIDs);
    updateName(db, metadata, trackIDs, artistTable);
    updateName(db, metadata, trackIDs, albumArtistTable);
    updateAlbum(db, metadata, trackIDs);
    updateName(db, metadata, trackIDs, composerTable);
    updateName(db, metadata, trackIDs, genreTable);
    updateArtwork(db, artwork, trackIDs);
    return Database::SavepointCompletion::release;
}

void LXCollection::saveMetadataChanges(std::shared_ptr<LXTagMetadata> metadata,
                                       std::shared_ptr<LXArtworkMetadata> artwork, std::string trackIDs,
                                       MetadataErrorHandler errorHandler,
                                       const std::shared_ptr<dispatch::DispatchGroup> &group) {
    if (metadata->changes().empty() && artwork->changes().empty()) {
        return;
    }
    if (group) {
        // Every step of the save hands the error handler on to the next and drops it when it ends, so the
        // last copy goes when the save has ended, whichever way: the group is left with it.
        struct Membership {
            explicit Membership(std::shared_ptr<dispatch::DispatchGroup> group) : group(std::move(group)) {
                this->group->enter();
            }
            ~Membership() { group->leave(); }
            std::shared_ptr<dispatch::DispatchGroup> group;
        };
        errorHandler = [membership = std::make_shared<const Membership>(group),
                        handler = std::move(errorHandler)](std::exception_ptr error) { handler(std::move(error)); };
    }
    performAsynchronousTransaction(
        [metadata, artwork, trackIDs](Database &db) {
            applyMetadataChangesInSavepoint(db, *metadata, *artwork, trackIDs);
            return Database::TransactionCompletion::commit;
        },
        [weakCollection = weak_from_this(), metadata, artwork, trackIDs,
         errorHandler = std::move(errorHandler)](const TransactionResult &result) {
            if (const std::shared_ptr<LXCollection> collection = weakCollection.lock()) {
                collection->metadataChangesCommitted(result, trackIDs, metadata, artwork, errorHandler);
            }
        });
}
