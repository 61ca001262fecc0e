#include "import/LXThumbnailCache.h"

#include "library/LXDataHash.h"
#include "library/LXLibraryUtilities.h"

namespace {

// What an entry counts against the bound besides its thumbnail's bytes, so that a run of pictures that
// are no image cannot grow the cache without end either.
constexpr std::size_t entryOverhead = 128;

} // namespace

std::optional<foundation::Data> LXThumbnailCache::thumbnailFor(const foundation::Data &imageData) {
    const Key key(xxHash64(imageData, 0), imageData.size());
    {
        std::lock_guard guard(mutex_);
        if (const auto found = thumbnails_.find(key); found != thumbnails_.end()) {
            return found->second;
        }
    }
    std::optional<foundation::Data> thumbnail = makeThumbnail(imageData, maxPixelSize_);
    const std::size_t size = entryOverhead + (thumbnail ? thumbnail->size() : 0);
    std::lock_guard guard(mutex_);
    if (size <= maximumBytes_ && thumbnails_.emplace(key, thumbnail).second) {
        order_.push_back(key);
        bytes_ += size;
        while (bytes_ > maximumBytes_) {
            const auto oldest = thumbnails_.find(order_.front());
            bytes_ -= entryOverhead + (oldest->second ? oldest->second->size() : 0);
            thumbnails_.erase(oldest);
            order_.pop_front();
        }
    }
    return thumbnail;
}
