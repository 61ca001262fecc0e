/*
 * Turns play requests into play sequences and answers the player's track-provider questions from
 * them. A request builds a sequence under mutex_ from its origin, its start and the settings, then
 * hands the initial item to the player after the lock is released. The player's threads then ask
 * for the items before and after the current one, and for decoders and ReplayGain gains. Player
 * and library notifications either mark the sequence for a rebuild from the item asked about or
 * heard, or drop it back to idle. Failures to build are logged through per-request lines; failures
 * to start playing go to a process-wide error presentation that has its own mutex.
 */
#include "playback/LXPlayerController.h"

#include "playback/LXItemDecoders.h"
#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayerNotifications.h"

#include "library/LXChangeInfo.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXTrack.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/log/Logger.h"

#include <stdexcept>
#include <utility>

namespace {

using Kind = LXPlaySequenceOrigin::Kind;
using RowChangeType = vantordb::Database::RowChangeType;

const oslog::Logger &log() {
    return oslog::Logger::defaultLog();
}

// This mutex and the presentation below are allocated once and never destroyed, so
// setErrorPresentation and presentError still find them while static objects are torn down at
// exit.
std::mutex &presentationMutex() {
    static std::mutex *const mutex = new std::mutex;
    return *mutex;
}

LXPlayerController::ErrorPresentation &errorPresentation() {
    static auto *const presentation = new LXPlayerController::ErrorPresentation;
    return *presentation;
}

// Copies the presentation under the lock and calls it after the lock is released, so a
// presentation that calls setErrorPresentation, or runs long, does not block other callers or
// deadlock. With none set, the error goes to the log.
void presentError(const std::exception_ptr &error) {
    LXPlayerController::ErrorPresentation presentation;
    {
        std::lock_guard guard(presentationMutex());
        presentation = errorPresentation();
    }
    if (presentation) {
        presentation(error);
    } else {
        log().error("Unable to play: %{public}@", error);
    }
}

// Looks changes up by table name, then by change kind, then by row id; a missing table or kind
// answers false. For example, after a delete of track 7, contains(changes, "track", delete_, 7) is
// true, and the same query with update is false.
bool contains(const LXChangeInfo &changes, std::string_view table, RowChangeType kind, std::int64_t row) {
    const auto tableChanges = changes.find(table);
    if (tableChanges == changes.end()) {
        return false;
    }
    const auto rows = tableChanges->second.find(kind);
    return rows != tableChanges->second.end() && rows->second.contains(row);
}

// True when the table has any rows of that kind, whatever their ids.
bool hasChanges(const LXChangeInfo &changes, std::string_view table, RowChangeType kind) {
    const auto tableChanges = changes.find(table);
    return tableChanges != changes.end() && tableChanges->second.contains(kind);
}

// A request's failure line: the message with its id, then the error's description.
std::function<void(const std::exception_ptr &)> failureLine(const char *format, std::int64_t id) {
    return [format, id](const std::exception_ptr &error) { log().error(format, id, error); };
}
std::function<void(const std::exception_ptr &)> failureLine(const char *format) {
    return [format](const std::exception_ptr &error) { log().error(format, error); };
}
// The ids are turned into their description when the line is made, so the caller may move the
// vector away afterwards, as playAlbums and playArtists do.
std::function<void(const std::exception_ptr &)> failureLine(const char *format, const std::vector<std::int64_t> &ids) {
    return [format, ids = LXRowIDListDescription(ids)](const std::exception_ptr &error) {
        log().error(format, ids, error);
    };
}

} // namespace

void LXPlayerController::installFactory() {
    LXLibrary::setPlayerControllerFactory(&LXPlayerController::create);
}

// Takes the same mutex that presentError copies under; an empty function brings back the log line.
void LXPlayerController::setErrorPresentation(ErrorPresentation presentation) {
    std::lock_guard guard(presentationMutex());
    errorPresentation() = std::move(presentation);
}

// make_shared comes first because the player is given the controller itself as its track provider.
// Observing the player and attaching the library then work on the finished object.
std::shared_ptr<LXPlayerController> LXPlayerController::create(const std::shared_ptr<LXLibrary> &library) {
    std::shared_ptr<LXPlayer> player = LXPlayer::create();
    if (!player) {
        throw std::runtime_error("Unable to create the player");
    }
    // Token is private, so only code in this class, such as create, can reach the public
    // constructor through make_shared.
    auto controller = std::make_shared<LXPlayerController>(Token(), std::move(player));
    controller->player_->setTrackProvider(controller);
    controller->observePlayer();
    controller->setLibrary(library);
    return controller;
}

LXPlayerController::LXPlayerController(Token, std::shared_ptr<LXPlayer> player) : player_(std::move(player)) {}

LXPlayerController::~LXPlayerController() {
    // The observers call into this controller: gone before it.
    playerObservations_.clear();
    libraryObservations_.clear();
}

void LXPlayerController::observePlayer() {
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    // Only notifications posted with this player as their object reach the handlers. The lambdas
    // capture a raw this, which the destructor keeps valid by clearing the tokens first.
    const void *const object = static_cast<const LXPlayer *>(player_.get());
    playerObservations_.push_back(center.addObserver(
        LXPlayerPlaybackStateChanged(), object,
        [this](const foundation::Notification &notification) { playbackStateChanged(notification); }));
    playerObservations_.push_back(
        center.addObserver(LXPlayerPlaybackComplete(), object, [this](const foundation::Notification &notification) {
            playbackDidComplete(notification);
        }));
}

// Locks because setLibrary writes library_ under mutex_; the answer is null once the library is
// gone.
std::shared_ptr<LXLibrary> LXPlayerController::library() const {
    std::lock_guard guard(mutex_);
    return library_.lock();
}

// Reads library_ without taking mutex_ because play and rebuildLocked call it with the mutex
// already held, and std::mutex is not recursive. Throws logic_error when the library was never set
// or has been destroyed.
std::shared_ptr<LXLibrary> LXPlayerController::requireLibrary() const {
    std::shared_ptr<LXLibrary> library = library_.lock();
    if (!library) {
        throw std::logic_error("The player controller has no library");
    }
    return library;
}

void LXPlayerController::setLibrary(const std::shared_ptr<LXLibrary> &library) {
    // The previous library's observers go first, so its notifications stop reaching this
    // controller; a null library leaves no library observers.
    libraryObservations_.clear();
    {
        std::lock_guard guard(mutex_);
        library_ = library;
    }
    if (!library) {
        return;
    }
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    const void *const object = library.get();
    // Each registration binds a member-function pointer, so each notification name below, posted
    // by this library, reaches exactly one handler.
    const auto observe = [&](const std::string &name,
                             void (LXPlayerController::*handler)(const foundation::Notification &)) {
        libraryObservations_.push_back(
            center.addObserver(name, object, [this, handler](const foundation::Notification &notification) {
                (this->*handler)(notification);
            }));
    };
    observe(LXLibraryChanged(), &LXPlayerController::libraryDidChange);
    observe(LXLibraryFilterChanged(), &LXPlayerController::libraryFilterDidChange);
    observe(LXLibraryTrackSortOrderChanged(), &LXPlayerController::libraryTrackSortOrderDidChange);
    observe(LXLibraryAlbumSortOrderChanged(), &LXPlayerController::libraryAlbumSortOrderDidChange);
    observe(LXLibraryArtistSortOrderChanged(), &LXPlayerController::libraryArtistSortOrderDidChange);
    observe(LXLibrarySmartPlaylistSortOrderChanged(), &LXPlayerController::librarySmartPlaylistTrackSortOrderDidChange);
}

// play and rebuilds read settings_ under mutex_ from other threads, so every accessor takes the
// lock. A change takes effect at the next build or rebuild, because settings_ is passed to
// LXMakePlaySequence.
bool LXPlayerController::isShuffling() const {
    std::lock_guard guard(mutex_);
    return settings_.isShuffling;
}
void LXPlayerController::setShuffling(bool isShuffling) {
    std::lock_guard guard(mutex_);
    settings_.isShuffling = isShuffling;
}
LXPlayerShuffleMode LXPlayerController::shuffleMode() const {
    std::lock_guard guard(mutex_);
    return settings_.shuffleMode;
}
void LXPlayerController::setShuffleMode(LXPlayerShuffleMode shuffleMode) {
    std::lock_guard guard(mutex_);
    settings_.shuffleMode = shuffleMode;
}
LXPlayerRepeatMode LXPlayerController::repeatMode() const {
    std::lock_guard guard(mutex_);
    return settings_.repeatMode;
}
void LXPlayerController::setRepeatMode(LXPlayerRepeatMode repeatMode) {
    std::lock_guard guard(mutex_);
    settings_.repeatMode = repeatMode;
}

std::optional<LXPlaySequenceOrigin> LXPlayerController::playSequenceOrigin() const {
    std::lock_guard guard(mutex_);
    return playSequenceOrigin_;
}
bool LXPlayerController::hasPlaySequence() const {
    std::lock_guard guard(mutex_);
    return playSequence_ != nullptr;
}
bool LXPlayerController::playSequenceNeedsUpdating() const {
    std::lock_guard guard(mutex_);
    return playSequenceNeedsUpdating_;
}
// Lets a caller that changed a setting mark the sequence; updatePlaySequence and nextItemAfter
// then rebuild it from the current item.
void LXPlayerController::setPlaySequenceNeedsUpdating(bool needsUpdating) {
    std::lock_guard guard(mutex_);
    playSequenceNeedsUpdating_ = needsUpdating;
}

// Play requests.

void LXPlayerController::play(LXPlaySequenceOrigin origin, const LXPlaySequenceStart &start,
                              const std::function<void(const std::exception_ptr &error)> &logFailure) {
    // The initial item is copied out so player_->play runs without mutex_, since the
    // track-provider methods the player calls take that lock.
    std::optional<LXPlayableItem> initialItem;
    {
        std::lock_guard guard(mutex_);
        std::unique_ptr<LXPlaySequence> sequence;
        // A failed build logs and returns before any member changes, so the sequence already
        // playing and its origin stay.
        try {
            sequence = LXMakePlaySequence(*requireLibrary(), origin, start, settings_);
        } catch (...) {
            logFailure(std::current_exception());
            return;
        }
        playSequence_ = std::move(sequence);
        playSequenceNeedsUpdating_ = false;
        // A new sequence starts unmarked, with no pending rebuild from a heard item and no known
        // last item, so no earlier state can rebuild it or drop it.
        rebuiltFromItemHeard_.reset();
        playSequenceOrigin_ = std::move(origin);
        lastItem_.reset();
        initialItem = playSequence_->initialItem();
    }
    // An origin with no items keeps the new sequence and origin installed but starts nothing.
    if (!initialItem) {
        return;
    }
    try {
        player_->play(*initialItem);
    } catch (...) {
        presentError(std::current_exception());
    }
}

void LXPlayerController::playTrack(std::int64_t track) {
    play(LXPlaySequenceOrigin::track(track), {}, failureLine("Error playing track %d: %{public}@", track));
}

void LXPlayerController::playAlbum(std::int64_t album, std::optional<std::int64_t> startingTrack) {
    play(LXPlaySequenceOrigin::album(album), {.track = startingTrack},
         failureLine("Error playing single album %d: %{public}@", album));
}

void LXPlayerController::playAlbums(std::vector<std::int64_t> albums, std::optional<std::int64_t> startingTrack) {
    // The failure line is made before albums is moved into the origin, because the line reads the
    // ids; in the reverse order it would describe a moved-from vector.
    auto logFailure = failureLine("Error playing multiple albums %{public}@: %{public}@", albums);
    play(LXPlaySequenceOrigin::albums(std::move(albums)), {.track = startingTrack}, logFailure);
}

void LXPlayerController::playArtist(std::int64_t artist, std::optional<std::int64_t> startingTrack) {
    play(LXPlaySequenceOrigin::artist(artist), {.track = startingTrack},
         failureLine("Error playing artist %d: %{public}@", artist));
}

void LXPlayerController::playArtists(std::vector<std::int64_t> artists, std::optional<std::int64_t> startingTrack) {
    auto logFailure = failureLine("Error playing multiple artists %{public}@: %{public}@", artists);
    play(LXPlaySequenceOrigin::artists(std::move(artists)), {.track = startingTrack}, logFailure);
}

// Playlists start from an entry id. The sorted album and artist requests below start from a group,
// not a track.
void LXPlayerController::playPlaylist(std::int64_t playlist, std::optional<std::int64_t> startingEntry) {
    play(LXPlaySequenceOrigin::playlist(playlist), {.playlistEntry = startingEntry},
         failureLine("Error playing playlist %d: %{public}@", playlist));
}

void LXPlayerController::playSmartPlaylist(std::int64_t smartPlaylist, std::optional<std::int64_t> startingTrack) {
    play(LXPlaySequenceOrigin::smartPlaylist(smartPlaylist), {.track = startingTrack},
         failureLine("Error playing smart playlist %d: %{public}@", smartPlaylist));
}

void LXPlayerController::playSortedTracks(std::optional<std::int64_t> startingTrack) {
    play(LXPlaySequenceOrigin::sortedTracks(), {.track = startingTrack},
         failureLine("Error playing tracks: %{public}@"));
}

void LXPlayerController::playSortedAlbums(std::optional<std::int64_t> startingAlbum) {
    play(LXPlaySequenceOrigin::sortedAlbums(), {.group = startingAlbum},
         failureLine("Error playing sorted albums: %{public}@"));
}

void LXPlayerController::playSortedArtists(std::optional<std::int64_t> startingArtist) {
    play(LXPlaySequenceOrigin::sortedArtists(), {.group = startingArtist},
         failureLine("Error playing artists: %{public}@"));
}

// Rebuilding.

std::optional<LXPlaySequenceStart> LXPlayerController::rebuildStartLocked(LXLibrary &library,
                                                                          const LXPlaySequenceOrigin &origin,
                                                                          const LXPlayableItem &nowPlaying) const {
    // A single-track origin needs no position. For a playlist, an item that came from entry 12
    // restarts at entry 12, and an item not from a playlist entry restarts with no entry.
    switch (origin.kind) {
    case Kind::track: return LXPlaySequenceStart{};
    case Kind::playlist:
        return LXPlaySequenceStart{.playlistEntry = nowPlaying.containerType.isPlaylistItem()
                                                        ? std::optional(nowPlaying.containerType.playlistEntry())
                                                        : std::nullopt};
    case Kind::sortedAlbums:
    case Kind::sortedArtists: {
        // The sorted lists hold albums and apparent artists: the walk starts in the one the track is
        // listed under. A track gone from the library has none, and the sources take no track without one.
        const bool albums = origin.kind == Kind::sortedAlbums;
        // Looked up synchronously on the database queue while the caller holds mutex_.
        const std::optional<std::int64_t> group = library.databaseQueue()->sync([&](vantordb::Database &db) {
            return albums ? albumIDForTrack(nowPlaying.track, db) : apparentArtistIDForTrack(nowPlaying.track, db);
        });
        if (!group) {
            return std::nullopt;
        }
        return LXPlaySequenceStart{.track = nowPlaying.track, .group = group};
    }
    // Every other origin restarts at the track now playing.
    default: return LXPlaySequenceStart{.track = nowPlaying.track};
    }
}

void LXPlayerController::updatePlaySequence() {
    // The player is asked before mutex_ is taken, keeping the lock off every call into the player.
    // When nothing is playing, any mark stays in place.
    const std::optional<LXPlayableItem> nowPlaying = player_->nowPlaying();
    if (!nowPlaying) {
        return;
    }
    std::lock_guard guard(mutex_);
    // Only a marked sequence is rebuilt. The heard item is recorded after the rebuild, which
    // itself clears rebuiltFromItemHeard_, so nextItemAfter knows the walk now stands at what is
    // heard, not at what is decoded.
    if (playSequenceNeedsUpdating_ && rebuildLocked(*nowPlaying)) {
        rebuiltFromItemHeard_ = *nowPlaying;
    }
}

bool LXPlayerController::rebuildLocked(const LXPlayableItem &current) {
    // An idle controller has no origin to rebuild from.
    if (!playSequenceOrigin_) {
        return false;
    }
    std::unique_ptr<LXPlaySequence> sequence;
    try {
        const std::shared_ptr<LXLibrary> library = requireLibrary();
        const std::optional<LXPlaySequenceStart> start = rebuildStartLocked(*library, *playSequenceOrigin_, current);
        // An item that cannot be placed, such as a track gone from the sorted album or artist
        // lists, keeps the old sequence and its mark, so a later call tries again.
        if (!start) {
            return false;
        }
        sequence = LXMakePlaySequence(*library, *playSequenceOrigin_, *start, settings_);
    } catch (...) {
        log().error("Error updating play sequence: %{public}@", std::current_exception());
        return false;
    }
    // Reached only after a successful build. The same fields are cleared as in play, because the
    // new walk starts at current.
    playSequence_ = std::move(sequence);
    playSequenceNeedsUpdating_ = false;
    rebuiltFromItemHeard_.reset();
    lastItem_.reset();
    return true;
}

// Questions about the sequence.

std::optional<LXPlayableItem> LXPlayerController::itemBefore(const LXPlayableItem &item) {
    std::lock_guard guard(mutex_);
    return playSequence_ ? playSequence_->itemBefore(item) : std::nullopt;
}

std::optional<LXPlayableItem> LXPlayerController::itemAfter(const LXPlayableItem &item) {
    std::lock_guard guard(mutex_);
    return playSequence_ ? playSequence_->itemAfter(item) : std::nullopt;
}

std::optional<LXPlayableItem> LXPlayerController::nextItemAfter(const LXPlayableItem &item) {
    // The rebuild from the item and the step after it are one hold of the lock: a rebuild from the item
    // heard in between (the window's validation, a skip) would leave the walk behind the item asked about.
    std::lock_guard guard(mutex_);
    // Example: updatePlaySequence rebuilt from heard item A while the player, decoding ahead, asks
    // after B. A differs from B, so the record stays, the walk is rebuilt from B and itemAfter(B)
    // answers from there. Asked after A itself, the record is cleared, and the walk already
    // standing at A is used unless the sequence is marked.
    if (rebuiltFromItemHeard_ == item) {
        rebuiltFromItemHeard_.reset();
    }
    if (playSequenceNeedsUpdating_ || rebuiltFromItemHeard_) {
        rebuildLocked(item);
    }
    if (!playSequence_) {
        return std::nullopt;
    }
    std::optional<LXPlayableItem> next = playSequence_->itemAfter(item);
    // Nothing follows this item. It is recorded so that playbackDidComplete drops the sequence
    // once this item has been heard to its end.
    if (!next) {
        lastItem_ = item;
    }
    return next;
}

bool LXPlayerController::hasItemBefore(const LXPlayableItem &item) {
    std::lock_guard guard(mutex_);
    return playSequence_ && playSequence_->hasItemBefore(item);
}

bool LXPlayerController::hasItemAfter(const LXPlayableItem &item) {
    std::lock_guard guard(mutex_);
    return playSequence_ && playSequence_->hasItemAfter(item);
}

// Uses library(), which takes mutex_, because this runs without the lock held. Whether DoP output
// is on comes from the player.
std::shared_ptr<KMRPCMDecoding> LXPlayerController::makeDecoder(const LXPlayableItem &item) {
    const std::shared_ptr<LXLibrary> library = this->library();
    if (!library) {
        throw std::logic_error("The player controller has no library");
    }
    return LXMakeDecoder(*library, item, player_->enableDoP());
}

// ReplayGain.

LXReplayGainSettings LXPlayerController::replayGainSettings() const {
    std::lock_guard guard(mutex_);
    return replayGain_;
}
bool LXPlayerController::enableReplayGain() const {
    return replayGainSettings().enabled;
}
void LXPlayerController::setEnableReplayGain(bool enable) {
    std::lock_guard guard(mutex_);
    replayGain_.enabled = enable;
}
float LXPlayerController::replayGainPreamplification() const {
    return replayGainSettings().preamplification;
}
LXReplayGainPreferredGain LXPlayerController::replayGainPreferredGain() const {
    return replayGainSettings().preferredGain;
}
void LXPlayerController::setReplayGainPreferredGain(LXReplayGainPreferredGain preferredGain) {
    std::lock_guard guard(mutex_);
    replayGain_.preferredGain = preferredGain;
}
LXReplayGainClippingPrevention LXPlayerController::replayGainClippingClippingPrevention() const {
    return replayGainSettings().clippingPrevention;
}
void LXPlayerController::setReplayGainClippingClippingPrevention(LXReplayGainClippingPrevention clippingPrevention) {
    std::lock_guard guard(mutex_);
    replayGain_.clippingPrevention = clippingPrevention;
}

// Returns unity gain, 1.0, when ReplayGain is off. Otherwise the track's stored values are read on
// the database queue and combined with a settings copy taken in one hold of mutex_. requireLibrary
// throws when no library is attached.
float LXPlayerController::replayGainLinearGain(const LXPlayableItem &item) {
    const LXReplayGainSettings settings = replayGainSettings();
    if (!settings.enabled) {
        return 1.0f;
    }
    const LXReplayGainValues values = requireLibrary()->databaseQueue()->sync(
        [&](vantordb::Database &db) { return LXReplayGainValues::read(item.track, db); });
    return LXReplayGainLinearGain(values, settings);
}

// Any failure falls back to unity gain, so the pregain is set on every call, to 1.0 when
// ReplayGain is off or nothing plays.
void LXPlayerController::applyReplayGain() {
    float gain = 1.0f;
    if (enableReplayGain()) {
        if (const std::optional<LXPlayableItem> nowPlaying = player_->nowPlaying()) {
            try {
                gain = replayGainLinearGain(*nowPlaying);
                log().debug("Setting pregain to %.4f for track gain adjustment", gain);
            } catch (...) {
                gain = 1.0f;
            }
        }
    }
    player_->setPreGain(gain);
}

void LXPlayerController::setReplayGainPreamplification(float preamplification) {
    // The enabled flag is read in the same hold that stores the value, so the choice to apply
    // matches the settings as they were just set.
    bool enabled = false;
    {
        std::lock_guard guard(mutex_);
        replayGain_.preamplification = preamplification;
        enabled = replayGain_.enabled;
    }
    const std::optional<LXPlayableItem> nowPlaying = enabled ? player_->nowPlaying() : std::nullopt;
    if (!nowPlaying) {
        return;
    }
    float gain = 1.0f;
    try {
        gain = replayGainLinearGain(*nowPlaying);
    } catch (...) {
        return;
    }
    player_->setPreGain(gain);
}

// Notifications.

void LXPlayerController::dropLocked() {
    playSequence_.reset();
    playSequenceOrigin_.reset();
    playSequenceNeedsUpdating_ = false;
    rebuiltFromItemHeard_.reset();
    lastItem_.reset();
}

// Marks only a sequence built from an origin of that kind; when idle, nothing happens.
void LXPlayerController::markIfOriginLocked(Kind kind) {
    if (playSequenceOrigin_ && playSequenceOrigin_->kind == kind) {
        markLocked();
    }
}

void LXPlayerController::playbackStateChanged(const foundation::Notification &notification) {
    std::optional<std::int64_t> state;
    if (notification.userInfo) {
        if (const auto found = notification.userInfo->find(LXPlaybackStateKey());
            found != notification.userInfo->end()) {
            state = found->second.asInt64();
        }
    }
    // Only states 0, 1 and 3 are accepted. Any other value is logged as a fault and ignored, the
    // same as a missing key.
    if (!state || (*state != 0 && *state != 1 && *state != 3)) {
        log().fault("Missing LXPlaybackStateKey in LXPlayerPlaybackStateChanged notification");
        return;
    }
    // A player stopped to change the device's rate plays the request's item once the engine has followed:
    // the sequence the request installed stays.
    if (*state == 0 && !player_->isWaitingOnAudioEngineReconfiguration()) {
        std::lock_guard guard(mutex_);
        dropLocked();
    }
}

void LXPlayerController::playbackDidComplete(const foundation::Notification &notification) {
    // The item arrives as an object in userInfo; without it, nothing changes.
    std::shared_ptr<const LXPlayableItem> item;
    if (notification.userInfo) {
        if (const auto found = notification.userInfo->find(LXPlayableItemKey());
            found != notification.userInfo->end()) {
            item = found->second.asObject<const LXPlayableItem>();
        }
    }
    if (!item) {
        log().fault("Missing LXPlayableItemKey in LXPlayerPlaybackComplete notification");
        return;
    }
    // The walks move when the next item is taken, so whether the sequence goes on after the item that was
    // heard is known only from what that step found.
    std::lock_guard guard(mutex_);
    // Example: nextItemAfter(C) found nothing and set lastItem_ to C. Completion of B, heard
    // before C, leaves the sequence in place; completion of C drops it.
    if (playSequence_ && lastItem_ == *item) {
        dropLocked();
    }
}

void LXPlayerController::libraryDidChange(const foundation::Notification &notification) {
    const std::optional<LXChangeInfo> changes =
        notification.userInfo ? changeInfoFromUserInfo(*notification.userInfo) : std::nullopt;
    if (!changes) {
        log().fault("Missing userInfo dictionary in LXLibraryChanged notification");
        return;
    }
    // Asked before mutex_ is taken, because the player is never called under it.
    const std::optional<LXPlayableItem> nowPlaying = player_->nowPlaying();
    bool stop = false;
    {
        std::lock_guard guard(mutex_);
        // An added or removed track marks every origin, since the tracks an origin holds may
        // change. Playback stops only when the track now playing is among the deleted rows.
        if (hasChanges(*changes, "track", RowChangeType::insert) ||
            hasChanges(*changes, "track", RowChangeType::delete_)) {
            markLocked();
            stop = nowPlaying && contains(*changes, "track", RowChangeType::delete_, nowPlaying->track);
        }
        // For a playlist origin, any entry change marks the sequence, and deleting the entry now
        // playing also stops playback.
        if (playSequenceOrigin_ && playSequenceOrigin_->kind == Kind::playlist) {
            if (changes->contains("playlist_entry")) {
                markLocked();
            }
            stop = stop || (nowPlaying && nowPlaying->containerType.isPlaylistItem() &&
                            contains(*changes, "playlist_entry", RowChangeType::delete_,
                                     nowPlaying->containerType.playlistEntry()));
        }
        // A smart playlist is marked only when its own row, matched by the origin's id, was
        // updated or deleted.
        if (playSequenceOrigin_ && playSequenceOrigin_->kind == Kind::smartPlaylist &&
            (contains(*changes, "smart_playlist", RowChangeType::update, playSequenceOrigin_->id) ||
             contains(*changes, "smart_playlist", RowChangeType::delete_, playSequenceOrigin_->id))) {
            markLocked();
        }
    }
    if (stop) {
        // The stop runs later on the main queue, outside mutex_ and this handler. The player is
        // held weakly, so a player destroyed in the meantime is not stopped.
        dispatch::DispatchQueue::main()->async([player = std::weak_ptr<LXPlayer>(player_)] {
            if (const std::shared_ptr<LXPlayer> strong = player.lock()) {
                strong->stop();
            }
        });
    }
}

void LXPlayerController::libraryFilterDidChange(const foundation::Notification &) {
    // A filter change marks the sequence whatever its origin.
    std::lock_guard guard(mutex_);
    markLocked();
}

// Each sort-order change marks only a sequence built from the lists that order sorts.
void LXPlayerController::libraryTrackSortOrderDidChange(const foundation::Notification &) {
    std::lock_guard guard(mutex_);
    markIfOriginLocked(Kind::sortedTracks);
}

void LXPlayerController::libraryAlbumSortOrderDidChange(const foundation::Notification &) {
    std::lock_guard guard(mutex_);
    markIfOriginLocked(Kind::sortedAlbums);
}

void LXPlayerController::libraryArtistSortOrderDidChange(const foundation::Notification &) {
    std::lock_guard guard(mutex_);
    markIfOriginLocked(Kind::sortedArtists);
}

void LXPlayerController::librarySmartPlaylistTrackSortOrderDidChange(const foundation::Notification &) {
    std::lock_guard guard(mutex_);
    markIfOriginLocked(Kind::smartPlaylist);
}
