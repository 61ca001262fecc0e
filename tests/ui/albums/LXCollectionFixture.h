/*
 * Shared fixture for the LXCollectionView tests. It provides helpers to build section contents and
 * solid thumbnails, a row item with a label, and a Controller that records every delegate call it
 * receives. show() builds a Controller, installs it as the window's content and applies the
 * contents. It then makes the collection view first responder, so tests can send keys and clicks
 * through handle() and read back what the controller recorded. Tests steer the delegate's replies
 * by setting answers, refused and menu beforehand.
 */
#pragma once

// A window whose content controller shows an LXCollectionView over a diffable data source of int sections
// and int64 items; the controller is its LXCollectionViewDelegate and records what reaches it. Its items are
// LXCollectionViewItems with a text field.

#include "ui/albums/LXCollectionView.h"
#include "ui/albums/LXCollectionViewItem.h"

#include "platform/appkit/DiffableDataSource.h"
#include "platform/appkit/GridLayout.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/WindowController.h"
#include "tests/support/UITest.h"

#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace albums_tests {

using appkit::IndexPath;
using Paths = std::set<IndexPath>;
using Calls = std::vector<std::string>;
using Contents = std::vector<std::pair<int, std::vector<std::int64_t>>>;

// Sections 0 ... sections - 1 of `perSection` items, numbered from 0 across sections.
inline Contents numbered(int sections, int perSection) {
    // For example, numbered(2, 3) gives {0, {0, 1, 2}} and {1, {3, 4, 5}}: next never resets, so
    // identifiers stay distinct across sections.
    Contents contents;
    std::int64_t next = 0;
    for (int section = 0; section < sections; ++section) {
        contents.push_back({section, {}});
        for (int item = 0; item < perSection; ++item)
            contents.back().second.push_back(next++);
    }
    return contents;
}

// A thumbnail of one colour, as decoded from the library (200 pixels).
inline QImage filled(Qt::GlobalColor color) {
    // 200 × 200 ARGB32, filled with one colour.
    QImage image(200, 200, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

class RowItem : public LXCollectionViewItem {
public:
    // The label starts empty so the data source's provider gives it "Row N". setTextField lets the
    // item's selection styling reach the label.
    void viewDidLoad() override {
        LXCollectionViewItem::viewDidLoad();
        auto *field = appkit::TextField::labelWithString("");
        field->setParent(view());
        field->move(12, 8);
        setTextField(field);
    }
};

class Controller : public appkit::ViewController, public LXCollectionViewDelegate {
public:
    using ItemFactory = appkit::CollectionView::ItemFactory;

    // Layout and factory are held until viewDidLoad, since the collection view does not exist
    // before loadView.
    Controller(std::shared_ptr<appkit::CollectionLayout> layout, ItemFactory factory)
        : layout_(std::move(layout)), factory_(std::move(factory)) {}

    // Zero margins let the collection view fill the content area, so window points map directly
    // onto it.
    void loadView() override {
        auto *view = new QWidget;
        auto *layout = new QVBoxLayout(view);
        layout->setContentsMargins(0, 0, 0, 0);
        collectionView = new LXCollectionView;
        layout->addWidget(collectionView);
        setView(view);
    }

    // "Row" is registered before the data source is made, because its provider calls
    // makeItem("Row").
    void viewDidLoad() override {
        collectionView->setCollectionViewLayout(layout_);
        collectionView->registerItem("Row", factory_);
        collectionView->setDelegate(this);
        dataSource = std::make_shared<appkit::DiffableDataSource<int, std::int64_t>>(
            *collectionView, [](appkit::CollectionView &view, const IndexPath &path, std::int64_t identifier) {
                auto item = view.makeItem("Row", path);
                item->setRepresentedObject(identifier);
                if (item->textField() != nullptr && item->textField()->stringValue().empty())
                    item->textField()->setStringValue("Row " + std::to_string(identifier));
                return item;
            });
    }

    // Typed text that the collection view let go up the chain.
    bool insertText(const std::string &text) override {
        passedUp.push_back(text);
        return true;
    }

    // Records every string it is asked with. It returns the path mapped in answers, or nullopt
    // when there is no entry, which means no answer.
    std::optional<IndexPath> typeSelect(LXCollectionView &, const std::string &string) override {
        asked.push_back(string);
        const auto found = answers.find(string);
        return found != answers.end() ? std::optional(found->second) : std::nullopt;
    }
    void doubleClickedItem(LXCollectionView &, const IndexPath &path) override { doubleClicked.push_back(path); }
    // path is nullopt for a click on empty space; the reply is whatever menu the test set, which
    // may be null.
    std::shared_ptr<appkit::Menu> menuForItem(LXCollectionView &, const std::optional<IndexPath> &path) override {
        menuAsked.push_back(path);
        return menu;
    }

    // Allows every path except those in refused, so a test can veto a selection target.
    Paths shouldSelectItems(appkit::CollectionView &, const Paths &paths) override {
        calls.push_back("shouldSelect");
        Paths allowed;
        for (const IndexPath &path : paths) {
            if (!refused.contains(path))
                allowed.insert(path);
        }
        return allowed;
    }
    // Allows every deselection.
    Paths shouldDeselectItems(appkit::CollectionView &, const Paths &paths) override {
        calls.push_back("shouldDeselect");
        return paths;
    }
    void didSelectItems(appkit::CollectionView &, const Paths &) override { calls.push_back("didSelect"); }
    void didDeselectItems(appkit::CollectionView &, const Paths &) override { calls.push_back("didDeselect"); }

    // Created in loadView; once added to the layout, the controller's view is its Qt parent.
    LXCollectionView *collectionView = nullptr;
    std::shared_ptr<appkit::DiffableDataSource<int, std::int64_t>> dataSource;
    std::map<std::string, IndexPath> answers;
    std::vector<std::string> asked;
    std::vector<std::string> passedUp;
    std::vector<IndexPath> doubleClicked;
    std::vector<std::optional<IndexPath>> menuAsked;
    std::shared_ptr<appkit::Menu> menu;
    Calls calls;
    // Paths that shouldSelectItems filters out.
    Paths refused;

private:
    std::shared_ptr<appkit::CollectionLayout> layout_;
    ItemFactory factory_;
};

// A delegate that does not adopt LXCollectionViewDelegate.
class PlainDelegate : public appkit::Object, public appkit::CollectionViewDelegate {};

class LXCollectionViewTest : public ::testing::Test {
protected:
    // show() rebuilds the controller on each call. Its ASSERTs, inside a void helper, return only
    // from show, not from the test.
    void show(
        std::shared_ptr<appkit::CollectionLayout> layout, const Contents &contents, QSize size = QSize(300, 400),
        Controller::ItemFactory factory = [] { return std::make_shared<RowItem>(); }) {
        controller = std::make_shared<Controller>(std::move(layout), std::move(factory));
        windowController->setContentViewController(controller);
        window()->resize(size);
        ASSERT_TRUE(test_support::activate(window()));
        apply(contents);
        ASSERT_TRUE(window()->makeFirstResponder(&view()));
        view().layoutIfNeeded();
    }

    // Sections and items go into the snapshot in the given order. done confirms the completion ran
    // before apply returned.
    void apply(const Contents &contents) {
        appkit::Snapshot<int, std::int64_t> snapshot;
        for (const auto &[section, items] : contents) {
            snapshot.appendSections({section});
            snapshot.appendItems(items, section);
        }
        bool done = false;
        controller->dataSource->apply(snapshot, false, [&] { done = true; });
        ASSERT_TRUE(done);
    }

    // Releases the window controller first, then the content controller, then drains events left
    // by either.
    void TearDown() override {
        windowController.reset();
        controller.reset();
        test_support::runUntilIdle();
    }

    appkit::Window *window() { return windowController->window(); }
    LXCollectionView &view() { return *controller->collectionView; }
    QWindow *handle() { return window()->windowHandle(); }

    // frameForItem is in document coordinates. Subtracting the visible rect's top-left gives
    // viewport coordinates, which are then mapped to the window for QTest. The path must have a
    // frame, since the optional is dereferenced.
    QPoint centreOf(const IndexPath &path) {
        const QRectF frame = *view().frameForItem(path);
        const QPointF inViewport = frame.center() - view().visibleRect().topLeft();
        return view().viewport()->mapTo(window(), inViewport.toPoint());
    }
    // Gives null when the path has no item or the item is not an LXCollectionViewItem.
    std::shared_ptr<LXCollectionViewItem> itemAt(const IndexPath &path) {
        return std::dynamic_pointer_cast<LXCollectionViewItem>(view().itemAtIndexPath(path));
    }

    std::shared_ptr<appkit::WindowController> windowController = std::make_shared<appkit::WindowController>();
    std::shared_ptr<Controller> controller;
};

} // namespace albums_tests
