#pragma once

#include <cstdint>
#include <string>

// Where a played track comes from: the playlist entry it plays from, or anywhere else.
class LXTrackContainerType {
public:
    static LXTrackContainerType playlistItem(std::int64_t playlistEntry) noexcept {
        return LXTrackContainerType(true, playlistEntry);
    }
    static LXTrackContainerType none() noexcept { return LXTrackContainerType(false, 0); }

    bool isPlaylistItem() const noexcept { return isPlaylistItem_; }
    // The rowid of the playlist entry; meaningful for a playlist item only.
    std::int64_t playlistEntry() const noexcept { return playlistEntry_; }

    friend bool operator==(const LXTrackContainerType &a, const LXTrackContainerType &b) noexcept {
        return a.isPlaylistItem_ == b.isPlaylistItem_ && (!a.isPlaylistItem_ || a.playlistEntry_ == b.playlistEntry_);
    }

private:
    LXTrackContainerType(bool isPlaylistItem, std::int64_t playlistEntry) noexcept
        : isPlaylistItem_(isPlaylistItem), playlistEntry_(playlistEntry) {}

    bool isPlaylistItem_;
    std::int64_t playlistEntry_;
};

// What the player plays: a track, and the playlist entry it plays from, if any. The same track at two
// places of a playlist gives two different items.
struct LXPlayableItem {
    std::int64_t track = 0;
    LXTrackContainerType containerType = LXTrackContainerType::none();

    // "LXPlayableItem(track: 5, containerType: .playlistItem(playlist: 9))" or "... containerType: .none)"
    std::string debugDescription() const {
        std::string text = "LXPlayableItem(track: " + std::to_string(track) + ", containerType: ";
        text += containerType.isPlaylistItem()
                    ? ".playlistItem(playlist: " + std::to_string(containerType.playlistEntry()) + ")"
                    : std::string(".none");
        return text + ")";
    }

    friend bool operator==(const LXPlayableItem &a, const LXPlayableItem &b) noexcept {
        return a.track == b.track && a.containerType == b.containerType;
    }
};
