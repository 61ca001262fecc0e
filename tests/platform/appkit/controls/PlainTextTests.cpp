/*
 * Checks that strings reach the screen exactly as given. Each test feeds every string from
 * hostileTexts or hostileFileNames into an appkit control: an alert, a window's title and
 * subtitle, a toolbar item, a segmented control or a path control. It then reads back what the
 * widget or window system shows, through shownText, shownToolTip or shownTitle, and compares that
 * with the input. The alert test needs an active window, since the alert opens as a sheet on it,
 * and it closes each alert before making the next. Widgets from the controls test go into one
 * shown holder's layout, which reparents them.
 */
#include "platform/appkit/Alert.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/PathControl.h"
#include "platform/appkit/SegmentedControl.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/ToolbarItem.h"
#include "platform/appkit/Window.h"
#include "tests/support/ShownText.h"
#include "tests/support/UITest.h"

#include <QDialog>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::hostileFileNames;
using test_support::hostileTexts;
using test_support::shownText;
using test_support::shownToolTip;

// The title the window system gets for the window.
std::string shownTitle(QWidget &window) {
    // Reads the title from the widget's QWindow handle rather than from windowTitle(), so the
    // check covers what reaches the window system. The widget must already have a native window,
    // otherwise windowHandle() is null; each caller shows its window first.
    return window.windowHandle()->title().toStdString();
}

} // namespace

// An error's texts name files, whatever their names hold: the alert shows them, and titles its dialog with its
// message, as written.
TEST(PlainText, AnAlertShowsItsTextsAsWritten) {
    appkit::TestAnswers::reset();
    appkit::Window window;
    window.resize(500, 300);
    // The sheet needs an active parent window, so the test stops if activation fails.
    ASSERT_TRUE(test_support::activate(&window));
    for (const std::string &text : hostileTexts()) {
        SCOPED_TRACE(text);
        auto alert = appkit::Alert::make();
        // The message wraps the text in curly quotes, so the comparisons below use messageText()
        // as the alert reports it, not the raw string.
        alert->setMessageText("The file \u201C" + text + "\u201D could not be played.");
        alert->setInformativeText(text);
        alert->beginSheetModalForWindow(&window, {});
        // The dialog may be made and shown after beginSheetModalForWindow returns, so the loop
        // waits until it exists and is visible before reading its labels.
        ASSERT_TRUE(test_support::runUntil([&] { return alert->dialog() != nullptr && alert->dialog()->isVisible(); }));
        QDialog &dialog = *alert->dialog();
        std::vector<std::string> shown;
        for (QLabel *label : dialog.findChildren<QLabel *>()) {
            // Labels with no text are left out, so only the two text labels are compared, in the
            // order findChildren gives them: message first, informative text second.
            if (!label->text().isEmpty())
                shown.push_back(shownText(*label));
        }
        EXPECT_EQ(shown, (std::vector{alert->messageText(), alert->informativeText()}));
        // The dialog's window title must be the message text itself.
        EXPECT_EQ(shownTitle(dialog), alert->messageText());
        // Clicking the first button closes the sheet before the next string gets a new alert.
        alert->buttons().front()->click();
    }
}

// The window system's title joins title and subtitle with a spaced em dash, so a title "a" with a
// subtitle "b" shows as "a — b".
TEST(PlainText, AWindowShowsItsTitleAndSubtitleAsWritten) {
    appkit::Window window;
    // Shown first so the window has a handle for shownTitle to read.
    window.show();
    for (const std::string &text : hostileTexts()) {
        window.setTitle(text);
        window.setSubtitle(text);
        EXPECT_EQ(shownTitle(window), text + " \u2014 " + text);
    }
}

// A toolbar item's label and tool tip, a segment's label and tool tip, each folder of a path: as written.
TEST(PlainText, ControlsShowTheirLabelsToolTipsAndFoldersAsWritten) {
    QWidget holder;
    auto *layout = new QVBoxLayout(&holder);
    holder.show();
    for (const std::string &text : hostileTexts()) {
        SCOPED_TRACE(text);
        // Told before and after its widget is made.
        auto before = std::make_shared<appkit::ToolbarItem>("before");
        before->setLabel(text);
        before->setToolTip(text);
        auto after = std::make_shared<appkit::ToolbarItem>("after");
        // Calling widget() first makes "after" build its widget before it gets its label and tool
        // tip, while "before" is told first and builds its widget in the loop below.
        after->widget();
        after->setLabel(text);
        after->setToolTip(text);
        for (const std::shared_ptr<appkit::ToolbarItem> &item : {before, after}) {
            QWidget *widget = item->widget();
            layout->addWidget(widget);
            // The item identifier is added to a failure's message, so it tells which of the two
            // orders failed.
            EXPECT_EQ(shownText(*widget->findChild<QLabel *>()), text) << item->itemIdentifier();
            EXPECT_EQ(shownToolTip(*widget, widget->rect().center()), text) << item->itemIdentifier();
        }

        // Not deleted here: the layout reparents it into holder, which destroys it when the test
        // ends.
        auto *control = new appkit::SegmentedControl;
        layout->addWidget(control);
        control->setSegmentCount(1);
        control->setLabel(text, 0);
        control->setToolTip(text, 0);
        QToolButton &segment = *control->segmentButton(0);
        EXPECT_EQ(shownText(segment), text);
        // The tool tip is read at the segment button's centre, where the pointer would hover.
        EXPECT_EQ(shownToolTip(segment, segment.rect().center()), text);
    }
    for (const std::string &name : hostileFileNames()) {
        auto *path = new appkit::PathControl;
        layout->addWidget(path);
        // Each name becomes the last component of a path under /music.
        path->setURL(foundation::URL::fileURL("/music/" + name, true));
        const QList<QToolButton *> folders = path->findChildren<QToolButton *>();
        // The path must give exactly three buttons, the last of which shows the file's own name;
        // the ASSERT stops before back() is used on a different count.
        ASSERT_EQ(folders.size(), 3);
        EXPECT_EQ(shownText(*folders.back()), name);
    }
}
