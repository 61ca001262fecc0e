/*
 * Writes one chunk of imported audio files into the library database. insertTracks runs inside the
 * caller's transaction. It picks the files to write and builds a ChunkWriter, whose constructor
 * first upserts the chunk's artists, composers, genres and albums, then prepares the track, image
 * and artwork statements. Each file then goes through write: its values are bound to the single
 * track statement built from trackColumns, which inserts the row (or, when updating, upserts it by
 * url) and returns its rowid. That rowid links the file's pictures, which are stored once per
 * content hash. A file with no row for one of its names or its album, or one the insert rejects
 * with a unique violation, is skipped and leaves the statement reset.
 */
#include "import/LXAttachedPicture.h"
#include "import/LXImportWrite.h"

#include "library/LXDataHash.h"

#include "database/SQLiteError.h"
#include "database/SQLiteResult.h"
#include "database/Statement.h"

#include "platform/foundation/Assertion.h"
#include "platform/foundation/URLBookmark.h"
#include "platform/log/Logger.h"

#include <sys/stat.h>

#include <cerrno>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

using vantordb::Database;
using vantordb::Row;
using vantordb::Statement;

namespace {

// One column of the track table as the statement names it; the same name, prefixed with a colon,
// is also its parameter.
struct TrackColumn {
    const char *name;
    // Whether an update of an existing url overwrites the column; url and grouping are false, so
    // an upsert keeps the stored grouping and the url it matched on.
    bool setOnConflict;
    // Whether the column begins a line of the statement's text.
    bool beginsLine;
};

// The columns of the track statement, in order. An update sets the copies of the names with their ids: the
// triggers on the ids file the track under the album of the album title and album artist in the row, which
// must already be the file's when several of them change at once.
constexpr TrackColumn trackColumns[] = {
    {"url", false, true},
    {"url_bookmark", true, false},
    {"format_name", true, true},
    {"file_type", true, false},
    {"data_format", true, false},
    {"channel_count", true, false},
    {"bit_depth", true, false},
    {"sample_rate", true, false},
    {"duration", true, false},
    {"bitrate", true, false},
    {"total_frames", true, false},
    {"title", true, true},
    {"sort_title", true, false},
    {"track_number", true, true},
    {"track_total", true, false},
    {"disc_number", true, true},
    {"disc_total", true, false},
    {"release_date", true, true},
    {"lyrics", true, false},
    {"part_of_compilation", true, false},
    {"beats_per_minute", true, false},
    {"rating", true, false},
    {"comment", true, false},
    {"international_standard_recording_code", true, true},
    {"media_catalog_number", true, false},
    {"grouping", false, true},
    {"replay_gain_track_gain", true, true},
    {"replay_gain_track_peak", true, false},
    {"replay_gain_album_gain", true, false},
    {"replay_gain_album_peak", true, false},
    {"replay_gain_reference_loudness", true, false},
    {"artist_id", true, true},
    {"artist_name", true, false},
    {"artist_sort_name", true, false},
    {"album_artist_id", true, true},
    {"album_artist_name", true, false},
    {"album_artist_sort_name", true, false},
    {"album_id", true, true},
    {"album_title", true, false},
    {"album_sort_title", true, false},
    {"composer_id", true, true},
    {"composer_name", true, false},
    {"composer_sort_name", true, false},
    {"genre_id", true, true},
    {"genre_name", true, false},
    {"genre_sort_name", true, false},
};

// The position of a track column, found while compiling (an unknown name does not compile).
consteval std::size_t column(std::string_view name) {
    for (std::size_t position = 0; position < std::size(trackColumns); ++position) {
        if (std::string_view(trackColumns[position].name) == name) {
            return position;
        }
    }
    // Throwing inside a consteval function stops compilation, so a call such as column("year") is
    // a build error rather than a wrong parameter at run time.
    throw "unknown track column";
}

// Joins every column name, each with the prefix, breaking the line where beginsLine is set. With
// an empty prefix the first three give "\n    url, url_bookmark,\n    format_name", and with ":"
// they give ":url, :url_bookmark" and so on. The text ends with a newline so the closing
// parenthesis stands on its own line.
std::string columnList(const char *prefix) {
    std::string text;
    for (const TrackColumn &column : trackColumns) {
        if (column.beginsLine) {
            text += text.empty() ? "\n    " : ",\n    ";
        } else {
            text += ", ";
        }
        text += prefix;
        text += column.name;
    }
    return text + "\n";
}

// Turns an empty string into nullopt, so an empty tag is bound the same way as an absent one; a
// non-empty string is moved through unchanged.
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
    return text && !text->empty() ? std::move(text) : std::nullopt;
}

// After a file that is skipped the statement must carry nothing of it into the next one; a failure here
// changes nothing for the chunk.
void resetQuietly(Statement &statement) noexcept {
    // The two steps are tried separately so that clearBindings still runs when reset throws; each
    // error is dropped.
    try {
        statement.reset();
    } catch (...) {
    }
    try {
        statement.clearBindings();
    } catch (...) {
    }
}

// True only when the extended constraint code is the unique one; other constraint failures, such
// as not-null, do not match.
bool isUniqueViolation(const vantordb::SQLiteError &error) noexcept {
    return error.code().detail<vantordb::SQLiteResult::ConstraintExtendedResult>() ==
           vantordb::SQLiteResult::ConstraintExtendedResult::unique;
}

// A file deleted or renamed after it was read (the folder watcher may already have handled that) must not
// leave a track that points at nothing.
bool fileIsMissing(const foundation::URL &url) noexcept {
    struct stat status {};
    // Only a failed lstat with ENOENT or ENOTDIR counts as missing; any other failure, such as a
    // permission error, lets the file be written. lstat does not follow links, so a link whose
    // target is gone still counts as present.
    return ::lstat(url.path().c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Holds the chunk's name and album maps and the prepared statements; the statements are reused
// file after file, so each write must leave them reset.
class ChunkWriter {
public:
    // Members are initialized in declaration order, so artists_ is filled before albums_ reads it,
    // and all upserts run before the track statement is prepared.
    ChunkWriter(Database &db, const LXImportChunkResults &results, bool updateExisting)
        : artists_(upsertArtists(results, db)), composers_(upsertComposers(results, db)),
          genres_(upsertGenres(results, db)), albums_(upsertAlbums(results, artists_, db)),
          track_(db.prepare(trackInsertionSQL(updateExisting))),
          imageStored_(db.prepare("SELECT 1 FROM image WHERE hash = ?1;")),
          image_(db.prepare("INSERT OR IGNORE INTO image (data, thumbnail_data, hash) VALUES (?1,?2,?3);")),
          artwork_(db.prepare("INSERT OR IGNORE INTO artwork (image_id, track_id) SELECT image.id, (SELECT id FROM "
                              "track WHERE id = ?1) FROM image WHERE hash = ?2;")) {
        // Looked up once: SQLite finds a parameter's name by a linear search.
        for (std::size_t position = 0; position < std::size(trackColumns); ++position) {
            // Each column's parameter is its name after a colon, matching the VALUES list built by
            // columnList(":").
            parameters_[position] = track_->parameterIndex(std::string(":") + trackColumns[position].name);
        }
    }

    void write(const foundation::URL &url, const LXAudioPropertiesAndMetadata &file);

private:
    // Binds the track's names and album; false, logged, when one of them has no row.
    bool bindNames(const KMRAudioMetadata &metadata);
    void bindProperties(const KMRAudioProperties &properties);
    void bindTags(const KMRAudioMetadata &metadata);
    void bindBookmark(const foundation::URL &url);
    void writePictures(std::int64_t track, const KMRAudioMetadata &metadata);

    // Looks a name up in one of the maps and logs the message with the name when it is absent; the
    // returned pointer lives as long as the writer, since the maps are const members.
    template <typename Record>
    const Record *find(const std::unordered_map<std::string, Record> &map, const std::string &name,
                       const char *message) {
        const auto found = map.find(name);
        if (found == map.end()) {
            oslog::Logger::defaultLog().error(message, name);
            return nullptr;
        }
        return &found->second;
    }

    // The track statement's parameter of the column.
    std::int64_t parameter(std::size_t position) const noexcept { return parameters_[position]; }

    // A name's three columns follow each other: id, name, sort name.
    template <typename Record>
    void bindName(std::size_t idColumn, const Record &record) {
        // With artist_id at position 31, this binds positions 31, 32 and 33; an empty name is
        // bound as absent, while the sort name is bound as stored.
        track_->bind(record.rowid, parameter(idColumn))
            .bind(nonEmpty(record.name), parameter(idColumn + 1))
            .bind(record.sortName, parameter(idColumn + 2));
    }

    const LXArtistMap artists_;
    const LXComposerMap composers_;
    const LXGenreMap genres_;
    const LXAlbumMap albums_;
    const std::shared_ptr<Statement> track_;
    const std::shared_ptr<Statement> imageStored_;
    const std::shared_ptr<Statement> image_;
    const std::shared_ptr<Statement> artwork_;
    // The parameter index of each trackColumns entry, at the same position.
    std::array<std::int64_t, std::size(trackColumns)> parameters_{};
};

void ChunkWriter::write(const foundation::URL &url, const LXAudioPropertiesAndMetadata &file) {
    const oslog::Logger &log = oslog::Logger::defaultLog();
    // Checked before any binding, so a missing file costs no work and leaves the statement
    // untouched.
    if (fileIsMissing(url)) {
        log.debug("Skipping missing file %{public}@", url.path());
        return;
    }
    track_->bind(url, parameter(column("url")));
    bindBookmark(url);
    bindProperties(*file.properties);
    bindTags(*file.metadata);
    // bindNames can fail after binding some columns, so the statement is reset and cleared before
    // the next file.
    if (!bindNames(*file.metadata)) {
        resetQuietly(*track_);
        return;
    }

    std::optional<std::int64_t> rowid;
    bool returned = false;
    try {
        // The statement returns the rowid of the inserted or updated row. Only the first row is
        // taken, and rowid stays empty if none comes back.
        track_->results([&](const Row &row) {
            if (!returned) {
                returned = true;
                rowid = row.optionalValue<std::int64_t>(0);
            }
        });
    } catch (const vantordb::SQLiteError &error) {
        // Any other database error propagates out of insertTracks to the caller's transaction. In
        // insert mode, a url already in the table fails here as a unique violation, so the
        // existing track is left as it is.
        if (!isUniqueViolation(error)) {
            throw;
        }
        log.debug("Ignoring constraint violation during import for '%{public}@': %{public}@", url.absoluteString(),
                  error.description());
        resetQuietly(*track_);
        return;
    }
    // Reset and cleared so that no value of this file carries into the next one, whose unbound
    // columns would otherwise keep it.
    track_->reset();
    track_->clearBindings();
    // Without a rowid the pictures have no track to link to, so none are written.
    if (!rowid) {
        log.error("Missing rowid for %{public}@", url.lastPathComponent());
        return;
    }
    writePictures(*rowid, *file.metadata);
}

void ChunkWriter::bindBookmark(const foundation::URL &url) {
    try {
        // A failed bookmark is logged and leaves its parameter unbound, hence NULL, so the
        // coalesce in the update keeps a stored bookmark.
        track_->bind(foundation::createBookmark(url, foundation::URLBookmarkCreationOptions::withSecurityScope),
                     parameter(column("url_bookmark")));
    } catch (...) {
        oslog::Logger::defaultLog().error("Error creating URL bookmark: %{public}@", std::current_exception());
    }
}

void ChunkWriter::bindProperties(const KMRAudioProperties &properties) {
    // Only the format name goes through nonEmpty; the numeric properties are bound as the reader
    // returns them.
    track_->bind(nonEmpty(properties.formatName()), parameter(column("format_name")))
        .bind(properties.channelCount(), parameter(column("channel_count")))
        .bind(properties.bitDepth(), parameter(column("bit_depth")))
        .bind(properties.sampleRate(), parameter(column("sample_rate")))
        .bind(properties.duration(), parameter(column("duration")))
        .bind(properties.bitrate(), parameter(column("bitrate")))
        .bind(properties.frameLength(), parameter(column("total_frames")));
}

void ChunkWriter::bindTags(const KMRAudioMetadata &metadata) {
    // Text tags other than comment go through nonEmpty; comment and the numeric tags are bound as
    // the metadata returns them.
    track_->bind(nonEmpty(metadata.title()), parameter(column("title")))
        .bind(nonEmpty(metadata.titleSortOrder()), parameter(column("sort_title")))
        .bind(metadata.trackNumber(), parameter(column("track_number")))
        .bind(metadata.trackTotal(), parameter(column("track_total")))
        .bind(metadata.discNumber(), parameter(column("disc_number")))
        .bind(metadata.discTotal(), parameter(column("disc_total")))
        .bind(nonEmpty(metadata.releaseDate()), parameter(column("release_date")))
        .bind(nonEmpty(metadata.lyrics()), parameter(column("lyrics")))
        .bind(metadata.isCompilation(), parameter(column("part_of_compilation")))
        .bind(metadata.bpm(), parameter(column("beats_per_minute")))
        .bind(metadata.rating(), parameter(column("rating")))
        .bind(metadata.comment(), parameter(column("comment")))
        .bind(nonEmpty(metadata.isrc()), parameter(column("international_standard_recording_code")))
        .bind(nonEmpty(metadata.mcn()), parameter(column("media_catalog_number")))
        .bind(nonEmpty(metadata.grouping()), parameter(column("grouping")))
        .bind(metadata.replayGainTrackGain(), parameter(column("replay_gain_track_gain")))
        .bind(metadata.replayGainTrackPeak(), parameter(column("replay_gain_track_peak")))
        .bind(metadata.replayGainAlbumGain(), parameter(column("replay_gain_album_gain")))
        .bind(metadata.replayGainAlbumPeak(), parameter(column("replay_gain_album_peak")))
        .bind(metadata.replayGainReferenceLoudness(), parameter(column("replay_gain_reference_loudness")));
}

// Absent tags are looked up as the empty name, the key under which upsertNames stored them. The
// album is found by its title and then by the rowid of the artist apparentAlbumArtist gives, which
// can differ from the album artist tag bound just before.
bool ChunkWriter::bindNames(const KMRAudioMetadata &metadata) {
    const LXArtist *artist = find(artists_, metadata.artist().value_or(""), "Missing artist for \"%{public}@\"");
    if (artist == nullptr) {
        return false;
    }
    bindName(column("artist_id"), *artist);
    const LXArtist *albumArtist =
        find(artists_, metadata.albumArtist().value_or(""), "Missing album artist for \"%{public}@\"");
    if (albumArtist == nullptr) {
        return false;
    }
    bindName(column("album_artist_id"), *albumArtist);
    const LXArtist *apparentArtist =
        find(artists_, apparentAlbumArtist(metadata).value_or(""), "Missing apparent album artist for \"%{public}@\"");
    if (apparentArtist == nullptr) {
        return false;
    }

    const std::string title = metadata.albumTitle().value_or("");
    const LXAlbum *album = nullptr;
    // albums_ maps a title to a map from artist rowid to album; both levels must match, so an
    // album with the same title under another artist is not used.
    if (const auto albums = albums_.find(title); albums != albums_.end()) {
        if (const auto found = albums->second.find(apparentArtist->rowid); found != albums->second.end()) {
            album = &found->second;
        }
    }
    if (album == nullptr) {
        oslog::Logger::defaultLog().error("Missing album for \"%{public}@, %{public}@\"", title, apparentArtist->name);
        return false;
    }
    track_->bind(album->rowid, parameter(column("album_id")))
        .bind(nonEmpty(album->title), parameter(column("album_title")))
        .bind(album->sortTitle, parameter(column("album_sort_title")));

    const LXComposer *composer =
        find(composers_, metadata.composer().value_or(""), "Missing composer for \"%{public}@\"");
    if (composer == nullptr) {
        return false;
    }
    bindName(column("composer_id"), *composer);
    const LXGenre *genre = find(genres_, metadata.genre().value_or(""), "Missing genre for \"%{public}@\"");
    if (genre == nullptr) {
        return false;
    }
    bindName(column("genre_id"), *genre);
    return true;
}

void ChunkWriter::writePictures(std::int64_t track, const KMRAudioMetadata &metadata) {
    for (const KMRAttachedPicturePtr &picture : metadata.attachedPictures()) {
        // Only pictures of type LXAttachedPicture that carry thumbnail data are stored; any other
        // picture is logged and skipped, and the loop goes on.
        const auto *attachedPicture = dynamic_cast<const LXAttachedPicture *>(picture.get());
        if (attachedPicture == nullptr || !attachedPicture->thumbnailData()) {
            oslog::Logger::defaultLog().error("Error: No image data");
            continue;
        }
        // The unsigned hash with seed 0 is cast to a signed 64-bit integer to fit an SQLite
        // integer. A hash above the signed maximum becomes negative, but the same cast is used for
        // the lookup and both inserts, so they still match.
        const auto hash = static_cast<std::int64_t>(xxHash64(attachedPicture->imageData(), 0));
        // An album's cover is in each of its files: the bytes of a picture already stored are not copied
        // into a row only to be ignored.
        imageStored_->bind(hash, 1);
        const bool stored = imageStored_->nextRow().has_value();
        imageStored_->reset();
        if (!stored) {
            image_->bind(attachedPicture->imageData(), 1).bind(*attachedPicture->thumbnailData(), 2).bind(hash, 3);
            image_->execute();
            image_->reset();
        }
        // The artwork row takes the image id found by the hash, so nothing is inserted when no
        // image has it; the track id comes from a subquery that gives NULL when no track has that
        // id.
        artwork_->bind(track, 1).bind(hash, 2);
        artwork_->execute();
        artwork_->reset();
    }
}

} // namespace

// Builds the track statement from trackColumns. Without updateExisting it is a plain insert, so an
// existing url fails with a unique violation that write skips; with it, a conflict on url sets
// every setOnConflict column from the new values. Both forms end in RETURNING rowid, which write
// reads to link the pictures.
std::string trackInsertionSQL(bool updateExisting) {
    std::string sql = "INSERT INTO track (" + columnList("") + ") VALUES (" + columnList(":") + ")";
    if (updateExisting) {
        sql += "ON CONFLICT (url) DO\nUPDATE SET";
        bool first = true;
        for (const TrackColumn &column : trackColumns) {
            if (!column.setOnConflict) {
                continue;
            }
            sql += first ? "\n    " : ",\n    ";
            first = false;
            const std::string name = column.name;
            // A bookmark that could not be made this time must not erase the one stored.
            sql += name == "url_bookmark" ? "url_bookmark = coalesce(excluded.url_bookmark, url_bookmark)"
                                          : name + " = excluded." + name;
        }
    }
    return sql + " RETURNING rowid;";
}

// In insert mode every file of the chunk is written, errored ones included; in update mode only
// the files read without error are. With three files of which one failed, that is three rows in
// the first case and two in the second.
void insertTracks(Database &db, const LXImportChunkResults &results, bool updateExisting) {
    // Asserts that the caller has opened a transaction; in autocommit mode each of the writer's
    // statements would commit on its own.
    NSAssert(!db.isInAutocommitMode(), "insertTracks must run inside a transaction");
    const LXImportChunkResults *written = &results;
    LXImportChunkResults readable;
    // An unreadable file still becomes a track when it is new, so that the user finds it and the watcher's
    // comparison of a folder with the library does not take it for a new file each time; updating it would
    // erase every tag of a file caught while it is written, truncated or locked.
    for (const auto &[url, file] : results) {
        if (file.error) {
            oslog::Logger::defaultLog().error("Error reading %{public}@ during import: %{public}@", url.path(),
                                              file.error);
        } else if (updateExisting) {
            readable.emplace(url, file);
        }
    }
    if (updateExisting) {
        written = &readable;
    }
    // The writer's upserts take the same set of files as the loop below, so every file written has
    // had its names and album inserted.
    ChunkWriter writer(db, *written, updateExisting);
    for (const auto &[url, file] : *written) {
        writer.write(url, file);
    }
}
