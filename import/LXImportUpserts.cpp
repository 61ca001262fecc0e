/*
 * Inserts the artists, composers, genres and albums named by a chunk of files and reads their rows
 * back as maps: keyed by name, or for albums by title and then artist rowid. Each upsert runs an
 * INSERT OR IGNORE per file, then one SELECT over the distinct names collected, bound as a carray.
 * upsertAlbums looks artists up in the artist map, so upsertArtists must run first.
 */
#include "import/LXImportWrite.h"

#include "database/Statement.h"

#include "platform/log/Logger.h"

#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

using vantordb::Database;
using vantordb::Row;
using vantordb::Statement;

namespace {

// A name tag and its sort-order tag.
using NameTags = std::pair<std::optional<std::string>, std::optional<std::string>>;
using NamesOfFile = std::function<std::vector<NameTags>(const KMRAudioMetadata &metadata)>;

// An absent tag is inserted and looked up as the empty name, so all files without a composer share
// one composer row named "". When the insert is ignored for an existing row, its stored sort name
// stays. A name found in several files is inserted each time but selected once, since names is a
// set; if two returned rows share a name, the later one wins in the map.
template <typename Record>
std::unordered_map<std::string, Record> upsertNames(const LXImportChunkResults &results, Database &db,
                                                    const char *insertSQL, const char *selectSQL,
                                                    const NamesOfFile &namesOfFile) {
    const std::shared_ptr<Statement> insert = db.prepare(insertSQL);
    std::unordered_set<std::string> names;
    for (const auto &[url, file] : results) {
        for (const auto &[tag, sortTag] : namesOfFile(*file.metadata)) {
            const std::string name = tag.value_or(std::string());
            insert->bind(name, 1).bind(sortTag, 2);
            insert->execute();
            insert->reset();
            names.insert(name);
        }
    }
    const std::shared_ptr<Statement> select = db.prepare(selectSQL);
    // The whole set is bound as one array parameter for carray, so a single query fetches every
    // row, however many names there are.
    select->bindArray(names, 1);
    std::unordered_map<std::string, Record> map;
    select->results([&](const Row &row) {
        Record record(row);
        std::string name = record.name;
        map.insert_or_assign(std::move(name), std::move(record));
    });
    return map;
}

} // namespace

LXArtistMap upsertArtists(const LXImportChunkResults &results, Database &db) {
    return upsertNames<LXArtist>(results, db, "INSERT OR IGNORE INTO artist (name,sort_name) VALUES (?1,?2);",
                                 "SELECT * FROM artist WHERE name IN carray(?1);", [](const KMRAudioMetadata &m) {
                                     // Each file gives two names, artist and album artist, so both
                                     // can be found in the one artist map.
                                     return std::vector<NameTags>{{m.artist(), m.artistSortOrder()},
                                                                  {m.albumArtist(), m.albumArtistSortOrder()}};
                                 });
}

LXComposerMap upsertComposers(const LXImportChunkResults &results, Database &db) {
    return upsertNames<LXComposer>(results, db, "INSERT OR IGNORE INTO composer (name,sort_name) VALUES (?1,?2);",
                                   "SELECT * FROM composer WHERE name IN carray(?1);", [](const KMRAudioMetadata &m) {
                                       return std::vector<NameTags>{{m.composer(), m.composerSortOrder()}};
                                   });
}

LXGenreMap upsertGenres(const LXImportChunkResults &results, Database &db) {
    return upsertNames<LXGenre>(results, db, "INSERT OR IGNORE INTO genre (name,sort_name) VALUES (?1,?2);",
                                "SELECT * FROM genre WHERE name IN carray(?1);", [](const KMRAudioMetadata &m) {
                                    return std::vector<NameTags>{{m.genre(), m.genreSortOrder()}};
                                });
}

// A file whose apparent album artist is not in artists is logged and gives no album, so bindNames
// later fails for it. Absent titles are stored as the empty title, and an empty artist name is
// stored as absent.
LXAlbumMap upsertAlbums(const LXImportChunkResults &results, const LXArtistMap &artists, Database &db) {
    const std::shared_ptr<Statement> insert =
        db.prepare("INSERT OR IGNORE INTO album (title,sort_title,artist_id,artist_name,artist_sort_name) VALUES "
                   "(?1,?2,?3,?4,?5);");
    std::unordered_set<std::string> titles;
    for (const auto &[url, file] : results) {
        const std::optional<std::string> albumArtist = apparentAlbumArtist(*file.metadata);
        const auto artist = artists.find(albumArtist.value_or(std::string()));
        if (artist == artists.end()) {
            oslog::Logger::defaultLog().error("Missing artist for \"%{public}@\"", albumArtist.value_or("nil"));
            continue;
        }
        const std::string title = file.metadata->albumTitle().value_or(std::string());
        const LXArtist &owner = artist->second;
        insert->bind(title, 1)
            .bind(file.metadata->albumTitleSortOrder(), 2)
            .bind(owner.rowid, 3)
            .bind(owner.name.empty() ? std::nullopt : std::optional<std::string>(owner.name), 4)
            .bind(owner.sortName, 5);
        insert->execute();
        insert->reset();
        titles.insert(title);
    }

    // Every album of the titles comes back, whoever its artist; the names' triggers keep an album's artist
    // name in step with its artist row, so matching the artist's row id keeps the albums of the chunk's
    // artists as matching the name would.
    std::unordered_set<std::int64_t> artistIDs;
    for (const auto &[name, artist] : artists) {
        artistIDs.insert(artist.rowid);
    }
    const std::shared_ptr<Statement> select = db.prepare("SELECT * FROM album WHERE title IN carray(?1);");
    select->bindArray(titles, 1);
    LXAlbumMap map;
    select->results([&](const Row &row) {
        LXAlbum album(row);
        if (artistIDs.contains(album.artistID)) {
            const std::int64_t artistID = album.artistID;
            std::string title = album.title;
            // Albums end up grouped by title, then by artist rowid; a later row with the same pair
            // replaces the earlier one.
            map[std::move(title)].insert_or_assign(artistID, std::move(album));
        }
    });
    return map;
}
