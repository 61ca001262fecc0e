#pragma once

#include "platform/foundation/Data.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// The thumbnails of the pictures met during one import, by the XXH64 hash and the length of the picture's
// bytes (the hash is what identifies a picture in the collection's image table): an album's cover, which
// each of its files carries, is decoded once rather than once a file. The files of a chunk are read in
// parallel, so the first files of an album meet its cover at once: one of them makes the thumbnail and the
// others wait for it. At most about maximumBytes of thumbnails are kept, the oldest dropped first. Any
// thread.
class LXThumbnailCache {
public:
    static constexpr std::size_t defaultMaximumBytes = std::size_t{32} << 20;

    explicit LXThumbnailCache(int maxPixelSize, std::size_t maximumBytes = defaultMaximumBytes)
        : maxPixelSize_(maxPixelSize), maximumBytes_(maximumBytes) {}
    LXThumbnailCache(const LXThumbnailCache &) = delete;
    LXThumbnailCache &operator=(const LXThumbnailCache &) = delete;

    // makeThumbnail() of the picture at this cache's size: nothing when the bytes are no image.
    std::optional<foundation::Data> thumbnailFor(const foundation::Data &imageData);

private:
    using Key = std::pair<std::uint64_t, std::size_t>;
    struct Entry {
        std::once_flag made;
        std::optional<foundation::Data> thumbnail;
    };

    // Counts the made entry against the bound and drops the oldest entries beyond it.
    void account(const Key &key, const Entry &entry);

    const int maxPixelSize_;
    const std::size_t maximumBytes_;
    std::mutex mutex_;
    std::map<Key, std::shared_ptr<Entry>> entries_;
    // The keys of the made entries, oldest first, with what each counts.
    std::deque<std::pair<Key, std::size_t>> order_;
    std::size_t bytes_ = 0;
};
