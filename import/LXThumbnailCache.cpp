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
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard guard(mutex_);
        std::shared_ptr<Entry> &found = entries_[key];
        if (found == nullptr) {
            found = std::make_shared<Entry>();
        }
        entry = found;
    }
    // Outside the lock: other pictures go on meanwhile; a thread meeting this one waits here.
    bool made = false;
    std::call_once(entry->made, [&] {
        entry->thumbnail = makeThumbnail(imageData, maxPixelSize_);
        made = true;
    });
    if (made) {
        account(key, *entry);
    }
    return entry->thumbnail;
}

void LXThumbnailCache::account(const Key &key, const Entry &entry) {
    const std::size_t size = entryOverhead + (entry.thumbnail ? entry.thumbnail->size() : 0);
    std::lock_guard guard(mutex_);
    order_.emplace_back(key, size);
    bytes_ += size;
    while (bytes_ > maximumBytes_) {
        entries_.erase(order_.front().first);
        bytes_ -= order_.front().second;
        order_.pop_front();
    }
}
