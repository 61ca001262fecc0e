#pragma once

#include "playback/LXPlayerModes.h"
#include "playback/LXPlaySequenceOrigin.h"
#include "playback/LXPlaySequenceSelection.h"
#include "playback/LXReplayGain.h"
#include "playback/LXTrackProviding.h"
#include "playback/sequences/LXPlaySequence.h"

#include "library/LXPlayableItem.h"

#include "platform/foundation/NotificationCenter.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class LXLibrary;
class LXPlayer;

// Turns a user's choice of what to play into a play sequence and its first item, and serves the window's
// player as its track provider. Each window library owns one (installFactory() makes LXLibrary::create
// make it); the controller owns the player and holds the library weakly.
//
// Play requests, the settings and the ReplayGain operations come from the main thread; the player asks
// from its own threads and the player's notifications arrive on its event queue. One mutex guards the
// sequence, its origin, its needs-updating flag and the settings; it is held while a sequence is built and
// across every call into it, never while calling the player.
class LXPlayerController final : public LXTrackProviding, public std::enable_shared_from_this<LXPlayerController> {
    struct Token {
        explicit Token() = default;
    };

public:
    using ErrorPresentation = std::function<void(const std::exception_ptr &error)>;

    // Makes every new window library make its controller.
    static void installFactory();
    // A controller with its player, attached to the library; throws when the engine's player cannot be
    // built.
    static std::shared_ptr<LXPlayerController> create(const std::shared_ptr<LXLibrary> &library);
    // How a failure to start playing is shown to the user; the shell sets it. By default an error line.
    static void setErrorPresentation(ErrorPresentation presentation);

    LXPlayerController(Token, std::shared_ptr<LXPlayer> player);
    ~LXPlayerController() override;
    LXPlayerController(const LXPlayerController &) = delete;
    LXPlayerController &operator=(const LXPlayerController &) = delete;

    const std::shared_ptr<LXPlayer> &player() const noexcept { return player_; }
    std::shared_ptr<LXLibrary> library() const;
    // Observes the library's change, filter and sort-order notifications instead of the previous one's.
    void setLibrary(const std::shared_ptr<LXLibrary> &library);

    // Changing a setting neither rebuilds nor drops the sequence: whoever changes one marks the sequence.
    bool isShuffling() const;
    void setShuffling(bool isShuffling);
    LXPlayerShuffleMode shuffleMode() const;
    void setShuffleMode(LXPlayerShuffleMode shuffleMode);
    LXPlayerRepeatMode repeatMode() const;
    void setRepeatMode(LXPlayerRepeatMode repeatMode);

    // What the current sequence was built from; none while idle.
    std::optional<LXPlaySequenceOrigin> playSequenceOrigin() const;
    bool hasPlaySequence() const;
    bool playSequenceNeedsUpdating() const;
    void setPlaySequenceNeedsUpdating(bool needsUpdating);

    // Play requests: each builds the sequence for its origin from the current settings and plays its
    // initial item. A sequence that cannot be built is logged and changes nothing; an origin without items
    // plays nothing; a failure to play is shown through the error presentation.
    void playTrack(std::int64_t track);
    void playAlbum(std::int64_t album, std::optional<std::int64_t> startingTrack = std::nullopt);
    void playAlbums(std::vector<std::int64_t> albums, std::optional<std::int64_t> startingTrack = std::nullopt);
    void playArtist(std::int64_t artist, std::optional<std::int64_t> startingTrack = std::nullopt);
    void playArtists(std::vector<std::int64_t> artists, std::optional<std::int64_t> startingTrack = std::nullopt);
    void playPlaylist(std::int64_t playlist, std::optional<std::int64_t> startingEntry = std::nullopt);
    void playSmartPlaylist(std::int64_t smartPlaylist, std::optional<std::int64_t> startingTrack = std::nullopt);
    void playSortedTracks(std::optional<std::int64_t> startingTrack = std::nullopt);
    void playSortedAlbums(std::optional<std::int64_t> startingAlbum = std::nullopt);
    void playSortedArtists(std::optional<std::int64_t> startingArtist = std::nullopt);

    // ReplayGain.
    LXReplayGainSettings replayGainSettings() const;
    bool enableReplayGain() const;
    void setEnableReplayGain(bool enable);
    float replayGainPreamplification() const;
    // Stores it and, while ReplayGain is on and an item plays, sets the item's new gain at once.
    void setReplayGainPreamplification(float preamplification);
    LXReplayGainPreferredGain replayGainPreferredGain() const;
    void setReplayGainPreferredGain(LXReplayGainPreferredGain preferredGain);
    LXReplayGainClippingPrevention replayGainClippingClippingPrevention() const;
    void setReplayGainClippingClippingPrevention(LXReplayGainClippingPrevention clippingPrevention);
    // Sets the main mixer's output volume at once to the gain of the item now playing (1.0 when ReplayGain
    // is off, nothing plays or the gain cannot be read).
    void applyReplayGain();

    // LXTrackProviding.
    void updatePlaySequence() override;
    std::optional<LXPlayableItem> itemBefore(const LXPlayableItem &item) override;
    std::optional<LXPlayableItem> itemAfter(const LXPlayableItem &item) override;
    std::optional<LXPlayableItem> nextItemAfter(const LXPlayableItem &item) override;
    bool hasItemBefore(const LXPlayableItem &item) override;
    bool hasItemAfter(const LXPlayableItem &item) override;
    std::shared_ptr<KMRPCMDecoding> makeDecoder(const LXPlayableItem &item) override;
    float replayGainLinearGain(const LXPlayableItem &item) override;

    // Notification handlers.
    void playbackStateChanged(const foundation::Notification &notification);
    void playbackDidComplete(const foundation::Notification &notification);
    void libraryDidChange(const foundation::Notification &notification);
    void libraryFilterDidChange(const foundation::Notification &notification);
    void libraryTrackSortOrderDidChange(const foundation::Notification &notification);
    void libraryAlbumSortOrderDidChange(const foundation::Notification &notification);
    void libraryArtistSortOrderDidChange(const foundation::Notification &notification);
    void librarySmartPlaylistTrackSortOrderDidChange(const foundation::Notification &notification);

private:
    void observePlayer();
    std::shared_ptr<LXLibrary> requireLibrary() const;
    // Builds the sequence of a request and plays its initial item; logs a failure to build with the line
    // made from the error.
    void play(LXPlaySequenceOrigin origin, const LXPlaySequenceStart &start,
              const std::function<void(const std::exception_ptr &error)> &logFailure);
    // Called with the mutex held.
    void dropLocked();
    void markLocked() { playSequenceNeedsUpdating_ = true; }
    void markIfOriginLocked(LXPlaySequenceOrigin::Kind kind);
    // The start of a rebuild from the item now playing; none when it cannot be placed in the origin.
    std::optional<LXPlaySequenceStart> rebuildStartLocked(LXLibrary &library, const LXPlaySequenceOrigin &origin,
                                                          const LXPlayableItem &nowPlaying) const;
    // Replaces the sequence with one rebuilt from the item; answers whether it did. A failure is logged
    // and keeps the sequence and its marks.
    bool rebuildLocked(const LXPlayableItem &current);

    const std::shared_ptr<LXPlayer> player_;
    std::vector<foundation::ObserverToken> playerObservations_;
    std::vector<foundation::ObserverToken> libraryObservations_;

    mutable std::mutex mutex_;
    std::weak_ptr<LXLibrary> library_;
    std::unique_ptr<LXPlaySequence> playSequence_;
    std::optional<LXPlaySequenceOrigin> playSequenceOrigin_;
    bool playSequenceNeedsUpdating_ = false;
    // The item heard that updatePlaySequence() last rebuilt the sequence from, until the player's next-item
    // step has asked about an item. Decoding runs ahead of what is heard: the walk then stands behind the
    // item the step asks about and would move on from its own group, to the group after it, coming to an
    // item queued already or skipping items. The step rebuilds from its own item first.
    std::optional<LXPlayableItem> rebuiltFromItemHeard_;
    // The item that the next-item step found nothing after: when it has been heard, playback is over.
    std::optional<LXPlayableItem> lastItem_;
    LXPlaySequenceSettings settings_;
    LXReplayGainSettings replayGain_;
};
