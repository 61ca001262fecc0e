#pragma once

#include "platform/appkit/TableView.h"
#include "platform/appkit/TableViewDelegate.h"

#include <string>
#include <vector>

namespace appkit {
class MenuItem;
class TableColumn;
} // namespace appkit

// The identifiers of the track tables' columns. Each names one kind of track information; the owners give
// them to their columns, and the row statements and the cell configuration key on them.
inline constexpr const char *LXIsPlayingTrackTableColumn = "is_playing";
inline constexpr const char *LXTitleTrackTableColumn = "title";
inline constexpr const char *LXArtistNameTrackTableColumn = "artist_name";
inline constexpr const char *LXAlbumTitleTrackTableColumn = "album_title";
inline constexpr const char *LXAlbumArtistNameTrackTableColumn = "album_artist_name";
inline constexpr const char *LXTrackNumberTrackTableColumn = "track_number";
inline constexpr const char *LXTrackTotalTrackTableColumn = "track_total";
inline constexpr const char *LXTrackTrackTableColumn = "track";
inline constexpr const char *LXDiscNumberTrackTableColumn = "disc_number";
inline constexpr const char *LXDiscTotalTrackTableColumn = "disc_total";
inline constexpr const char *LXDiscTrackTableColumn = "disc";
inline constexpr const char *LXDurationTrackTableColumn = "duration";
inline constexpr const char *LXFormatNameTrackTableColumn = "format_name";
inline constexpr const char *LXDateAddedTrackTableColumn = "date_added";
inline constexpr const char *LXFirstPlayedTrackTableColumn = "first_played";
inline constexpr const char *LXLastPlayedTrackTableColumn = "last_played";
inline constexpr const char *LXPlayCountTrackTableColumn = "play_count";
inline constexpr const char *LXLastSkippedTrackTableColumn = "last_skipped";
inline constexpr const char *LXSkipCountTrackTableColumn = "skip_count";
inline constexpr const char *LXGenreNameTrackTableColumn = "genre_name";
inline constexpr const char *LXComposerNameTrackTableColumn = "composer_name";
inline constexpr const char *LXChannelCountTrackTableColumn = "channel_count";
inline constexpr const char *LXBitDepthTrackTableColumn = "bit_depth";
inline constexpr const char *LXSampleRateTrackTableColumn = "sample_rate";
inline constexpr const char *LXBitrateTrackTableColumn = "bitrate";
inline constexpr const char *LXBeatsPerMinuteTrackTableColumn = "beats_per_minute";
inline constexpr const char *LXRatingTrackTableColumn = "rating";
inline constexpr const char *LXReleaseDateTrackTableColumn = "release_date";

// All 28 identifiers, in the order above.
const std::vector<std::string> &LXTrackTableColumnIdentifiers();
// The columns whose cells a change of the now-playing track alters (the now-playing symbol and the play and
// skip statistics): "is_playing", "first_played", "last_played", "play_count", "last_skipped", "skip_count".
const std::vector<std::string> &LXTrackTableColumnIdentifiersAffectedByNowPlayingChanges();

class LXTrackTableView;

// What a track table tells its delegate beyond the table view's own.
class LXTrackTableViewDelegate : public appkit::TableViewDelegate {
public:
    // After the user showed or hid the column through the header menu; the column's hidden flag has its new
    // value.
    virtual void tableColumnVisibilityChanged(LXTrackTableView &table, appkit::TableColumn &column) {
        (void)table;
        (void)column;
    }
};

// The table view of every track table. It holds no track data (the owner is its data source and delegate);
// it adds a header menu, "Table Columns", through which the user shows and hides columns, the SQL columns of
// the track table that the visible columns need, and keys: Return and Space, with any modifiers, go to the
// main menu's key equivalents instead of the table. The keypad's Enter is not Return here: it goes to the
// table as every other key does. Main thread only.
//
// The owner adds the columns, then calls awakeFromNib (as an interface file would), sets the autosave name
// (which restores the saved columns) and then calls updateColumnMenuStates.
class LXTrackTableView : public appkit::TableView {
public:
    explicit LXTrackTableView(QWidget *parent = nullptr);

    // Builds the header menu from the columns present: one item per column but "is_playing", ordered by the
    // header titles (compared as Unicode scalar values after canonical composition, equal titles in table
    // order), each checked while its column shows.
    virtual void awakeFromNib();
    // Sets the check mark of every header-menu item that stands for a column from the column's hidden flag.
    virtual void updateColumnMenuStates();
    // The SQL columns of the track table that the visible columns need, in display order and not
    // de-duplicated; never "id" or "url". A column of an unknown identifier adds nothing and is logged.
    virtual std::vector<std::string> databaseColumnNames() const;
    // The header menu's action: shows or hides the item's column and tells the delegate.
    virtual void toggleTableColumnVisibility(appkit::MenuItem *item);

    void keyDown(const appkit::Event &event) override;

    // Whether title `a` sorts before title `b` in the header menu.
    static bool columnTitleLessThan(const std::string &a, const std::string &b);
};
