#include "ui/tracks/LXTrackViewController.h"

#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXTrackLibrary.h"

#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/TableCellView.h"
#include "platform/appkit/TableColumn.h"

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
        {"is_playing", "", true},
        {"title", "Title", true},
        {"artist_name", "Artist", true},
        {"album_title", "Album", true},
        {"album_artist_name", "Album Artist", false},
        {"track_number", "Track Number", false},
        {"track_total", "Track Total", false},
        {"track", "Track", true},
        {"disc_number", "Disc Number", false},
        {"disc_total", "Disc Total", false},
        {"disc", "Disc", false},
        {"duration", "Time", true},
        {"format_name", "Format", false},
        {"date_added", "Date Added", true},
        {"first_played", "First Played", false},
        {"last_played", "Last Played", false},
        {"play_count", "Plays", false},
        {"last_skipped", "Last Skipped", false},
        {"skip_count", "Skips", false},
        {"genre_name", "Genre", true},
        {"composer_name", "Composer", false},
        {"channel_count", "Channels", false},
        {"bit_depth", "Bit Depth", false},
        {"sample_rate", "Sample Rate", false},
        {"bitrate", "Bitrate", false},
        {"beats_per_minute", "BPM", false},
        {"rating", "Rating", false},
        {"release_date", "Release Date", false},
    };
    return columns;
}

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

void LXTrackViewController::sortTracksByPlaylistOrder() {
    oslog::Logger::defaultLog().fault("LXTrackViewController.sortTracksByPlaylistOrder called in error");
}

namespace {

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
        const std::string identifier = column.identifier;
        if (identifier == "is_playing") {
            tableColumn->setWidth(24);
        }
        table->addTableColumn(std::move(tableColumn));
        table->registerCellView(identifier, [identifier] { return makeTrackTableCellView(identifier); });
    }
    table->awakeFromNib();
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
