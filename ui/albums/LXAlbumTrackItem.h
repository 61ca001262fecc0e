#pragma once

#include "library/LXTrackSummary.h"

#include "engine/player/KMRPlaybackValues.h"

#include "ui/albums/LXCollectionViewItem.h"

#include "platform/appkit/TextField.h"

#include <QPointer>

#include <optional>
#include <string>

// What a track row of the album detail shows, worked out apart from the widgets.
struct LXAlbumTrackItemContent {
    // The number field shows a glyph of the "FontAwesome" font (the speaker of the track now playing)
    // instead of the track number in the system font.
    bool numberIsGlyph = false;
    // The track number, the glyph, or empty.
    std::string number;
    // The title, or empty with the placeholder: the file name of a track without a title, "Unknown Track"
    // without a summary.
    std::string title;
    std::string titlePlaceholder;
    // The duration rounded to whole seconds (halves away from zero) as a clock shows it; empty without a
    // duration or for one that is not finite.
    std::string duration;

    bool operator==(const LXAlbumTrackItemContent &) const = default;
};

// The speaker glyphs of "FontAwesome": one wave while paused, two while playing.
inline constexpr char LXAlbumTrackPausedGlyph[] = "\uF026";
inline constexpr char LXAlbumTrackPlayingGlyph[] = "\uF028";

// The row's content. A track that is not now playing, and the one now playing while the player is stopped
// (a reused row must not keep another track's number or glyph), shows its number. Main thread (the shared
// formatter).
LXAlbumTrackItemContent LXAlbumTrackItemContentFor(const std::optional<LXTrackSummary> &summary, bool isNowPlaying,
                                                   KMRAudioPlayerPlaybackState playbackState);

// One track of the album detail: its number or the now-playing glyph, its title and its duration, in one
// row. Made by the album detail's collection view under the identifier "LXAlbumTrackItem". Main thread only.
class LXAlbumTrackItem : public LXCollectionViewItem {
public:
    static const std::string &identifier();

    LXAlbumTrackItem();

    appkit::TextField *trackTextField() const { return trackTextField_; }
    appkit::TextField *durationTextField() const { return durationTextField_; }

    void viewDidLoad() override;

    virtual void configure(const std::optional<LXTrackSummary> &summary, bool isNowPlaying,
                           KMRAudioPlayerPlaybackState playbackState);
    // The number and duration are dimmed unless the item is drawn as an emphasised selection.
    void updateSelectionAppearance() override;

private:
    QPointer<appkit::TextField> trackTextField_;
    QPointer<appkit::TextField> durationTextField_;
};
