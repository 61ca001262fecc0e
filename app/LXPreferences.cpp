/*
 * Builds the preferences window with three tabs: General (watch folders and appearance),
 * ReplayGain (two pairs of radio buttons stored as 0 or 1) and Updates (text only). The General
 * tab keeps watchFolders_ as the one list of folders. Its Model reads that vector by reference and
 * hears each insertion and removal, so the list view stays in step. Every change is written back
 * to user defaults as an array of paths. The window controller is made once per process and
 * creates its tab controller when constructed.
 */
#include "app/LXPreferences.h"

#include "app/LXUserDefaults.h"

#include "import/LXFolderWatcher.h"
#include "import/LXWatchFolderPaths.h"
#include "library/LXCollection.h"

#include "platform/appkit/Button.h"
#include "platform/appkit/ModalResponse.h"
#include "platform/appkit/OpenPanel.h"
#include "platform/appkit/PathControl.h"
#include "platform/appkit/PlainText.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"

#include <QAbstractListModel>
#include <QCollator>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// Localizes a key through the application bundle.
std::string localized(const char *key) {
    return foundation::Bundle::localizedString(key);
}

} // namespace

// The rows of the watch-folder list, read from the controller's list.
class LXGeneralPreferencesViewController::Model : public QAbstractListModel {
public:
    // Holds a reference to the controller's vector, which must outlive the model. After loading,
    // changes to that vector go through insert and remove so the view gets its begin and end
    // signals.
    explicit Model(std::vector<WatchFolder> &folders) : folders_(folders) {}

    // A flat list: valid parents have no children.
    int rowCount(const QModelIndex &parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(folders_.size());
    }
    // Rows past the end of the vector return an empty variant. Each row shows the folder's name
    // and icon, with its full path as tool tip; other roles are empty.
    QVariant data(const QModelIndex &index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(folders_.size()))
            return {};
        const WatchFolder &folder = folders_[static_cast<std::size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(folder.displayName);
        case Qt::DecorationRole: return folder.icon;
        case Qt::ToolTipRole: return appkit::plainToolTip(QString::fromStdString(folder.url.path()));
        default: return {};
        }
    }
    // An empty reset pair, used after the vector was refilled directly, as in viewDidLoad.
    void reload() {
        beginResetModel();
        endResetModel();
    }
    // row may equal size() for an append; the vector changes between the begin and end signals.
    void insert(std::size_t row, WatchFolder folder) {
        beginInsertRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
        folders_.insert(folders_.begin() + static_cast<std::ptrdiff_t>(row), std::move(folder));
        endInsertRows();
    }
    // row must be below size().
    void remove(std::size_t row) {
        beginRemoveRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
        folders_.erase(folders_.begin() + static_cast<std::ptrdiff_t>(row));
        endRemoveRows();
    }

private:
    std::vector<WatchFolder> &folders_;
};

// The URL, name and icon are all built from the standardized path.
LXGeneralPreferencesViewController::WatchFolder
LXGeneralPreferencesViewController::WatchFolder::make(const foundation::URL &url) {
    // As the folder is stored and watched, whatever spelling the panel was given.
    const std::string path = standardizedWatchFolderPath(url.path());
    foundation::URL folder = foundation::URL::fileURL(path, true);
    std::string name = folder.lastPathComponent();
    // The path is not looked up: a folder that has gone keeps its row, with the provider's generic icon.
    return WatchFolder{std::move(folder), QFileIconProvider().icon(QFileInfo(QString::fromStdString(path))),
                       std::move(name)};
}

// The model is built over watchFolders_ before any view exists. The action names below are the
// ones loadView gives the buttons.
LXGeneralPreferencesViewController::LXGeneralPreferencesViewController()
    : model_(std::make_unique<Model>(watchFolders_)) {
    setTitle(localized("General"));
    setActionHandler("setAppearance:", [this](appkit::Object *sender) { setAppearance(sender); });
    setActionHandler("addWatchFolder:", [this](appkit::Object *sender) { addWatchFolder(sender); });
    setActionHandler("removeSelectedWatchFolder:",
                     [this](appkit::Object *sender) { removeSelectedWatchFolder(sender); });
    setActionHandler("refreshSelectedWatchFolder:",
                     [this](appkit::Object *sender) { refreshSelectedWatchFolder(sender); });
}

LXGeneralPreferencesViewController::~LXGeneralPreferencesViewController() = default;

// The collator is built once, from the locale at first use. Numeric mode sorts "Disc 2" before
// "Disc 10". Case is ignored, so "music" and "Music" compare equal.
bool LXGeneralPreferencesViewController::precedes(const WatchFolder &a, const WatchFolder &b) {
    // The C locale has no collation rules (digit runs would compare as text): English ones stand in.
    static const QCollator collator = [] {
        QCollator made(QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale());
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator.compare(QString::fromStdString(a.displayName), QString::fromStdString(b.displayName)) < 0;
}

// The sort is stable, so folders with equal names keep their stored order. addWatchFolder's
// upper_bound relies on the list staying sorted by this same precedes.
void LXGeneralPreferencesViewController::sortWatchFolders(std::vector<WatchFolder> &folders) {
    std::stable_sort(folders.begin(), folders.end(), precedes);
}

void LXGeneralPreferencesViewController::loadView() {
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);

    layout->addWidget(new QLabel(QString::fromStdString(localized("Watch Folders:"))));
    auto *table = new QListView;
    table->setModel(model_.get());
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setUniformItemSizes(true);
    table->setMinimumHeight(160);
    // Single selection makes selectedRow's first selected row the only one. The table is the
    // connection's context, so the connection ends with the table.
    QObject::connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, table,
                     [this] { selectionDidChange(); });
    watchFolderTable_ = table;
    layout->addWidget(table);

    auto *buttons = new QHBoxLayout;
    addButton_ = appkit::Button::withTitle("+", this, "addWatchFolder:");
    addButton_->setToolTip(QString::fromStdString(localized("Add a watch folder")));
    removeButton_ = appkit::Button::withTitle("−", this, "removeSelectedWatchFolder:");
    removeButton_->setToolTip(QString::fromStdString(localized("Remove the selected watch folder")));
    refreshButton_ = appkit::Button::withTitle(localized("Refresh"), this, "refreshSelectedWatchFolder:");
    refreshButton_->setToolTip(QString::fromStdString(localized("Read the selected watch folder again")));
    pathControl_ = new appkit::PathControl;
    buttons->addWidget(addButton_);
    buttons->addWidget(removeButton_);
    buttons->addWidget(pathControl_, 1);
    buttons->addWidget(refreshButton_);
    layout->addLayout(buttons);

    layout->addSpacing(12);
    layout->addWidget(new QLabel(QString::fromStdString(localized("Appearance:"))));
    auto *appearance = new QHBoxLayout;
    // The tag stores the LXAppAppearance value that setAppearance writes back. All three buttons
    // share one action.
    const auto radio = [&](const char *title, LXAppAppearance tag) {
        appkit::Button *button = appkit::Button::radioButtonWithTitle(localized(title), this, "setAppearance:");
        button->setTag(static_cast<int>(tag));
        appearance->addWidget(button);
        return button;
    };
    systemAppearanceButton_ = radio("System", LXAppAppearance::system);
    darkAppearanceButton_ = radio("Dark", LXAppAppearance::dark);
    lightAppearanceButton_ = radio("Light", LXAppAppearance::light);
    appearance->addStretch(1);
    layout->addLayout(appearance);
    layout->addStretch(1);
    setView(view);
}

// Rebuilds the list from the stored paths each time the view loads. No folder is selected yet, so
// the path control is cleared.
void LXGeneralPreferencesViewController::viewDidLoad() {
    pathControl_->setURL(std::nullopt);
    watchFolders_.clear();
    for (const std::string &path : LXWatchFolderPaths(foundation::UserDefaults::standardUserDefaults())) {
        WatchFolder folder = WatchFolder::make(foundation::URL::fileURL(path, true));
        // Two stored spellings of one folder are one row, as the watcher watches them as one folder.
        if (std::find(watchFolders_.begin(), watchFolders_.end(), folder) == watchFolders_.end())
            watchFolders_.push_back(std::move(folder));
    }
    // The vector was filled directly rather than through insert, so the table is reset.
    sortWatchFolders(watchFolders_);
    reloadTable();
}

// The buttons follow the current selection.
void LXGeneralPreferencesViewController::viewWillAppear() {
    const bool selected = selectedRow() >= 0;
    removeButton_->setEnabled(selected);
    refreshButton_->setEnabled(selected);
    const std::int64_t stored = LXUserDefaults::LXAppAppearance();
    // Any stored value other than light or dark selects System.
    appkit::Button *on = stored == static_cast<std::int64_t>(LXAppAppearance::light)  ? lightAppearanceButton_
                         : stored == static_cast<std::int64_t>(LXAppAppearance::dark) ? darkAppearanceButton_
                                                                                      : systemAppearanceButton_;
    // As a radio group does: the other two go off.
    for (appkit::Button *button : {systemAppearanceButton_, darkAppearanceButton_, lightAppearanceButton_})
        button->setState(button == on ? appkit::ControlStateValue::on : appkit::ControlStateValue::off);
}

// -1 before the view loads or when nothing is selected.
int LXGeneralPreferencesViewController::selectedRow() const {
    if (watchFolderTable_ == nullptr)
        return -1;
    const QModelIndexList rows = watchFolderTable_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void LXGeneralPreferencesViewController::reloadTable() {
    model_->reload();
}

// Senders that are not buttons are ignored.
void LXGeneralPreferencesViewController::setAppearance(appkit::Object *sender) {
    if (const auto *button = dynamic_cast<appkit::Button *>(sender))
        LXUserDefaults::setLXAppAppearance(button->tag());
}

// Only folders can be chosen. The block keeps the panel alive until it runs and checks the weak
// pointer before touching this. Cancelling, or choosing nothing, saves nothing.
void LXGeneralPreferencesViewController::addWatchFolder(appkit::Object *) {
    const std::shared_ptr<appkit::OpenPanel> panel = appkit::OpenPanel::make();
    panel->setCanChooseFiles(false);
    panel->setCanChooseDirectories(true);
    const std::weak_ptr<appkit::ViewController> weak = weak_from_this();
    panel->beginSheetModalForWindow(window(), [this, weak, panel](appkit::ModalResponse response) {
        if (weak.expired() || response != appkit::ModalResponses::ok || panel->urls().empty())
            return;
        // Each new folder goes after the listed ones whose names compare equal: the list stays as sorting it
        // with the new folders appended would leave it, and the table hears one insertion per folder.
        for (const foundation::URL &url : panel->urls()) {
            WatchFolder folder = WatchFolder::make(url);
            if (std::find(watchFolders_.begin(), watchFolders_.end(), folder) != watchFolders_.end())
                continue;
            // Example: with [Alpha, Music, Zebra], adding "music" compares equal to Music, so
            // upper_bound gives index 2. Folders already listed are skipped. The paths are saved
            // once, after all insertions.
            const auto position = std::upper_bound(watchFolders_.begin(), watchFolders_.end(), folder, precedes);
            model_->insert(static_cast<std::size_t>(position - watchFolders_.begin()), std::move(folder));
        }
        saveWatchFolderPaths();
    });
}

// After removal the selection is cleared so that the buttons and path control match an empty
// selection, then the remaining paths are saved.
void LXGeneralPreferencesViewController::removeSelectedWatchFolder(appkit::Object *) {
    const int row = selectedRow();
    if (row < 0)
        return;
    model_->remove(static_cast<std::size_t>(row));
    watchFolderTable_->selectionModel()->clearSelection();
    pathControl_->setURL(std::nullopt);
    removeButton_->setEnabled(false);
    refreshButton_->setEnabled(false);
    saveWatchFolderPaths();
}

// Uses the injected collection_ when set, otherwise the shared collection. Without a folder
// watcher the refresh does nothing.
void LXGeneralPreferencesViewController::refreshSelectedWatchFolder(appkit::Object *) {
    const int row = selectedRow();
    if (row < 0)
        return;
    const std::shared_ptr<LXCollection> &collection = collection_ ? collection_ : LXCollection::shared();
    if (const std::shared_ptr<LXFolderWatcher> &watcher = collection->folderWatcher())
        watcher->resync(watchFolders_[static_cast<std::size_t>(row)].url);
}

void LXGeneralPreferencesViewController::selectionDidChange() {
    const int row = selectedRow();
    removeButton_->setEnabled(row >= 0);
    refreshButton_->setEnabled(row >= 0);
    // The path control shows the selected folder's URL, or nothing.
    pathControl_->setURL(row >= 0 ? std::optional(watchFolders_[static_cast<std::size_t>(row)].url) : std::nullopt);
}

// Replaces the stored array under LXWatchFolderPathsKey with every listed path, in list order.
void LXGeneralPreferencesViewController::saveWatchFolderPaths() {
    foundation::Array paths;
    for (const WatchFolder &folder : watchFolders_)
        paths.emplace_back(folder.url.path());
    foundation::UserDefaults::standardUserDefaults().setObject(foundation::Value(std::move(paths)),
                                                               LXWatchFolderPathsKey);
}

// These action names are the ones loadView's radio pairs send.
LXReplayGainPreferencesViewController::LXReplayGainPreferencesViewController() {
    setTitle(localized("ReplayGain"));
    setActionHandler("preferredGainAction:", [this](appkit::Object *sender) { preferredGainAction(sender); });
    setActionHandler("clippingPreventionAction:", [this](appkit::Object *sender) { clippingPreventionAction(sender); });
}

void LXReplayGainPreferencesViewController::loadView() {
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    // Each pair gets a label and two radio buttons with the first one on, then spacing.
    const auto pair = [&](const char *label, const char *first, const char *second, const char *action,
                          appkit::Button *&firstButton, appkit::Button *&secondButton) {
        layout->addWidget(new QLabel(QString::fromStdString(localized(label))));
        firstButton = appkit::Button::radioButtonWithTitle(localized(first), this, action);
        secondButton = appkit::Button::radioButtonWithTitle(localized(second), this, action);
        firstButton->setState(appkit::ControlStateValue::on);
        layout->addWidget(firstButton);
        layout->addWidget(secondButton);
        layout->addSpacing(12);
    };
    pair("Preferred gain:", "Track gain", "Album gain", "preferredGainAction:", useTrackGainButton_,
         useAlbumGainButton_);
    pair("Clipping prevention:", "Hard limit", "Reduce gain", "clippingPreventionAction:", hardLimitButton_,
         reduceGainButton_);
    layout->addStretch(1);
    setView(view);

    // A stored value of 0 or 1 selects the matching button. Any other value leaves the first
    // button on. Example: a stored preferred gain of 1 turns Track off and Album on.
    const auto set = [](std::int64_t value, appkit::Button *zero, appkit::Button *one) {
        if (value != 0 && value != 1)
            return;
        zero->setState(value == 0 ? appkit::ControlStateValue::on : appkit::ControlStateValue::off);
        one->setState(value == 1 ? appkit::ControlStateValue::on : appkit::ControlStateValue::off);
    };
    set(LXUserDefaults::LXReplayGainPreferredGain(), useTrackGainButton_, useAlbumGainButton_);
    set(LXUserDefaults::LXReplayGainClippingPrevention(), hardLimitButton_, reduceGainButton_);
}

// Writes 0 when Track gain is on and 1 when Album gain is on, checking Track first; with neither
// on, nothing is written.
void LXReplayGainPreferencesViewController::preferredGainAction(appkit::Object *) {
    if (useTrackGainButton_->state() == appkit::ControlStateValue::on)
        LXUserDefaults::setLXReplayGainPreferredGain(0);
    else if (useAlbumGainButton_->state() == appkit::ControlStateValue::on)
        LXUserDefaults::setLXReplayGainPreferredGain(1);
}

// Writes 0 for Hard limit and 1 for Reduce gain, on the same rule as preferredGainAction.
void LXReplayGainPreferencesViewController::clippingPreventionAction(appkit::Object *) {
    if (hardLimitButton_->state() == appkit::ControlStateValue::on)
        LXUserDefaults::setLXReplayGainClippingPrevention(0);
    else if (reduceGainButton_->state() == appkit::ControlStateValue::on)
        LXUserDefaults::setLXReplayGainClippingPrevention(1);
}

LXUpdatesPreferencesViewController::LXUpdatesPreferencesViewController() {
    setTitle(localized("Updates"));
}

void LXUpdatesPreferencesViewController::loadView() {
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    // The label's text is the localized updatesText, wrapped to the window width.
    auto *label = new QLabel(QString::fromStdString(localized(updatesText)));
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addStretch(1);
    setView(view);
}

// The tabs appear in this order: General, ReplayGain, Updates.
LXPreferencesTabViewController::LXPreferencesTabViewController() {
    addTabViewItem(appkit::TabViewItem::make(std::make_shared<LXGeneralPreferencesViewController>()));
    addTabViewItem(appkit::TabViewItem::make(std::make_shared<LXReplayGainPreferencesViewController>()));
    addTabViewItem(appkit::TabViewItem::make(std::make_shared<LXUpdatesPreferencesViewController>()));
}

// Each updates tab inserted through here gets a null updater before it is added.
void LXPreferencesTabViewController::insertTabViewItem(std::shared_ptr<appkit::TabViewItem> item, int index) {
    // There is no update framework on Linux: the application's updater is none.
    if (auto updates = std::dynamic_pointer_cast<LXUpdatesPreferencesViewController>(item->viewController()))
        updates->setUpdater(nullptr);
    TabViewController::insertTabViewItem(std::move(item), index);
}

// The heap-allocated pointer is never deleted, so every call returns the same controller and it
// survives static destruction.
const std::shared_ptr<LXPreferencesWindowController> &LXPreferencesWindowController::shared() {
    // Never released: the window is shown again each time it is asked for.
    static const auto *controller =
        new std::shared_ptr<LXPreferencesWindowController>(std::make_shared<LXPreferencesWindowController>());
    return *controller;
}

// The tab controller, and with it the three tab controllers, exists before the window loads.
LXPreferencesWindowController::LXPreferencesWindowController()
    : tabViewController_(std::make_shared<LXPreferencesTabViewController>()) {}

void LXPreferencesWindowController::loadWindow() {
    auto *window = new appkit::Window;
    window->setTitle(localized("Preferences"));
    setWindow(window);
    setContentViewController(tabViewController_);
}

// The window is sized to its content, then centred.
void LXPreferencesWindowController::windowDidLoad() {
    appkit::Window *window = this->window();
    // At the size it will show at: the content's.
    window->adjustSize();
    window->center();
}

// Shows the one shared preferences window, passing the sender on.
void LXShowPreferencesWindow(appkit::Object *sender) {
    LXPreferencesWindowController::shared()->showWindow(sender);
}
