#pragma once

#include "ui/albums/LXCollectionViewItem.h"

#include "library/LXTrackSummary.h"

#include "platform/appkit/TextField.h"

#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>

enum class KMRAudioPlayerPlaybackState : std::uint32_t;

// One track of the artist detail: its number (or, for the track playing now, a speaker glyph in the font
// "FontAwesome"), its title and its duration on one row. It reads nothing itself: the detail configures it
// with the track's summary and the player's state. Main thread only.
class LXArtistTrackItem : public LXCollectionViewItem {
public:
    static constexpr const char *itemIdentifier = "LXArtistTrackItem";

    LXArtistTrackItem();

    void viewDidLoad() override;

    // Every field is set afresh, so that a reused item never shows the track it showed before.
    virtual void configure(const std::optional<LXTrackSummary> &summary, bool isNowPlaying,
                           KMRAudioPlayerPlaybackState state);
    // Number and duration in the selected text colour while selected in a focused view, else secondary.
    void updateSelectionAppearance() override;

    appkit::TextField *trackTextField() const { return trackTextField_; }
    appkit::TextField *durationTextField() const { return durationTextField_; }

private:
    QPointer<appkit::TextField> trackTextField_;
    QPointer<appkit::TextField> durationTextField_;
};
