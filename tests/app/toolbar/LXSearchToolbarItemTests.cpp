/*
 * Checks the toolbar's library search item: how it connects its field, a results controller and a
 * popover, and how typing, deleting and clicking elsewhere open and close that popover. Keys are
 * typed through the window, and each typing helper then runs events until idle, so the field, the
 * searches and the popover have settled before any check. The fake results controller records each
 * search string. insertionPoint() reads the caret from the field's editor and also requires an
 * empty selection.
 */
#include "app/LXSearchField.h"
#include "app/LXSearchToolbarItem.h"

#include "platform/appkit/FieldEditor.h"
#include "platform/appkit/Popover.h"

#include "tests/app/toolbar/ToolbarFixture.h"

#include <QLabel>
#include <QToolBar>

namespace toolbar_tests {
namespace {

class SearchItem : public ToolbarTest {
protected:
    LXSearchToolbarItem *search() const { return item<LXSearchToolbarItem>(); }
    LXSearchField *field() const { return search()->libraryField(); }
    appkit::Popover &popover() const { return *field()->popover(); }
    // Null when the results controller is not the fake one, which the wiring test asserts against.
    FakeSearchResults *results() const {
        return dynamic_cast<FakeSearchResults *>(search()->searchResultsViewController().get());
    }

    // Text typed through the window, one key at a time, as the user types it.
    void type(const QString &text) {
        // Each character goes as its own click event with Key_unknown, so only the event's text
        // matters.
        for (const QChar character : text) {
            QTest::sendKeyEvent(QTest::Click, window->windowHandle(), Qt::Key_unknown, QString(character),
                                Qt::NoModifier);
        }
        test_support::runUntilIdle();
    }
    void typeKey(Qt::Key key) {
        QTest::keyClick(window->windowHandle(), key);
        test_support::runUntilIdle();
    }
    // Whole characters (a surrogate pair, a composed sequence) as one key event each.
    void typeText(const QString &text) {
        // The whole string is one event, so a character made of several UTF-16 units arrives
        // together rather than split across events.
        QTest::sendKeyEvent(QTest::Click, window->windowHandle(), Qt::Key_unknown, text, Qt::NoModifier);
        test_support::runUntilIdle();
    }

    bool fieldHasFocus() const { return QApplication::focusWidget() == field(); }
    // After a failed expectation, returns 0 when the field has no editor, so callers still get a
    // value; a non-empty selection also fails the test.
    std::size_t insertionPoint() {
        std::optional<appkit::FieldEditor> editor = field()->fieldEditor();
        EXPECT_TRUE(editor.has_value());
        if (!editor)
            return 0;
        EXPECT_EQ(editor->selectedRange().length, 0U);
        return editor->selectedRange().location;
    }

    // beginSearchInteraction must leave focus in the field, because typed keys go to the focused
    // widget.
    void startSearching() {
        search()->beginSearchInteraction();
        test_support::runUntilIdle();
        ASSERT_TRUE(fieldHasFocus());
    }
};

TEST_F(SearchItem, TheItemWiresTheFieldTheResultsAndThePopoverOnce) {
    EXPECT_EQ(search()->itemIdentifier(), "LXSearchLibraryToolbarItemIdentifier");
    EXPECT_EQ(search()->toolTip(), "Search Library");
    ASSERT_NE(field(), nullptr);
    // The field is the window controller's search field and sends performSearch: to the results.
    // Its popover is transient, with the field as delegate and the results as content, and it
    // stays hidden until something is typed.
    EXPECT_EQ(windowController->searchField(), field());
    ASSERT_NE(results(), nullptr);
    EXPECT_EQ(results()->field, field());
    EXPECT_EQ(results()->library(), library);
    EXPECT_EQ(field()->target(), results());
    EXPECT_EQ(field()->action(), "performSearch:");
    ASSERT_NE(field()->popover(), nullptr);
    EXPECT_EQ(popover().behavior(), appkit::PopoverBehavior::transient);
    EXPECT_EQ(popover().delegate(), field());
    EXPECT_EQ(popover().contentViewController().get(), results());
    EXPECT_TRUE(field()->showPopoverOnSearch());
    EXPECT_FALSE(popover().isShown());
}

TEST_F(SearchItem, TypingOpensThePopoverOnceAndKeepsTypingInTheField) {
    startSearching();
    type("a");
    ASSERT_TRUE(popover().isShown());
    EXPECT_TRUE(fieldHasFocus());
    EXPECT_EQ(insertionPoint(), 1U);
    ASSERT_NE(popover().panel(), nullptr);
    // Kept to show that later keystrokes neither move nor resize the open popover. In the next
    // check, the panel's top may sit one pixel above the field's bottom edge.
    const QRect where = popover().panel()->geometry();
    // Below the field.
    EXPECT_GE(popover().panel()->mapTo(window, QPoint()).y(),
              field()->mapTo(window, QPoint(0, field()->height())).y() - 1);

    type("bc");
    EXPECT_TRUE(popover().isShown());
    EXPECT_EQ(popover().panel()->geometry(), where);
    EXPECT_EQ(field()->stringValue(), "abc");
    EXPECT_EQ(insertionPoint(), 3U);
    // Each keystroke searches with the whole text so far, so three characters give three searches.
    EXPECT_EQ(results()->searches, (std::vector<std::string>{"a", "ab", "abc"}));

    // Deleting the last character closes the popover.
    typeKey(Qt::Key_Backspace);
    // From abc, two deletes leave a with the popover still open; the third empties the field.
    typeKey(Qt::Key_Backspace);
    EXPECT_TRUE(popover().isShown());
    typeKey(Qt::Key_Backspace);
    EXPECT_FALSE(popover().isShown());
    EXPECT_EQ(field()->stringValue(), "");
    EXPECT_TRUE(fieldHasFocus());
}

// While the results show, the labels of the items beside the field stay in sight: the results, as wide as the
// application's, open below the toolbar. They used to open right below the field, over the Output, Equalizer
// and Volume labels. The window is left as search-results-under-the-toolbar.png.
TEST_F(SearchItem, TheResultsOpenBelowTheToolbarLeavingTheItemsLabelsInSight) {
    window->resize(960, 720);
    // The results ask for 600 by 300 in a 960 by 720 window.
    results()->setPreferredContentSize(QSize(600, 300));
    startSearching();
    type("a");
    ASSERT_TRUE(popover().isShown());
    // Panel rectangle in window coordinates, to compare against the toolbar and the labels.
    const QRect panel(popover().panel()->mapTo(window, QPoint()), popover().panel()->size());
    test_support::saveTestArtefact(window->grab().toImage(), "search-results-under-the-toolbar");
    const auto *bar = window->findChild<QToolBar *>();
    ASSERT_NE(bar, nullptr);
    // The panel's top must be at or below the toolbar's bottom edge.
    EXPECT_GE(panel.top(), bar->mapTo(window, QPoint(0, bar->height())).y());
    for (const char *identifier : {LXLibraryWindowController::outputSettingsItemIdentifier,
                                   LXLibraryWindowController::equalizerControlsItemIdentifier,
                                   LXLibraryWindowController::volumeControlsItemIdentifier}) {
        std::shared_ptr<appkit::ToolbarItem> found;
        // If an identifier occurs more than once, the last matching item is the one checked.
        for (const std::shared_ptr<appkit::ToolbarItem> &candidate : window->toolbar()->items()) {
            if (candidate->itemIdentifier() == identifier)
                found = candidate;
        }
        ASSERT_NE(found, nullptr) << identifier;
        const auto *label = found->widget()->findChild<QLabel *>();
        ASSERT_NE(label, nullptr) << identifier;
        EXPECT_TRUE(label->isVisible()) << identifier;
        // Each label must be visible and share no pixel with the panel.
        EXPECT_FALSE(panel.intersects(QRect(label->mapTo(window, QPoint()), label->size())))
            << label->text().toStdString() << " lies under the results";
    }
}

TEST_F(SearchItem, ClickingOutsideThePopoverClosesItAndEmptiesTheField) {
    startSearching();
    type("mo");
    ASSERT_TRUE(popover().isShown());
    const QWidget *content = windowController->contentViewController()->view();
    // The click lands 20 pixels in from the content view's bottom-right corner, away from the
    // popover.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      content->mapTo(window, QPoint(content->width() - 20, content->height() - 20)));
    // Closing is polled for rather than expected at once; a close caused by that click also
    // empties the field.
    ASSERT_TRUE(test_support::runUntil([&] { return !popover().isShown(); }));
    EXPECT_EQ(field()->stringValue(), "");
}

TEST_F(SearchItem, WithoutShowingOnSearchTypingOpensNothingAndClosingKeepsTheText) {
    startSearching();
    type("x");
    ASSERT_TRUE(popover().isShown());
    // As the results controller does when it keeps the text as the library's filter.
    field()->setShowPopoverOnSearch(false);
    // With showPopoverOnSearch off, closing the popover keeps the text, and further typing still
    // searches but opens nothing.
    popover().performClose(nullptr);
    EXPECT_FALSE(popover().isShown());
    EXPECT_EQ(field()->stringValue(), "x");
    type("y");
    EXPECT_FALSE(popover().isShown());
    EXPECT_EQ(field()->stringValue(), "xy");
    EXPECT_EQ(results()->searches.back(), "xy");

    // Typing again once it is back on searches again.
    field()->setShowPopoverOnSearch(true);
    // With showPopoverOnSearch on again, the next key reopens the popover.
    type("z");
    EXPECT_TRUE(popover().isShown());
}

TEST_F(SearchItem, TheInsertionPointLandsAtTheEndOfComposedCharactersAndEmoji) {
    const struct {
        const char *name;
        QString text;
    } cases[] = {
        {"emoji", QString::fromUtf8("\xF0\x9F\x8E\xB5")},
        {"combining accent", QString::fromUtf8("e\xCC\x81")},
        {"flag", QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7")},
    };
    // Each case empties the field first and closes the popover at the end, which empties it again,
    // so every case starts alike.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startSearching();
        field()->setStringValue("");
        typeText(c.text);
        ASSERT_TRUE(popover().isShown());
        EXPECT_TRUE(fieldHasFocus());
        // The caret is expected after the whole text, counted in UTF-16 units as QString::size
        // counts them.
        EXPECT_EQ(insertionPoint(), static_cast<std::size_t>(c.text.size()));
        popover().performClose(nullptr);
        EXPECT_EQ(field()->stringValue(), "");
    }
}

} // namespace
} // namespace toolbar_tests
