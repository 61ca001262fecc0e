/*
 * A gtest fixture that puts a Controller into a window and lets tests read back what reached it.
 * The Controller builds a CollectionView with the given layout and registers TestItem and Header
 * factories. It sets itself as delegate and prefetching source, then wraps the view in a
 * DiffableDataSource whose providers count what they make. Tests call show() first: it builds the
 * controller, installs it, activates the window, applies the contents and lays out. After that,
 * apply() pushes further snapshots. TestItem writes its lifecycle into a shared ItemLog keyed by
 * its own address. TearDown drops the window controller before the controller and then drains
 * pending events.
 */
#pragma once

// A window whose content controller shows a collection view over a diffable data source of int sections
// and int64 items, delegate and prefetching source of it, recording what reaches it; items that record
// their life.

#include "platform/appkit/Application.h"
#include "platform/appkit/CollectionView.h"
#include "platform/appkit/CollectionViewElement.h"
#include "platform/appkit/CollectionViewItem.h"
#include "platform/appkit/DiffableDataSource.h"
#include "platform/appkit/GridLayout.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/WindowController.h"
#include "tests/support/UITest.h"

#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace collection_tests {

using appkit::IndexPath;
using Paths = std::set<IndexPath>;
using Snapshot = appkit::Snapshot<int, std::int64_t>;
using Contents = std::vector<std::pair<int, std::vector<std::int64_t>>>;

// Sections are appended in vector order, each followed by its items. For example,
// {{0,{1,2}},{1,{3}}} gives section 0 holding items 1 and 2 and section 1 holding item 3.
inline Snapshot snapshotOf(const Contents &contents) {
    Snapshot snapshot;
    for (const auto &[section, items] : contents) {
        snapshot.appendSections({section});
        snapshot.appendItems(items, section);
    }
    return snapshot;
}

// Sections 0 ... sections - 1 of `perSection` items, numbered from 0 across sections.
inline Contents numbered(int sections, int perSection) {
    // Identifiers keep counting across sections, so they are unique in the snapshot. For example,
    // numbered(2, 3) gives {{0,{0,1,2}},{1,{3,4,5}}}, and numbered(0, n) gives nothing.
    Contents contents;
    std::int64_t next = 0;
    for (int section = 0; section < sections; ++section) {
        contents.push_back({section, {}});
        for (int item = 0; item < perSection; ++item)
            contents.back().second.push_back(next++);
    }
    return contents;
}

// The life of every item, by item.
struct ItemLog {
    // Keyed by the item's address, so each item instance keeps its own history even when several
    // show the same identifier over time; the address is only used as a key.
    std::map<const void *, std::vector<std::string>> events;
    int made = 0;
    int selectedCalls = 0;
};

class TestItem : public appkit::CollectionViewItem {
public:
    // Counting each construction lets tests compare how many items were built with how many
    // distinct identifiers were provided, which shows whether items are reused.
    explicit TestItem(ItemLog &log) : log_(log) { ++log_.made; }

    // The label inside a 2-point margin becomes the item's text field; the provider in Controller
    // writes "Item N" into it.
    void loadView() override {
        auto *view = new QWidget;
        auto *layout = new QVBoxLayout(view);
        layout->setContentsMargins(2, 2, 2, 2);
        auto *label = appkit::TextField::labelWithString("");
        layout->addWidget(label);
        setTextField(label);
        setView(view);
    }
    void viewDidLoad() override { log_.events[this].push_back("load"); }
    void viewWillAppear() override { log_.events[this].push_back("appear"); }
    void viewWillDisappear() override { log_.events[this].push_back("disappear"); }
    void prepareForReuse() override { log_.events[this].push_back("reuse"); }
    // The base class is called first so the item's selected state still changes; the counter then
    // records every time the view told an item about selection.
    void setSelected(bool selected) override {
        CollectionViewItem::setSelected(selected);
        ++log_.selectedCalls;
    }

    // Reads the represented object as an int64, giving -1 when there is none or it is not an
    // int64.
    std::int64_t identifier() const { return representedObject().asInt64().value_or(-1); }

private:
    ItemLog &log_;
};

class Header : public appkit::CollectionViewElement {
public:
    // Stays -1 until the supplementary view provider copies the index path's section into it.
    int section = -1;
};

// The controller: data source owner, delegate and prefetching source.
class Controller : public appkit::ViewController,
                   public appkit::CollectionViewDelegate,
                   public appkit::CollectionViewPrefetching {
public:
    // These handlers record moveLeft: and moveRight: when they reach the controller, so tests can
    // tell arrow keys the view passed on from ones it handled itself.
    explicit Controller(std::shared_ptr<appkit::CollectionLayout> layout) : layout_(std::move(layout)) {
        setActionHandler("moveLeft:", [this](Object *) { moves.push_back("moveLeft:"); });
        setActionHandler("moveRight:", [this](Object *) { moves.push_back("moveRight:"); });
    }

    void loadView() override {
        auto *view = new QWidget;
        auto *layout = new QVBoxLayout(view);
        layout->setContentsMargins(0, 0, 0, 0);
        collectionView = new appkit::CollectionView;
        layout->addWidget(collectionView);
        setView(view);
    }

    // The layout is set before the factories and data source are attached. The item factory binds
    // every TestItem to this controller's log, and the header factory counts each header it
    // builds.
    void viewDidLoad() override {
        collectionView->setCollectionViewLayout(layout_);
        collectionView->registerItem("Item", [this] { return std::make_shared<TestItem>(items); });
        collectionView->registerSupplementaryView(appkit::collectionElementKindSectionHeader, "Header", [this] {
            ++headersMade;
            return new Header;
        });
        collectionView->setDelegate(this);
        collectionView->setPrefetchDataSource(this);
        dataSource = std::make_shared<appkit::DiffableDataSource<int, std::int64_t>>(
            *collectionView, [this](appkit::CollectionView &view, const IndexPath &path, std::int64_t identifier) {
                // Counts each time the provider is asked for an identifier: the map's size is the
                // number of distinct identifiers ever shown, and a value above 1 means the item
                // was provided again.
                ++provided[identifier];
                auto item = view.makeItem("Item", path);
                item->setRepresentedObject(identifier);
                item->textField()->setStringValue("Item " + std::to_string(identifier));
                return item;
            });
        dataSource->setSupplementaryViewProvider(
            [](appkit::CollectionView &view, const std::string &kind, const IndexPath &path) {
                // The cast holds because "Header" was registered with a factory that only returns
                // Header.
                auto *header = static_cast<Header *>(view.makeSupplementaryView(kind, "Header", path));
                header->section = path.section;
                return header;
            });
    }

    // Drops every refused path from the proposal; a set emptied this way means the click selects
    // nothing, while deselection is always allowed in full.
    Paths shouldSelectItems(appkit::CollectionView &, const Paths &paths) override {
        calls.push_back("shouldSelect");
        Paths allowed;
        for (const IndexPath &path : paths) {
            if (!refused.contains(path))
                allowed.insert(path);
        }
        return allowed;
    }
    Paths shouldDeselectItems(appkit::CollectionView &, const Paths &paths) override {
        calls.push_back("shouldDeselect");
        return paths;
    }
    void didSelectItems(appkit::CollectionView &, const Paths &paths) override {
        calls.push_back("didSelect");
        lastSelected = paths;
    }
    void didDeselectItems(appkit::CollectionView &, const Paths &paths) override {
        calls.push_back("didDeselect");
        lastDeselected = paths;
    }
    // Each call is kept as its own batch, in call order, so tests can examine the first request
    // separately.
    void prefetchItems(appkit::CollectionView &, const std::vector<IndexPath> &paths) override {
        prefetches.push_back(paths);
    }

    // Set in loadView and null before it; the layout reparents the widget into the controller's
    // view.
    appkit::CollectionView *collectionView = nullptr;
    std::shared_ptr<appkit::DiffableDataSource<int, std::int64_t>> dataSource;
    ItemLog items;
    int headersMade = 0;
    std::map<std::int64_t, int> provided;
    std::vector<std::string> calls;
    std::vector<std::string> moves;
    Paths refused;
    Paths lastSelected;
    Paths lastDeselected;
    std::vector<std::vector<IndexPath>> prefetches;

private:
    std::shared_ptr<appkit::CollectionLayout> layout_;
};

class CollectionTest : public ::testing::Test {
protected:
    // Order matters: the controller must be installed and the window active before contents are
    // applied. Focus and layoutIfNeeded come last, so visible items exist when the test starts. A
    // failed ASSERT here returns only from show().
    void show(std::shared_ptr<appkit::CollectionLayout> layout, const Contents &contents,
              QSize size = QSize(1280, 800)) {
        controller = std::make_shared<Controller>(std::move(layout));
        windowController->setContentViewController(controller);
        window()->resize(size);
        ASSERT_TRUE(test_support::activate(window()));
        apply(contents);
        view().setFocus();
        view().layoutIfNeeded();
    }

    void apply(const Contents &contents) {
        bool done = false;
        // Applied without animation; the ASSERT checks that the completion ran before apply
        // returned.
        controller->dataSource->apply(snapshotOf(contents), false, [&] { done = true; });
        ASSERT_TRUE(done);
    }

    // The window controller goes first and the controller after it. Running until idle then lets
    // deferred deletions finish before the next test builds a new window.
    void TearDown() override {
        windowController.reset();
        controller.reset();
        test_support::runUntilIdle();
    }

    appkit::Window *window() { return windowController->window(); }
    appkit::CollectionView &view() { return *controller->collectionView; }
    QWindow *handle() { return window()->windowHandle(); }

    // The centre of an item, in the window's coordinates (the item must be visible).
    QPoint centreOf(const IndexPath &path) {
        // frameForItem is in content coordinates, so the visible rect's origin is subtracted to
        // get viewport coordinates. For example, a centre at (84, 1000) with the view scrolled to
        // 800 becomes (84, 200). Dereferencing the frame requires a valid path.
        const QRectF frame = *view().frameForItem(path);
        const QPointF inViewport = frame.center() - view().visibleRect().topLeft();
        return view().viewport()->mapTo(window(), inViewport.toPoint());
    }
    void click(const IndexPath &path, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The click is sent to the window's native handle, so it goes through the same routing as
        // a real press.
        QTest::mouseClick(handle(), Qt::LeftButton, modifiers, centreOf(path));
    }
    std::shared_ptr<TestItem> itemAt(const IndexPath &path) {
        // Null when no item is realised at the path, or when the item there is not a TestItem.
        return std::dynamic_pointer_cast<TestItem>(view().itemAtIndexPath(path));
    }

    std::shared_ptr<appkit::WindowController> windowController = std::make_shared<appkit::WindowController>();
    std::shared_ptr<Controller> controller;
};

} // namespace collection_tests
