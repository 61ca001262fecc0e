#pragma once

#include "import/LXAudioPropertiesAndMetadata.h"
#include "import/LXThumbnailCache.h"

#include "library/LXUnfairLock.h"

#include "platform/dispatch/DispatchGroup.h"
#include "platform/foundation/URL.h"

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

class LXCollection;

// The one road by which audio files enter the collection: the "Add to Library" panel, files opened with
// the application, drops, the re-reading of tags and the folder watcher all end in importURLs(). It keeps
// the files whose name extension a decoder reads, walks folders, reads the files' properties, tags and
// pictures in parallel and writes them in chunks of at most 128, one transaction each, on the collection's
// queue. While it works the shared activity count is raised and the collection coalesces its change
// notifications over 2.5 s.
//
// One importer per collection, made when the collection opens (install() puts in the factory). It holds
// the collection weakly, since the collection owns it; an import under way keeps the collection alive.
class LXImporter : public std::enable_shared_from_this<LXImporter> {
    struct Token {
        explicit Token() = default;
    };

public:
    static constexpr std::size_t batchSize = 128;
    static constexpr double importCoalesceInterval = 2.5;
    static constexpr double defaultCoalesceInterval = 0.25;

    // Installs the factory that makes each opened collection's importer, and the collection's re-import of
    // tracks, which updates tracks from their files through the importer.
    static void install();

    static std::shared_ptr<LXImporter> create(const std::shared_ptr<LXCollection> &collection);
    LXImporter(Token, const std::shared_ptr<LXCollection> &collection);
    LXImporter(const LXImporter &) = delete;
    LXImporter &operator=(const LXImporter &) = delete;

    // Null once the collection is gone.
    std::shared_ptr<LXCollection> collection() const { return collection_.lock(); }

    // Counts every import's walk and every chunk transaction until it has completed: an import is running
    // while it is not empty.
    const std::shared_ptr<dispatch::DispatchGroup> &dispatchGroup() const noexcept { return dispatchGroup_; }

    // Returns at once; the import runs on the global user-initiated queue. With descendIntoDirectories the
    // URLs are examined (following a symbolic link) and folders walked; without, every URL with a supported
    // extension is read, whatever it names. With updateExisting a file that is already a track updates its
    // row; without, it is skipped. Any thread.
    void importURLs(std::vector<foundation::URL> urls, bool descendIntoDirectories, bool updateExisting);

    // The files and folders that the user hands over (the "Add to Library" panel, files opened with the
    // application, drops): importURLs() with folders walked and known files skipped, each file URL standardized
    // first, so that a file named with "." or ".." segments is the track of its plain path. Any thread.
    void importUserURLs(std::vector<foundation::URL> urls);

    // Reads file `index` of the chunk and stores what it read (or why it could not) under the lock; never
    // throws. A file without pictures of its own takes "cover.jpg", else "cover.png", beside it. The
    // pictures' thumbnails come from the cache, which makes those it lacks.
    static void readFile(std::size_t index, std::span<const foundation::URL> chunk, LXUnfairLock &lock,
                         LXImportChunkResults &results, LXThumbnailCache &thumbnails) noexcept;

private:
    void collectAndImport(const std::vector<foundation::URL> &urls, bool descendIntoDirectories, bool updateExisting);
    // Reads the URLs chunk by chunk and enqueues each chunk's write; returns without waiting for the writes.
    void importBatch(LXCollection &collection, std::span<const foundation::URL> urls, bool updateExisting,
                     LXThumbnailCache &thumbnails);
    void endActivity();

    const std::weak_ptr<LXCollection> collection_;
    const std::shared_ptr<dispatch::DispatchGroup> dispatchGroup_;
};
