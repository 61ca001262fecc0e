#pragma once

#include "ui/editors/LXTrackMetadataEditorViewController.h"
#include "ui/tracks/LXTrackInterfaces.h"
#include "ui/tracks/LXTrackViewController.h"

#include "import/LXImporter.h"

#include "library/LXTrackLibrary.h"

#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/TableCellView.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/Workspace.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/log/Logger.h"

#include "tests/playback/PlaybackFixture.h"
#include "tests/support/UITest.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace track_table_tests {

// The track table that records which cells it made, by track and column.
class RecordingTrackViewController : public LXTrackViewController {
public:
    std::map<std::pair<std::int64_t, std::string>, int> cellsMade;

protected:
    appkit::TableCellView *makeCell(appkit::TableView &table, appkit::TableColumn &column,
                                    std::int64_t track) override {
        ++cellsMade[{track, column.identifier()}];
        return LXTrackViewController::makeCell(table, column, track);
    }
};

// The metadata editor as the table opens it: what it was given, without its panes.
class RecordingEditor : public LXTrackMetadataEditorViewController {
public:
    static std::vector<std::shared_ptr<RecordingEditor>> &opened() {
        static std::vector<std::shared_ptr<RecordingEditor>> editors;
        return editors;
    }
    void loadView() override { setView(new QWidget); }
    void viewDidLoad() override {}
    void viewWillAppear() override { appkit::ViewController::viewWillAppear(); }
    void updateHeader() override {}
    void setMetadata(std::shared_ptr<LXTagMetadata>) override {}
    void setArtwork(std::shared_ptr<LXArtworkMetadata>) override {}
    void setTrackSource(std::shared_ptr<LXTrackSource> source) override { trackSource_ = std::move(source); }
    std::shared_ptr<LXTrackSource> trackSource() const override { return trackSource_; }
    void setTrackIDsSQLFragment(std::string fragment) override {
        LXTrackMetadataEditorViewController::setTrackIDsSQLFragment(std::move(fragment));
        opened().push_back(std::static_pointer_cast<RecordingEditor>(shared_from_this()));
    }

private:
    std::shared_ptr<LXTrackSource> trackSource_;
};

// What stands above the table in a library window: a controller that answers the seek actions.
class Host : public appkit::ViewController {
public:
    Host() {
        setActionHandler("seekBackward:", [this](appkit::Object *) { actions.push_back("seekBackward:"); });
        setActionHandler("seekForward:", [this](appkit::Object *) { actions.push_back("seekForward:"); });
    }
    void loadView() override {
        auto *view = new QWidget;
        new QVBoxLayout(view);
        view->layout()->setContentsMargins(0, 0, 0, 0);
        setView(view);
    }
    // Loads the child's view once this one is in its window, as the library window shows its browsers.
    void embed(const std::shared_ptr<appkit::ViewController> &child) {
        addChild(child);
        view()->layout()->addWidget(child->view());
    }

    std::vector<std::string> actions;
};

// Holds a serial queue until opened, standing in for work that the queue is still busy with.
class QueueGate {
public:
    explicit QueueGate(dispatch::DispatchQueue &queue) {
        queue.async([state = state_] {
            std::unique_lock lock(state->mutex);
            state->opened.wait(lock, [&] { return state->open; });
        });
    }
    ~QueueGate() { open(); }
    void open() {
        std::lock_guard guard(state_->mutex);
        state_->open = true;
        state_->opened.notify_all();
    }

private:
    // Shared with the queued block, which may wake after the gate is gone.
    struct State {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The model changes that reached the table.
struct ModelSignals {
    int resets = 0;
    int layoutChanges = 0;
    int inserts = 0;
    int removes = 0;
    std::vector<int> changedRows;

    void observe(QAbstractItemModel &model) {
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { ++resets; });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, [this] { ++layoutChanges; });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this] { ++inserts; });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this] { ++removes; });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex &from, const QModelIndex &to) {
                             for (int row = from.row(); row <= to.row(); ++row)
                                 changedRows.push_back(row);
                         });
    }
};

// The library's track table in a window, over the sources' library (nine tracks, each a short WAVE file,
// albums sorted ascending) with its real player on the virtual device and the real importer.
class TrackViewControllerTest : public playback_tests::ControllerTest {
protected:
    void SetUp() override {
        LXImporter::install();
        ControllerTest::SetUp();
        appkit::TestAnswers::reset();
        appkit::TestAnswers::setAnswersRequired(true);
        appkit::InterfaceRegistry &registry = appkit::InterfaceRegistry::shared();
        registerTrackInterfaces(registry);
        registry.registerClass(LXTrackViewController::className,
                               [] { return std::make_shared<RecordingTrackViewController>(); });
        registry.registerClass(LXTrackMetadataEditorViewController::interfaceName,
                               [] { return std::make_shared<RecordingEditor>(); });
        RecordingEditor::opened().clear();
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
            LXTrackTableControllerBase::suppressTrackRemovalAlertsKey);
    }

    void TearDown() override {
        appkit::Workspace::shared().setSelectFileHandler(nullptr);
        if (window != nullptr) {
            window->close();
            delete window;
            window = nullptr;
        }
        for (const std::shared_ptr<RecordingEditor> &editor : RecordingEditor::opened())
            editor->dismissController(nullptr);
        RecordingEditor::opened().clear();
        trackTable.reset();
        host.reset();
        test_support::runUntilIdle();
        settle(*library);
        appkit::TestAnswers::reset();
        ControllerTest::TearDown();
    }

    // Shows a new track table in a window (with the identifier, when given) and waits for its rows.
    void show(const std::string &identifier = {}, QSize size = {800, 600}) {
        trackTable = appkit::InterfaceRegistry::shared().instantiate<RecordingTrackViewController>(
            LXTrackViewController::className);
        ASSERT_NE(trackTable, nullptr);
        trackTable->setLibrary(library);
        host = std::make_shared<Host>();
        window = new appkit::Window;
        window->setIdentifier(identifier);
        window->setContentViewController(host);
        window->resize(size);
        ASSERT_TRUE(test_support::activate(window));
        host->embed(trackTable);
        test_support::runUntilIdle();
        ASSERT_TRUE(waitForRows(sortedTracks()));
        table().viewport()->grab();
    }

    // The table under test; a fixture of another track table answers its own.
    virtual LXTrackTableControllerBase &tableController() const { return *trackTable; }
    LXTrackTableView &table() const { return *tableController().tableView(); }
    LXTrackTableControllerBase::DataSource &dataSource() const { return *tableController().dataSource(); }
    QWindow *handle() const { return window->windowHandle(); }

    std::vector<std::int64_t> shownTracks() const { return dataSource().snapshot().itemIdentifiers(); }
    std::vector<std::int64_t> sortedTracks() {
        settle(*library);
        const std::shared_ptr<LXTrackLibrary> &tracks = library->trackLibrary();
        return queue->sync([&](vantordb::Database &db) { return tracks->sortedTracks(db); });
    }
    // 200 more tracks, more than a small window shows; answers whether the library lists them.
    bool addManyTracks() {
        write([&](vantordb::Database &db) {
            for (int index = 0; index < 200; ++index)
                insertTrack(db, {.url = "file:///many/" + std::to_string(index),
                                 .title = "Many " + std::to_string(index),
                                 .artist = "Zoe",
                                 .albumTitle = "Zulu"});
        });
        return dispatch::runMainQueueUntil([&] { return sortedTracks().size() == 209; },
                                           dispatch::DispatchTimeInterval::seconds(20));
    }
    bool waitForRows(const std::vector<std::int64_t> &tracks) {
        return dispatch::runMainQueueUntil([&] { return shownTracks() == tracks; },
                                           dispatch::DispatchTimeInterval::seconds(20));
    }
    // The selection table of the window's library, in its order.
    std::vector<std::int64_t> selectionTable() {
        settle(*library);
        return ids(*library, "SELECT track_id FROM selection ORDER BY rowid;");
    }
    std::vector<std::int64_t> tracksOfRows(const std::vector<int> &rows) const {
        std::vector<std::int64_t> tracks;
        for (const int row : rows)
            tracks.push_back(*dataSource().itemIdentifier(row));
        return tracks;
    }

    // The middle of a cell, in the window's coordinates.
    QPoint cellPoint(int row, const std::string &column = "title") const {
        const QRect rect = table().visualRect(table().model()->index(row, logicalColumn(column)));
        return table().viewport()->mapTo(window, rect.center());
    }
    // Columns are never moved here: the logical column is the display column.
    int logicalColumn(const std::string &identifier) const { return table().columnWithIdentifier(identifier); }
    void click(int row, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(handle(), Qt::LeftButton, modifiers, cellPoint(row));
    }
    void clickHeader(const std::string &identifier) {
        QHeaderView *header = table().horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(logicalColumn(identifier)) + 10, 5));
    }

    // A right-click at the point (in the window) over the table with its contextual menu: the menu opens
    // with the clicked row set until closeMenu().
    void rightClick(QPoint point) {
        if (menu == nullptr) {
            menu = appkit::Menu::make();
            menu->addItemWithTitle("Play", "playTrackContextualAction:");
            table().setMenu(menu);
        }
        rightClicked = point;
        QTest::mousePress(handle(), Qt::RightButton, {}, point);
        ASSERT_TRUE(menu->qmenu()->isVisible());
    }
    void closeMenu() {
        menu->qmenu()->hide();
        ASSERT_TRUE(test_support::runUntil([&] { return table().clickedRow() == -1; }));
        ASSERT_TRUE(test_support::activate(window));
        QTest::mouseRelease(handle(), Qt::RightButton, {}, rightClicked);
    }

    // A menu item of the action after the controller's validation.
    struct Validated {
        bool enabled;
        std::string title;
        appkit::ControlStateValue state;
        bool hidden;
    };
    Validated validate(const std::string &action) {
        appkit::MenuItem item("Item", action);
        const bool enabled = tableController().validateMenuItem(item);
        return {enabled, item.title(), item.state(), item.isHidden()};
    }

    std::shared_ptr<RecordingTrackViewController> trackTable;
    std::shared_ptr<Host> host;
    appkit::Window *window = nullptr;
    std::shared_ptr<appkit::Menu> menu;
    QPoint rightClicked;
};

} // namespace track_table_tests
