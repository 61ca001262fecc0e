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
#include <memory>
#include <optional>
#include <utility>

using vantordb::Database;
using vantordb::Row;
using vantordb::Statement;

namespace {

struct TrackColumn {
    const char *name;
    bool setOnConflict;
    // Whether the column begins a line of the statement's text.
    bool beginsLine;
};

// The columns of the track statement, in order.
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
    {"artist_name", false, false},
    {"artist_sort_name", false, false},
    {"album_artist_id", true, true},
    {"album_artist_name", false, false},
    {"album_artist_sort_name", false, false},
    {"album_id", true, true},
    {"album_title", false, false},
    {"album_sort_title", false, false},
    {"composer_id", true, true},
    {"composer_name", false, false},
    {"composer_sort_name", false, false},
    {"genre_id", true, true},
    {"genre_name", false, false},
    {"genre_sort_name", false, false},
};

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

std::optional<std::string> nonEmpty(std::optional<std::string> text) {
    return text && !text->empty() ? std::move(text) : std::nullopt;
}

// After a file that is skipped the statement must carry nothing of it into the next one; a failure here
// changes nothing for the chunk.
void resetQuietly(Statement &statement) noexcept {
    try {
        statement.reset();
    } catch (...) {
    }
    try {
        statement.clearBindings();
    } catch (...) {
    }
}

bool isUniqueViolation(const vantordb::SQLiteError &error) noexcept {
    return error.code().detail<vantordb::SQLiteResult::ConstraintExtendedResult>() ==
           vantordb::SQLiteResult::ConstraintExtendedResult::unique;
}

// A file deleted or renamed after it was read (the folder watcher may already have handled that) must not
// leave a track that points at nothing.
bool fileIsMissing(const foundation::URL &url) noexcept {
    struct stat status {};
    return ::lstat(url.path().c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

class ChunkWriter {
public:
    ChunkWriter(Database &db, const LXImportChunkResults &results, bool updateExisting)
        : artists_(upsertArtists(results, db)), composers_(upsertComposers(results, db)),
          genres_(upsertGenres(results, db)), albums_(upsertAlbums(results, artists_, db)),
          track_(db.prepare(trackInsertionSQL(updateExisting))),
          image_(db.prepare("INSERT OR IGNORE INTO image (data, thumbnail_data, hash) VALUES (?1,?2,?3);")),
          artwork_(db.prepare("INSERT OR IGNORE INTO artwork (image_id, track_id) SELECT image.id, (SELECT id FROM "
                              "track WHERE id = ?1) FROM image WHERE hash = ?2;")) {}

    void write(const foundation::URL &url, const LXAudioPropertiesAndMetadata &file);

private:
    // Binds the track's names and album; false, logged, when one of them has no row.
    bool bindNames(const KMRAudioMetadata &metadata);
    void bindProperties(const KMRAudioProperties &properties);
    void bindTags(const KMRAudioMetadata &metadata);
    void bindBookmark(const foundation::URL &url);
    void writePictures(std::int64_t track, const KMRAudioMetadata &metadata);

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

    template <typename Record>
    void bindName(const char *column, const Record &record) {
        const std::string prefix = std::string(":") + column;
        track_->bind(record.rowid, prefix + "_id")
            .bind(nonEmpty(record.name), prefix + "_name")
            .bind(record.sortName, prefix + "_sort_name");
    }

    const LXArtistMap artists_;
    const LXComposerMap composers_;
    const LXGenreMap genres_;
    const LXAlbumMap albums_;
    const std::shared_ptr<Statement> track_;
    const std::shared_ptr<Statement> image_;
    const std::shared_ptr<Statement> artwork_;
};

void ChunkWriter::write(const foundation::URL &url, const LXAudioPropertiesAndMetadata &file) {
    const oslog::Logger &log = oslog::Logger::defaultLog();
    if (fileIsMissing(url)) {
        log.debug("Skipping missing file %{public}@", url.path());
        return;
    }
    track_->bind(url, ":url");
    bindBookmark(url);
    bindProperties(*file.properties);
    bindTags(*file.metadata);
    if (!bindNames(*file.metadata)) {
        resetQuietly(*track_);
        return;
    }

    std::optional<std::int64_t> rowid;
    bool returned = false;
    try {
        track_->results([&](const Row &row) {
            if (!returned) {
                returned = true;
                rowid = row.optionalValue<std::int64_t>(0);
            }
        });
    } catch (const vantordb::SQLiteError &error) {
        if (!isUniqueViolation(error)) {
            throw;
        }
        log.debug("Ignoring constraint violation during import for '%{public}@': %{public}@", url.absoluteString(),
                  error.description());
        resetQuietly(*track_);
        return;
    }
    track_->reset();
    track_->clearBindings();
    if (!rowid) {
        log.error("Missing rowid for %{public}@", url.lastPathComponent());
        return;
    }
    writePictures(*rowid, *file.metadata);
}

void ChunkWriter::bindBookmark(const foundation::URL &url) {
    try {
        track_->bind(foundation::createBookmark(url, foundation::URLBookmarkCreationOptions::withSecurityScope),
                     ":url_bookmark");
    } catch (...) {
        oslog::Logger::defaultLog().error("Error creating URL bookmark: %{public}@", std::current_exception());
    }
}

void ChunkWriter::bindProperties(const KMRAudioProperties &properties) {
    track_->bind(nonEmpty(properties.formatName()), ":format_name")
        .bind(properties.channelCount(), ":channel_count")
        .bind(properties.bitDepth(), ":bit_depth")
        .bind(properties.sampleRate(), ":sample_rate")
        .bind(properties.duration(), ":duration")
        .bind(properties.bitrate(), ":bitrate")
        .bind(properties.frameLength(), ":total_frames");
}

void ChunkWriter::bindTags(const KMRAudioMetadata &metadata) {
    track_->bind(nonEmpty(metadata.title()), ":title")
        .bind(nonEmpty(metadata.titleSortOrder()), ":sort_title")
        .bind(metadata.trackNumber(), ":track_number")
        .bind(metadata.trackTotal(), ":track_total")
        .bind(metadata.discNumber(), ":disc_number")
        .bind(metadata.discTotal(), ":disc_total")
        .bind(nonEmpty(metadata.releaseDate()), ":release_date")
        .bind(nonEmpty(metadata.lyrics()), ":lyrics")
        .bind(metadata.isCompilation(), ":part_of_compilation")
        .bind(metadata.bpm(), ":beats_per_minute")
        .bind(metadata.rating(), ":rating")
        .bind(metadata.comment(), ":comment")
        .bind(nonEmpty(metadata.isrc()), ":international_standard_recording_code")
        .bind(nonEmpty(metadata.mcn()), ":media_catalog_number")
        .bind(nonEmpty(metadata.grouping()), ":grouping")
        .bind(metadata.replayGainTrackGain(), ":replay_gain_track_gain")
        .bind(metadata.replayGainTrackPeak(), ":replay_gain_track_peak")
        .bind(metadata.replayGainAlbumGain(), ":replay_gain_album_gain")
        .bind(metadata.replayGainAlbumPeak(), ":replay_gain_album_peak")
        .bind(metadata.replayGainReferenceLoudness(), ":replay_gain_reference_loudness");
}

bool ChunkWriter::bindNames(const KMRAudioMetadata &metadata) {
    const LXArtist *artist = find(artists_, metadata.artist().value_or(""), "Missing artist for \"%{public}@\"");
    if (artist == nullptr) {
        return false;
    }
    bindName("artist", *artist);
    const LXArtist *albumArtist =
        find(artists_, metadata.albumArtist().value_or(""), "Missing album artist for \"%{public}@\"");
    if (albumArtist == nullptr) {
        return false;
    }
    bindName("album_artist", *albumArtist);
    const LXArtist *apparentArtist =
        find(artists_, apparentAlbumArtist(metadata).value_or(""), "Missing apparent album artist for \"%{public}@\"");
    if (apparentArtist == nullptr) {
        return false;
    }

    const std::string title = metadata.albumTitle().value_or("");
    const LXAlbum *album = nullptr;
    if (const auto albums = albums_.find(title); albums != albums_.end()) {
        if (const auto found = albums->second.find(apparentArtist->rowid); found != albums->second.end()) {
            album = &found->second;
        }
    }
    if (album == nullptr) {
        oslog::Logger::defaultLog().error("Missing album for \"%{public}@, %{public}@\"", title, apparentArtist->name);
        return false;
    }
    track_->bind(album->rowid, ":album_id")
        .bind(nonEmpty(album->title), ":album_title")
        .bind(album->sortTitle, ":album_sort_title");

    const LXComposer *composer =
        find(composers_, metadata.composer().value_or(""), "Missing composer for \"%{public}@\"");
    if (composer == nullptr) {
        return false;
    }
    bindName("composer", *composer);
    const LXGenre *genre = find(genres_, metadata.genre().value_or(""), "Missing genre for \"%{public}@\"");
    if (genre == nullptr) {
        return false;
    }
    bindName("genre", *genre);
    return true;
}

void ChunkWriter::writePictures(std::int64_t track, const KMRAudioMetadata &metadata) {
    for (const KMRAttachedPicturePtr &picture : metadata.attachedPictures()) {
        const auto *attachedPicture = dynamic_cast<const LXAttachedPicture *>(picture.get());
        if (attachedPicture == nullptr || !attachedPicture->thumbnailData()) {
            oslog::Logger::defaultLog().error("Error: No image data");
            continue;
        }
        const auto hash = static_cast<std::int64_t>(xxHash64(attachedPicture->imageData(), 0));
        image_->bind(attachedPicture->imageData(), 1).bind(*attachedPicture->thumbnailData(), 2).bind(hash, 3);
        image_->execute();
        image_->reset();
        artwork_->bind(track, 1).bind(hash, 2);
        artwork_->execute();
        artwork_->reset();
    }
}

} // namespace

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

void insertTracks(Database &db, const LXImportChunkResults &results, bool updateExisting) {
    NSAssert(!db.isInAutocommitMode(), "insertTracks must run inside a transaction");
    const LXImportChunkResults *written = &results;
    LXImportChunkResults readable;
    if (updateExisting) {
        // A file caught while it is written, truncated or locked would otherwise lose every tag of its track.
        for (const auto &[url, file] : results) {
            if (file.error) {
                oslog::Logger::defaultLog().error("Error reading %{public}@ during import: %{public}@", url.path(),
                                                  file.error);
            } else {
                readable.emplace(url, file);
            }
        }
        written = &readable;
    }
    ChunkWriter writer(db, *written, updateExisting);
    for (const auto &[url, file] : *written) {
        writer.write(url, file);
    }
}
