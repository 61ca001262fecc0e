/*
 * The disk side of a metadata save and of a reload: after the database commit,
 * metadataChangesCommitted queues trackURLs on the database queue, which resolves each named
 * track's bookmark to a file, renewing stale bookmarks in place and collecting per-track failures.
 * writeMetadataChangesToFiles hands those failures to the error handler and then writes every
 * found file in parallel, each through setTags, then updatePictures, then one write of the file. A
 * reload takes the same lookup result in reloadMetadataCompleted, reports failures on the main
 * queue and passes the files to the reimporter, whose installation and use are serialized by one
 * mutex.
 */
#include "library/LXCollection.h"

#include "library/LXDataHash.h"
#include "library/LXOpenAudioFile.h"

#include "engine/files/KMRAudioFile.h"

#include "database/Statement.h"

#include "platform/dispatch/DispatchQoS.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URLBookmark.h"
#include "platform/log/Logger.h"

#include <cerrno>
#include <mutex>
#include <utility>
#include <variant>

using vantordb::Database;

namespace {

// Heap-allocated and never deleted, so no exit-time destructor runs on it while other threads may
// still lock it.
std::mutex &reimporterMutex() {
    static auto *mutex = new std::mutex;
    return *mutex;
}

// Empty until setTrackReimporter installs one; in this file it is only read or written under
// reimporterMutex.
LXCollection::TrackReimporter &trackReimporter() {
    static auto *reimporter = new LXCollection::TrackReimporter;
    return *reimporter;
}

// The file's bookmark resolved, renewed in the row when stale; throws NSErrorException when the track has no
// bookmark or its file cannot be found, the database error when the renewal cannot be stored.
foundation::URL resolveTrackURL(const vantordb::Row &row, vantordb::Statement &renew) {
    // Columns follow the SELECT in trackURLs: 0 id, 1 url_bookmark, 2 url.
    const auto track = row.value<std::int64_t>(0);
    const std::optional<foundation::Data> bookmark = row.optionalValue<foundation::Data>(1);
    if (!bookmark) {
        // A track without a bookmark becomes a per-track error carrying its stored URL; trackURLs
        // catches it and goes on with the next row.
        throw foundation::NSErrorException(foundation::posixError(ENOENT, row.value<foundation::URL>(2)));
    }
    foundation::ResolvedBookmark resolved =
        foundation::resolveBookmark(*bookmark, foundation::URLBookmarkResolutionOptions::withSecurityScope);
    if (resolved.isStale) {
        oslog::Logger::defaultLog().debug("Bookmark data for \"%{public}@\" (track %d) is stale",
                                          resolved.url.lastPathComponent(), track);
        const foundation::Data renewed =
            foundation::createBookmark(resolved.url, foundation::URLBookmarkCreationOptions::withSecurityScope);
        // Parameters follow the UPDATE in trackURLs (?1 url, ?2 bookmark, ?3 id); it runs while
        // the SELECT is still stepping, and the reset lets the same statement serve the next stale
        // row.
        renew.bind(resolved.url, 1).bind(renewed, 2).bind(track, 3);
        renew.execute();
        renew.reset();
    }
    return std::move(resolved.url);
}

// The tag form of a change's value: floats widen to double exactly as they are. Images and the
// multiple-values marker have none.
std::optional<foundation::Value> tagValue(const LXMetadataValue &value) {
    return std::visit(
        [](const auto &held) -> std::optional<foundation::Value> {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::string> || std::is_same_v<Held, std::int64_t> ||
                          std::is_same_v<Held, bool> || std::is_same_v<Held, float>) {
                return foundation::Value(held);
            } else {
                // LXImage values and the multiple-values marker land here, so setTags logs them
                // instead of writing them.
                return std::nullopt;
            }
        },
        value);
}

void setTags(const LXTagMetadata &metadata, KMRAudioMetadata &tags) {
    for (const auto &[key, change] : metadata.changes()) {
        const std::optional<LXMetadataValue> value = metadata.value(key);
        // A changed key whose value is now absent is passed on as nullopt rather than skipped.
        if (!value) {
            tags.setObjectForKeyedSubscript(std::nullopt, key);
        } else if (std::optional<foundation::Value> converted = tagValue(*value)) {
            tags.setObjectForKeyedSubscript(std::move(converted), key);
        } else {
            // Only this tag is left out: the other tags are still set, the file is still written,
            // and the error handler is not called.
            oslog::Logger::defaultLog().error("Error saving metadata: the value of \"%{public}@\" has no tag form",
                                              key);
        }
    }
}

void updatePictures(const LXArtworkMetadata &artwork, KMRAudioMetadata &tags) {
    // Without artwork changes the file's pictures are left untouched.
    if (artwork.changes().empty()) {
        return;
    }
    for (const auto &[key, initial] : artwork.initialValues()) {
        const auto change = artwork.changes().find(key);
        // A removal is a key present in the initial values whose change is the nil value; every
        // other initial key is skipped.
        if (change == artwork.changes().end() || !std::holds_alternative<LXMetadataNilValue>(change->second)) {
            continue;
        }
        const LXImage *image = std::get_if<LXImage>(&initial);
        if (image == nullptr) {
            oslog::Logger::defaultLog().error("Missing LXImage for removed artwork");
            continue;
        }
        // Matching uses the hash of the bytes with seed 0, so every attached picture with
        // identical data is removed, whatever its type and however many copies exist.
        const std::uint64_t hash = xxHash64(image->imageData, 0);
        for (const KMRAttachedPicturePtr &picture : tags.attachedPictures()) {
            if (xxHash64(picture->imageData(), 0) == hash) {
                tags.removeAttachedPicture(*picture);
            }
        }
    }
    for (const auto &[key, change] : artwork.changes()) {
        // Keys absent from the initial values are the added images.
        if (artwork.initialValues().contains(key)) {
            continue;
        }
        const std::optional<LXImage> image = artwork.value<LXImage>(key);
        if (!image) {
            oslog::Logger::defaultLog().error("Missing LXImage for added artwork");
            continue;
        }
        tags.attachPicture(std::make_shared<const KMRAttachedPicture>(image->imageData));
    }
}

} // namespace

void LXCollection::metadataChangesCommitted(const TransactionResult &result, std::string trackIDs,
                                            std::shared_ptr<LXTagMetadata> metadata,
                                            std::shared_ptr<LXArtworkMetadata> artwork,
                                            MetadataErrorHandler errorHandler) {
    // A failed database write reaches the handler once and no file is touched.
    if (result.isFailure()) {
        oslog::Logger::defaultLog().error("Error updating collection with metadata changes: %{public}@",
                                          result.error());
        errorHandler(result.error());
        return;
    }
    // The lookup is queued as a new work item on the database queue; its completion owns the
    // records and the handler until the files are written, and an exception from trackURLs arrives
    // there as a failed Result.
    databaseQueue_->async(
        nullptr, dispatch::DispatchQoS::default_,
        [trackIDs = std::move(trackIDs)](Database &db) { return trackURLs(trackIDs, db); },
        [metadata = std::move(metadata), artwork = std::move(artwork),
         errorHandler = std::move(errorHandler)](const foundation::Result<TrackURLs> &urls) {
            writeMetadataChangesToFiles(urls, metadata, artwork, errorHandler);
        });
}

LXCollection::TrackURLs LXCollection::trackURLs(const std::string &trackIDs, Database &db) {
    const std::shared_ptr<vantordb::Statement> select =
        db.prepare("SELECT id, url_bookmark, url FROM track WHERE id IN (" + trackIDs + ");");
    const std::shared_ptr<vantordb::Statement> renew =
        db.prepare("UPDATE track SET (url, url_bookmark) = (?1, ?2) WHERE id = ?3;");
    TrackURLs result;
    select->results([&](const vantordb::Row &row) {
        // Only NSErrorException is a per-track error; a database error from storing a renewed
        // bookmark escapes and fails the whole lookup.
        try {
            result.urls.push_back(resolveTrackURL(row, *renew));
        } catch (const foundation::NSErrorException &) {
            oslog::Logger::defaultLog().error("Error loading track urls: %{public}@", std::current_exception());
            result.errors.push_back(std::current_exception());
        }
    });
    return result;
}

void LXCollection::writeMetadataChangesToFiles(const foundation::Result<TrackURLs> &result,
                                               std::shared_ptr<const LXTagMetadata> metadata,
                                               std::shared_ptr<const LXArtworkMetadata> artwork,
                                               MetadataErrorHandler errorHandler) {
    // A failed lookup is handed over once and nothing is written.
    if (result.isFailure()) {
        oslog::Logger::defaultLog().error("Error loading track urls: %{public}@", result.error());
        errorHandler(result.error());
        return;
    }
    // Missing files are reported before any writing starts, still on the database queue.
    for (const std::exception_ptr &error : result.get().errors) {
        errorHandler(error);
    }
    // When no file was found, no work is dispatched at all.
    if (result.get().urls.empty()) {
        return;
    }
    // The URLs are copied into the block because result belongs to the caller and is gone once
    // this returns.
    dispatch::DispatchQueue::global(dispatch::DispatchQoS::userInitiated)
        ->async([urls = result.get().urls, metadata = std::move(metadata), artwork = std::move(artwork),
                 errorHandler = std::move(errorHandler)] {
            // concurrentPerform returns only after every index has run, so the references into the
            // block's captures stay valid; the handler may be called from several threads at once.
            dispatch::DispatchQueue::concurrentPerform(urls.size(), [&](std::size_t index) {
                writeMetadataChangesToFile(index, urls, *metadata, *artwork, errorHandler);
            });
        });
}

void LXCollection::writeMetadataChangesToFile(std::size_t index, const std::vector<foundation::URL> &urls,
                                              const LXTagMetadata &metadata, const LXArtworkMetadata &artwork,
                                              const MetadataErrorHandler &errorHandler) noexcept {
    try {
        writeMetadataChanges(metadata, artwork, urls[index]);
    } catch (...) {
        oslog::Logger::defaultLog().error("Error saving metadata: %{public}@", std::current_exception());
        errorHandler(std::current_exception());
    }
}

void LXCollection::writeMetadataChanges(const LXTagMetadata &metadata, const LXArtworkMetadata &artwork,
                                        const foundation::URL &url) {
    const std::shared_ptr<KMRAudioFile> audioFile = openAudioFile(url);
    writeMetadataChanges(metadata, artwork, *audioFile);
}

void LXCollection::writeMetadataChanges(const LXTagMetadata &metadata, const LXArtworkMetadata &artwork,
                                        KMRAudioFile &file) {
    // Tags and pictures are changed on the same metadata object, then written with a single
    // writeMetadata call.
    setTags(metadata, *file.metadata());
    updatePictures(artwork, *file.metadata());
    foundation::NSErrorPtr error;
    if (!file.writeMetadata(&error)) {
        throw foundation::NSErrorException(std::move(error));
    }
}

void LXCollection::reloadMetadataCompleted(const foundation::Result<TrackURLs> &result,
                                           const std::shared_ptr<LXCollection> &collection,
                                           MetadataErrorHandler errorHandler) {
    // Unlike the save path, errors of a reload reach the handler on the main queue, each in its
    // own work item.
    const std::shared_ptr<dispatch::DispatchQueue> main = dispatch::DispatchQueue::main();
    if (result.isFailure()) {
        oslog::Logger::defaultLog().error("Error loading track urls: %{public}@", result.error());
        main->async([errorHandler, error = result.error()] { errorHandler(error); });
        return;
    }
    for (const std::exception_ptr &error : result.get().errors) {
        main->async([errorHandler, error] { errorHandler(error); });
    }
    if (!result.get().urls.empty()) {
        dispatch::DispatchQueue::global(dispatch::DispatchQoS::userInitiated)
            ->async([collection, urls = result.get().urls] { reimportTracks(collection, urls); });
    }
}

void LXCollection::setTrackReimporter(TrackReimporter reimporter) {
    // The lock lets installing a reimporter race with reimportTracks on another thread.
    std::lock_guard guard(reimporterMutex());
    trackReimporter() = std::move(reimporter);
}

void LXCollection::reimportTracks(const std::shared_ptr<LXCollection> &collection,
                                  const std::vector<foundation::URL> &urls) {
    // Copied under the lock and called after it is released, so a long reimport never holds the
    // mutex and may itself call setTrackReimporter.
    TrackReimporter reimporter;
    {
        std::lock_guard guard(reimporterMutex());
        reimporter = trackReimporter();
    }
    // Without a reimporter the reload ends here: only a log entry, since no error handler reaches
    // this function.
    if (!reimporter) {
        oslog::Logger::defaultLog().error("Error reimporting tracks: there is no importer");
        return;
    }
    reimporter(collection, urls);
}
