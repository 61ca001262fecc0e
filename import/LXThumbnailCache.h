#pragma once

#include "platform/foundation/Data.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

// The thumbnails of the pictures that an importer has lately met, by the XXH64 hash and the length of the
// picture's bytes (the hash is what identifies a picture in the collection's image table): an album's
// cover, which each of its files carries, is decoded once rather than once a file. At most about
// maximumBytes of thumbnails are kept, the oldest dropped first. Any thread; a thumbnail is made outside
// the lock, so two threads that meet a new picture at once may both make it.
class LXThumbnailCache {
public:
    static constexpr std::size_t defaultMaximumBytes = std::size_t{16} << 20;

    explicit LXThumbnailCache(int maxPixelSize, std::size_t maximumBytes = defaultMaximumBytes)
        : maxPixelSize_(maxPixelSize), maximumBytes_(maximumBytes) {}
    LXThumbnailCache(const LXThumbnailCache &) = delete;
    LXThumbnailCache &operator=(const LXThumbnailCache &) = delete;

    // makeThumbnail() of the picture at this cache's size: nothing when the bytes are no image.
    std::optional<foundation::Data> thumbnailFor(const foundation::Data &imageData);

private:
    using Key = std::pair<std::uint64_t, std::size_t>;

    const int maxPixelSize_;
    const std::size_t maximumBytes_;
    std::mutex mutex_;
    std::map<Key, std::optional<foundation::Data>> thumbnails_;
    std::deque<Key> order_;
    std::size_t bytes_ = 0;
};
