/*
 * Supplies the track mode's part of the shared track table controller: the column list with
 * titles, first visibility and widths, the mapping from a column to its sort key, and the library
 * hooks that snapshot the sorted tracks and read and store the track sort order. makeTrackTable
 * builds the table as an interface file would: it adds the columns and their cell factories, calls
 * awakeFromNib, then hands the table to its owner. registerTrackViewController ties both the view
 * builder and the controller factory to the one class name.
 */
#include "ui/tracks/LXTrackViewController.h"

#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXTrackLibrary.h"

#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/TableCellView.h"
#include "platform/appkit/TableColumn.h"

// The nib name is the class name, so the view registered under that name is the one this
// controller loads.
LXTrackViewController::LXTrackViewController()
    : LXTrackTableControllerBase(
          {.nibName = className,
           .queueName = "TrackViewController",
           .autosaveSuffix = "-track-table",
           .prepareStatementsFailure = "Error preparing track view controller statements: %{public}@",
           .missingChangeInfoLevel = oslog::Level::fault,
           .missingPlaylistLevel = oslog::Level::fault}) {}

const std::vector<LXTrackViewController::Column> &LXTrackViewController::columns() {
    static const std::vector<Column> columns = {
        {"is_playing", "", true, 24},
        {"title", "Title", true, 260},
        {"artist_name", "Artist", true, 180},
        {"album_title", "Album", true, 220},
        {"album_artist_name", "Album Artist", false, 180},
        {"track_number", "Track Number", false, 118},
        {"track_total", "Track Total", false, 98},
        {"track", "Track", true, 64},
        {"disc_number", "Disc Number", false, 112},
        {"disc_total", "Disc Total", false, 90},
        {"disc", "Disc", false, 56},
        {"duration", "Time", true, 60},
        {"format_name", "Format", false, 110},
        {"date_added", "Date Added", true, 104},
        {"first_played", "First Played", false, 106},
        {"last_played", "Last Played", false, 102},
        {"play_count", "Plays", false, 60},
        {"last_skipped", "Last Skipped", false, 112},
        {"skip_count", "Skips", false, 62},
        {"genre_name", "Genre", true, 120},
        {"composer_name", "Composer", false, 160},
        {"channel_count", "Channels", false, 86},
        {"bit_depth", "Bit Depth", false, 90},
        {"sample_rate", "Sample Rate", false, 110},
        {"bitrate", "Bitrate", false, 72},
        {"beats_per_minute", "BPM", false, 56},
        {"rating", "Rating", false, 90},
        {"release_date", "Release Date", false, 114},
    };
    return columns;
}

// "track" and "disc" sort by their number fields, so "track" yields "track_number"; any other
// identifier sorts by itself only when LXTrackSortColumnFromRawValue accepts it, and otherwise its
// column gets no sort descriptor prototype.
std::optional<std::string> LXTrackViewController::sortKey(const std::string &identifier) {
    if (identifier == "track") {
        return "track_number";
    }
    if (identifier == "disc") {
        return "disc_number";
    }
    const std::optional<LXTrackSortColumn> column = LXTrackSortColumnFromRawValue(identifier);
    return column ? std::optional<std::string>(identifier) : std::nullopt;
}

std::vector<std::int64_t> LXTrackViewController::snapshotTracks(LXLibrary &library) {
    const std::shared_ptr<LXTrackLibrary> &tracks = library.trackLibrary();
    // Blocks the caller until the database queue has run the query; capturing `tracks` by
    // reference holds because sync returns before the reference goes out of scope.
    return library.databaseQueue()->sync([&](vantordb::Database &db) { return tracks->sortedTracks(db); });
}

LXTrackSortOrder LXTrackViewController::librarySortOrder(LXLibrary &library) const {
    return library.trackSortOrder();
}

void LXTrackViewController::setLibrarySortOrder(LXLibrary &library, const LXTrackSortOrder &order) {
    library.setTrackSortOrder(order);
}

const std::string &LXTrackViewController::sortOrderChangedNotification() const {
    return LXLibraryTrackSortOrderChanged();
}

// Track mode has no playlist order, so reaching this hook only logs a fault.
void LXTrackViewController::sortTracksByPlaylistOrder() {
    oslog::Logger::defaultLog().fault("LXTrackViewController.sortTracksByPlaylistOrder called in error");
}

namespace {

// Narrower, a title shows too little to be told from others.
constexpr double titleMinimumWidth = 120;

// What the interface file holds: the table with its columns and a cell for each.
QWidget *makeTrackTable(appkit::ViewController &owner) {
    auto *table = new LXTrackTableView;
    table->setAllowsMultipleSelection(true);
    for (const LXTrackViewController::Column &column : LXTrackViewController::columns()) {
        std::shared_ptr<appkit::TableColumn> tableColumn = appkit::TableColumn::make(column.identifier);
        tableColumn->setTitle(column.title);
        tableColumn->setHidden(!column.shown);
        if (const std::optional<std::string> key = LXTrackViewController::sortKey(column.identifier)) {
            tableColumn->setSortDescriptorPrototype(appkit::SortDescriptor{*key, true});
        }
        // Copying into a std::string makes the == tests below compare text rather than pointer
        // addresses, and gives the cell factory lambda its own copy.
        const std::string identifier = column.identifier;
        tableColumn->setWidth(column.width);
        // The now-playing column keeps its fixed 24-point width; the title column resizes with the
        // table and by the user but never below 120 points; other columns keep the default
        // resizing mask.
        if (identifier == LXIsPlayingTrackTableColumn) {
            tableColumn->setResizingMask(appkit::TableColumn::noResizing);
        } else if (identifier == LXTitleTrackTableColumn) {
            tableColumn->setMinWidth(titleMinimumWidth);
            tableColumn->setResizingMask(appkit::TableColumn::autoresizingMask | appkit::TableColumn::userResizingMask);
        }
        table->addTableColumn(std::move(tableColumn));
        table->registerCellView(identifier, [identifier] { return makeTrackTableCellView(identifier); });
    }
    // Must follow every addTableColumn, since the header menu is built from the columns present;
    // the autosave name and updateColumnMenuStates are left to the owner.
    table->awakeFromNib();
    // An owner that is not a track table controller still gets the table but never learns of it.
    if (auto *controller = dynamic_cast<LXTrackTableControllerBase *>(&owner)) {
        controller->setTableView(table);
    }
    return table;
}

} // namespace

void registerTrackViewController(appkit::InterfaceRegistry &registry) {
    registry.registerView(LXTrackViewController::className, makeTrackTable);
    registry.registerClass(LXTrackViewController::className, [] { return std::make_shared<LXTrackViewController>(); });
}
