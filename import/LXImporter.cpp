/*
 * Takes URLs into the collection in three stages: importURLs() moves the work onto a global queue,
 * collectAndImport() keeps supported files (walking folders when asked) and cuts them into batches
 * of batchSize, and importBatch() reads each chunk in parallel through readFile() and queues its
 * write as one collection transaction. The walk and every transaction are counted in
 * dispatchGroup_, and each importBatch() call raises the activity count until that group next
 * empties. Pictures get thumbnails from a cache that lasts for the whole import, and a file
 * without pictures may take a cover file from its folder.
 */
#include "import/LXImporter.h"

#include "import/LXAttachedPicture.h"
#include "import/LXImportWalk.h"
#include "import/LXImportWrite.h"

#include "library/LXCollection.h"
#include "library/LXOpenAudioFile.h"

#include "playback/activity/LXActivityTracker.h"

#include "engine/files/KMRAudioFile.h"

#include "database/Database.h"

#include "platform/dispatch/DispatchQoS.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/FileHandle.h"
#include "platform/foundation/URLResourceValues.h"
#include "platform/log/Logger.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

using foundation::URL;
using vantordb::Database;

namespace {

// Tried in this order and the first that reads wins, so cover.png is used only when cover.jpg is
// missing or unreadable.
constexpr const char *coverFileNames[] = {"cover.jpg", "cover.png"};

// Larger cover files are not pictures worth reading whole (and could exhaust memory).
constexpr std::uint64_t maximumCoverFileSize = std::uint64_t{64} << 20;

// The bytes of a cover file, when it is a regular file of at most maximumCoverFileSize bytes. A FIFO under a
// cover's name is refused without waiting for a writer, and a device is never read. Only a missing file goes
// without a log line.
std::optional<foundation::Data> contentsOfCoverFile(const URL &url) {
    foundation::NSErrorPtr error;
    const std::shared_ptr<foundation::FileHandle> handle =
        foundation::FileHandle::fileHandleForReadingFromURL(url, &error);
    std::uint64_t length = 0;
    if (handle && handle->seekToEndReturningOffset(&length, &error) && handle->seekToOffset(0, &error)) {
        if (length > maximumCoverFileSize) {
            oslog::Logger::defaultLog().info("Skipping cover file %{public}@ of %llu bytes: larger than %llu bytes",
                                             url.path(), static_cast<unsigned long long>(length),
                                             static_cast<unsigned long long>(maximumCoverFileSize));
            return std::nullopt;
        }
        // No more than the length found: the file may grow while it is read.
        if (std::optional<foundation::Data> contents = handle->readDataUpToLength(length, &error)) {
            return contents;
        }
    }
    // A POSIX ENOENT is the usual case of a folder without a cover file and stays silent; every
    // other error is logged at error level.
    if (error->domain() != foundation::NSPOSIXErrorDomain || error->code() != ENOENT) {
        oslog::Logger::defaultLog().error("Error reading cover file %{public}@: %{public}@", url.path(), error);
    }
    return std::nullopt;
}

// Every picture becomes the application's picture, which carries its thumbnail; a file without pictures
// takes the cover file beside it, whatever its bytes. Nothing leaves the reader's noexcept path: a failure
// (memory) is logged, and the file keeps the pictures it has by then.
void attachPictures(const URL &url, KMRAudioMetadata &metadata, LXThumbnailCache &thumbnails) noexcept {
    try {
        const std::vector<KMRAttachedPicturePtr> pictures = metadata.attachedPictures();
        if (!pictures.empty()) {
            // All replacements are built before the originals are removed, so an exception while
            // making them (caught below) leaves the file's own pictures in place rather than none.
            std::vector<KMRAttachedPicturePtr> attached;
            for (const KMRAttachedPicturePtr &picture : pictures) {
                attached.push_back(std::make_shared<LXAttachedPicture>(picture->imageData(), picture->pictureType(),
                                                                       picture->pictureDescription(),
                                                                       thumbnails.thumbnailFor(picture->imageData())));
            }
            metadata.removeAllAttachedPictures();
            for (KMRAttachedPicturePtr &picture : attached) {
                metadata.attachPicture(std::move(picture));
            }
            return;
        }
        const URL folder = url.deletingLastPathComponent();
        for (const char *name : coverFileNames) {
            // contentsOfCoverFile gives nullopt for a missing, oversized or unreadable file, and
            // the loop then tries the next name; with none found the metadata stays without
            // pictures.
            if (std::optional<foundation::Data> cover = contentsOfCoverFile(folder.appendingPathComponent(name))) {
                std::optional<foundation::Data> thumbnail = thumbnails.thumbnailFor(*cover);
                metadata.attachPicture(std::make_shared<LXAttachedPicture>(
                    std::move(*cover), KMRAttachedPictureTypeOther, std::nullopt, std::move(thumbnail)));
                return;
            }
        }
    } catch (const std::exception &exception) {
        oslog::Logger::defaultLog().error("Error attaching pictures to %{public}@: %{public}s", url.path(),
                                          exception.what());
    } catch (...) {
        oslog::Logger::defaultLog().error("Error attaching pictures to %{public}@", url.path());
    }
}

} // namespace

void LXImporter::install() {
    LXCollection::setImporterFactory(
        [](const std::shared_ptr<LXCollection> &collection) { return LXImporter::create(collection); });
    // Re-reading tracks updates them from their files as they now are.
    LXCollection::setTrackReimporter([](const std::shared_ptr<LXCollection> &collection, const std::vector<URL> &urls) {
        // The importer is looked up each time a reimport runs, so a collection without one only
        // logs; both flags are set, so folders are walked and stored rows are updated.
        if (const std::shared_ptr<LXImporter> &importer = collection->importer()) {
            importer->importURLs(urls, true, true);
        } else {
            oslog::Logger::defaultLog().error("Error reimporting tracks: there is no importer");
        }
    });
}

std::shared_ptr<LXImporter> LXImporter::create(const std::shared_ptr<LXCollection> &collection) {
    return std::make_shared<LXImporter>(Token(), collection);
}

LXImporter::LXImporter(Token, const std::shared_ptr<LXCollection> &collection)
    : collection_(collection), dispatchGroup_(dispatch::DispatchGroup::create()) {}

void LXImporter::importURLs(std::vector<URL> urls, bool descendIntoDirectories, bool updateExisting) {
    dispatch::DispatchQueue::global(dispatch::DispatchQoS::userInitiated)
        ->async(dispatchGroup_,
                [importer = shared_from_this(), urls = std::move(urls), descendIntoDirectories, updateExisting] {
                    importer->collectAndImport(urls, descendIntoDirectories, updateExisting);
                });
}

void LXImporter::importUserURLs(std::vector<URL> urls) {
    // The folder watcher and the re-reading of tracks do not come here: they name files as the collection
    // already stores them.
    for (URL &url : urls) {
        if (url.isFileURL())
            url = url.standardizedURL();
    }
    importURLs(std::move(urls), true, false);
}

void LXImporter::collectAndImport(const std::vector<URL> &urls, bool descendIntoDirectories, bool updateExisting) {
    LXActivityTracker::shared().begin();
    // A collection already gone makes the import do nothing, while the activity begin and end
    // still pair up.
    if (const std::shared_ptr<LXCollection> collection = collection_.lock()) {
        // The extension list and the thumbnail cache are made once per import and shared by every
        // batch, so a thumbnail made for one chunk is reused in later ones.
        const std::vector<std::string> extensions = supportedImportPathExtensions();
        LXThumbnailCache thumbnails(LXAttachedPictureThumbnailSize);
        if (descendIntoDirectories) {
            std::vector<URL> batch;
            const auto add = [&](const URL &url) {
                batch.push_back(url);
                // A full batch is imported at once, so a large folder is written while the walk
                // goes on; 300 files give batches of 128, 128 and, after the loop, 44.
                if (batch.size() == batchSize) {
                    importBatch(*collection, batch, updateExisting, thumbnails);
                    batch.clear();
                }
            };
            for (const URL &url : urls) {
                foundation::NSErrorPtr error;
                const std::optional<foundation::URLResourceValues> values = foundation::resourceValues(url, &error);
                if (!values) {
                    oslog::Logger::defaultLog().info("Error retrieving properties for %{public}@: %{public}@",
                                                     url.path(), error);
                } else if (values->isRegularFile && hasSupportedPathExtension(url, extensions)) {
                    add(url);
                } else if (values->isDirectory) {
                    walkDirectoryForImport(url, extensions,
                                           [&](const URL &file, const foundation::URLResourceValues &) { add(file); });
                }
            }
            importBatch(*collection, batch, updateExisting, thumbnails);
        } else {
            // Without walking, no file type is checked, only the extension; the list is cut into
            // batchSize spans, so 130 URLs give spans of 128 and 2.
            std::vector<URL> supported;
            std::ranges::copy_if(urls, std::back_inserter(supported),
                                 [&](const URL &url) { return hasSupportedPathExtension(url, extensions); });
            const std::span<const URL> all(supported);
            for (std::size_t start = 0; start < all.size(); start += batchSize) {
                importBatch(*collection, all.subspan(start, std::min(batchSize, all.size() - start)), updateExisting,
                            thumbnails);
            }
        }
    }
    LXActivityTracker::shared().end();
}

void LXImporter::importBatch(LXCollection &collection, std::span<const URL> urls, bool updateExisting,
                             LXThumbnailCache &thumbnails) {
    if (urls.empty()) {
        return;
    }
    LXActivityTracker::shared().begin();
    // Set before any chunk write is queued so the stream of commits is announced in coalesced
    // notifications; endActivity restores the default once the group empties.
    collection.setChangeNotificationCoalesceInterval(importCoalesceInterval);
    for (std::size_t start = 0; start < urls.size(); start += batchSize) {
        const std::span<const URL> chunk = urls.subspan(start, std::min(batchSize, urls.size() - start));
        // Held in a shared_ptr because the transaction runs after this iteration ends; the lambda
        // takes it as const once reading is over.
        auto results = std::make_shared<LXImportChunkResults>();
        LXUnfairLock lock;
        // concurrentPerform returns only when every file of the chunk has been read, so the
        // results are complete before the transaction captures them.
        dispatch::DispatchQueue::concurrentPerform(
            chunk.size(), [&](std::size_t index) { readFile(index, chunk, lock, *results, thumbnails); });
        collection.performAsynchronousTransaction(
            dispatchGroup_,
            [results = std::shared_ptr<const LXImportChunkResults>(std::move(results)), updateExisting](Database &db) {
                insertTracks(db, *results, updateExisting);
                // What concerns one file is handled inside insertTracks, so the chunk commits; an
                // exception from the database layer rolls the chunk back instead.
                return Database::TransactionCompletion::commit;
            });
    }
    // The group is shared by every import, so this fires only when all queued work, including
    // other imports' chunks, is done; each call adds one notify and so one end() to match its
    // begin().
    dispatchGroup_->notify(dispatch::DispatchQueue::global(dispatch::DispatchQoS::utility),
                           [importer = shared_from_this()] { importer->endActivity(); });
}

void LXImporter::endActivity() {
    LXActivityTracker::shared().end();
    if (const std::shared_ptr<LXCollection> collection = collection_.lock()) {
        collection->setChangeNotificationCoalesceInterval(defaultCoalesceInterval);
    }
}

void LXImporter::readFile(std::size_t index, std::span<const URL> chunk, LXUnfairLock &lock,
                          LXImportChunkResults &results, LXThumbnailCache &thumbnails) noexcept {
    const URL &url = chunk[index];
    LXAudioPropertiesAndMetadata file;
    try {
        const std::shared_ptr<KMRAudioFile> audioFile = openAudioFile(url);
        file.properties = audioFile->properties();
        file.metadata = audioFile->metadata();
    } catch (...) {
        file.error = std::current_exception();
    }
    // When opening or reading fails, the file still gets empty properties and metadata, so
    // attachPictures and the write have objects to use, while file.error records why.
    if (!file.properties || !file.metadata) {
        file.properties = std::make_shared<const KMRAudioProperties>();
        file.metadata = std::make_shared<KMRAudioMetadata>();
    }
    attachPictures(url, *file.metadata, thumbnails);
    // Only the map insert is locked; reading and thumbnailing run unlocked in parallel. A URL
    // named twice in a chunk keeps the last read, since insert_or_assign replaces.
    std::lock_guard guard(lock);
    results.insert_or_assign(url, std::move(file));
}
