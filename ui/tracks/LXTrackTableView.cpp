/*
 * Track table view that publishes the fixed list of track column identifiers and the subset tied
 * to now-playing changes. awakeFromNib builds a header menu with one item per column, each
 * toggling that column's visibility. updateColumnMenuStates and toggleTableColumnVisibility find
 * their columns through those items, so they rely on awakeFromNib having run. databaseColumnNames
 * maps the visible columns to database names, expanding the combined track and disc columns.
 * Return and Space are sent to the main menu instead of the table.
 */
#include "ui/tracks/LXTrackTableView.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/TableColumn.h"
#include "platform/log/Logger.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

const oslog::Logger &log() {
    return oslog::Logger::defaultLog();
}

// Returns the column stored as the item's represented object. It is null when the item holds no
// column.
std::shared_ptr<appkit::TableColumn> columnOf(const appkit::MenuItem &item) {
    return item.representedObject().asObject<appkit::TableColumn>();
}

} // namespace

// databaseColumnNames accepts an identifier only if it is in this list. The list holds the
// combined track and disc columns as well as their number and total parts.
const std::vector<std::string> &LXTrackTableColumnIdentifiers() {
    static const std::vector<std::string> identifiers{
        LXIsPlayingTrackTableColumn,
        LXTitleTrackTableColumn,
        LXArtistNameTrackTableColumn,
        LXAlbumTitleTrackTableColumn,
        LXAlbumArtistNameTrackTableColumn,
        LXTrackNumberTrackTableColumn,
        LXTrackTotalTrackTableColumn,
        LXTrackTrackTableColumn,
        LXDiscNumberTrackTableColumn,
        LXDiscTotalTrackTableColumn,
        LXDiscTrackTableColumn,
        LXDurationTrackTableColumn,
        LXFormatNameTrackTableColumn,
        LXDateAddedTrackTableColumn,
        LXFirstPlayedTrackTableColumn,
        LXLastPlayedTrackTableColumn,
        LXPlayCountTrackTableColumn,
        LXLastSkippedTrackTableColumn,
        LXSkipCountTrackTableColumn,
        LXGenreNameTrackTableColumn,
        LXComposerNameTrackTableColumn,
        LXChannelCountTrackTableColumn,
        LXBitDepthTrackTableColumn,
        LXSampleRateTrackTableColumn,
        LXBitrateTrackTableColumn,
        LXBeatsPerMinuteTrackTableColumn,
        LXRatingTrackTableColumn,
        LXReleaseDateTrackTableColumn,
    };
    return identifiers;
}

// Six of the identifiers above: the playing indicator and the first-played, last-played,
// play-count, last-skipped and skip-count columns.
const std::vector<std::string> &LXTrackTableColumnIdentifiersAffectedByNowPlayingChanges() {
    static const std::vector<std::string> identifiers{
        LXIsPlayingTrackTableColumn, LXFirstPlayedTrackTableColumn, LXLastPlayedTrackTableColumn,
        LXPlayCountTrackTableColumn, LXLastSkippedTrackTableColumn, LXSkipCountTrackTableColumn,
    };
    return identifiers;
}

LXTrackTableView::LXTrackTableView(QWidget *parent) : appkit::TableView(parent) {
    // The menu items' action string resolves to this handler. A sender that is not a menu item
    // becomes null, which the toggle ignores.
    setActionHandler("toggleTableColumnVisibility:", [this](appkit::Object *sender) {
        toggleTableColumnVisibility(dynamic_cast<appkit::MenuItem *>(sender));
    });
}

bool LXTrackTableView::columnTitleLessThan(const std::string &a, const std::string &b) {
    // Code points, so that neither the locale nor case folding reorders the menu.
    const QList<uint> left = QString::fromStdString(a).normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = QString::fromStdString(b).normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

void LXTrackTableView::awakeFromNib() {
    auto menu = appkit::Menu::make("Table Columns");
    std::vector<std::shared_ptr<appkit::TableColumn>> columns = tableColumns();
    // stable_sort keeps the table's column order for columns with equal titles.
    std::stable_sort(columns.begin(), columns.end(),
                     [](const auto &a, const auto &b) { return columnTitleLessThan(a->title(), b->title()); });
    for (const std::shared_ptr<appkit::TableColumn> &column : columns) {
        // The playing-indicator column gets no menu item, so the menu cannot hide it.
        if (column->identifier() == LXIsPlayingTrackTableColumn)
            continue;
        auto item = appkit::MenuItem::make(column->title(), "toggleTableColumnVisibility:", "");
        item->setTarget(this);
        item->setRepresentedObject(foundation::Value::object(column));
        // A checked item means the column is visible.
        item->setState(column->isHidden() ? appkit::ControlStateValue::off : appkit::ControlStateValue::on);
        menu->addItem(std::move(item));
    }
    // Without a header, the built menu is discarded.
    if (horizontalHeader() != nullptr)
        setHeaderMenu(std::move(menu));
}

void LXTrackTableView::updateColumnMenuStates() {
    const std::shared_ptr<appkit::Menu> menu = headerMenu();
    if (horizontalHeader() == nullptr || menu == nullptr)
        return;
    for (const std::shared_ptr<appkit::MenuItem> &item : menu->items()) {
        // Items that hold no column are skipped.
        if (std::shared_ptr<appkit::TableColumn> column = columnOf(*item))
            item->setState(column->isHidden() ? appkit::ControlStateValue::off : appkit::ControlStateValue::on);
    }
}

std::vector<std::string> LXTrackTableView::databaseColumnNames() const {
    std::vector<std::string> names;
    const std::vector<std::string> &known = LXTrackTableColumnIdentifiers();
    // Only visible columns are used, in table order. For example, visible Title and Track give
    // title, then track number, then track total.
    for (const std::shared_ptr<appkit::TableColumn> &column : tableColumns()) {
        if (column->isHidden())
            continue;
        const std::string &identifier = column->identifier();
        if (identifier == LXIsPlayingTrackTableColumn)
            continue;
        if (identifier == LXTrackTrackTableColumn) {
            names.insert(names.end(), {LXTrackNumberTrackTableColumn, LXTrackTotalTrackTableColumn});
        } else if (identifier == LXDiscTrackTableColumn) {
            names.insert(names.end(), {LXDiscNumberTrackTableColumn, LXDiscTotalTrackTableColumn});
        } else if (std::find(known.begin(), known.end(), identifier) != known.end()) {
            names.push_back(identifier);
        } else {
            // An unrecognised identifier is logged as a fault and dropped from the names.
            log().fault("Unknown table column identifier %{public}@", identifier);
        }
    }
    return names;
}

void LXTrackTableView::toggleTableColumnVisibility(appkit::MenuItem *item) {
    std::shared_ptr<appkit::TableColumn> column = item != nullptr ? columnOf(*item) : nullptr;
    if (column == nullptr)
        return;
    const bool wasHidden = column->isHidden();
    column->setHidden(!wasHidden);
    // The item's state is set to the column's new visibility, not its old one.
    item->setState(wasHidden ? appkit::ControlStateValue::on : appkit::ControlStateValue::off);
    // Only a delegate that is an LXTrackTableViewDelegate is told about the change.
    if (auto *trackDelegate = dynamic_cast<LXTrackTableViewDelegate *>(delegate()))
        trackDelegate->tableColumnVisibilityChanged(*this, *column);
}

void LXTrackTableView::keyDown(const appkit::Event &event) {
    // By the key, not its character: the keypad's Enter types "\r" too, and stays the table's.
    if (event.keyCode() == Qt::Key_Return || event.keyCode() == Qt::Key_Space) {
        if (std::shared_ptr<appkit::Menu> menu = appkit::Application::shared().mainMenu())
            menu->performKeyEquivalent(event);
        // Return and Space never reach the table's own handling, even when there is no main menu
        // or it ignores the key.
        return;
    }
    appkit::TableView::keyDown(event);
}
