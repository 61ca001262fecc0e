/*
 * Drives popovers, sheets, alerts and error presentation through a real, activated window, sending
 * mouse and key events to the window handle the way a user would. PopoverContent counts its
 * delegate calls and can refuse to close. Presenter opens PopoverContent as a transient popover
 * from a button, through an action name. SheetContent counts clicks from both of its buttons.
 * Alert tests queue answers in TestAnswers, which records what each presentation showed; the
 * fixture clears it before and after every test, so queued answers and records never carry over.
 */
#include "platform/appkit/Alert.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Popover.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/WindowController.h"
#include "platform/foundation/NSError.h"
#include "tests/support/UITest.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QVBoxLayout>

#include <cerrno>

#include <gtest/gtest.h>

namespace {

// The content of the popovers: a controller that is also its popover's delegate, and may refuse to close.
class PopoverContent : public appkit::ViewController, public appkit::PopoverDelegate {
public:
    // Count popoverShouldClose and popoverWillClose calls, so tests can tell which closing paths
    // ask the delegate.
    int shouldCloseAsked = 0;
    int willClose = 0;
    // The answer popoverShouldClose gives; false keeps a transient popover open after a press
    // outside it.
    bool allowClose = true;

    void loadView() override {
        auto *view = new QWidget;
        // A fixed size gives the popover panel a definite area for presses inside and outside it.
        view->setFixedSize(160, 90);
        setView(view);
    }
    bool popoverShouldClose(appkit::Popover &) override {
        ++shouldCloseAsked;
        return allowClose;
    }
    void popoverWillClose(appkit::Popover &) override { ++willClose; }
};

// A window whose content has a search-like field, a button that opens the popover, and empty space.
class Presenter : public appkit::ViewController {
public:
    appkit::TextField *field = nullptr;
    appkit::Button *button = nullptr;
    QWidget *space = nullptr;
    std::shared_ptr<PopoverContent> content = std::make_shared<PopoverContent>();

    Presenter() {
        // The handler reads button when it runs, so loadView must have created the button first.
        // The popover is anchored to the button's own rect on its minY edge, and is transient so
        // that presses outside can close it.
        setActionHandler("showPopover:", [this](appkit::Object *) {
            presentViewControllerAsPopover(content, button->rect(), button, appkit::RectEdge::minY,
                                           appkit::PopoverBehavior::transient);
        });
    }

    void loadView() override {
        auto *view = new QWidget;
        auto *layout = new QVBoxLayout(view);
        field = new appkit::TextField;
        button = appkit::Button::withTitle("Show", this, "showPopover:");
        space = new QWidget;
        // An empty target for presses away from the field and the button.
        space->setMinimumHeight(200);
        layout->addWidget(field);
        layout->addWidget(button);
        layout->addWidget(space);
        setView(view);
    }
};

// The content of a sheet: a button and a label, a text field or none, and another button; both buttons count
// their clicks.
class SheetContent : public appkit::ViewController {
public:
    appkit::TextField *field = nullptr;
    int clicks = 0;

    explicit SheetContent(bool withField) : withField_(withField) {
        // Both buttons send "count:", so clicks is the total of presses on either one.
        setActionHandler("count:", [this](appkit::Object *) { ++clicks; });
    }

    void loadView() override {
        auto *view = new QWidget;
        auto *layout = new QVBoxLayout(view);
        // A button comes before the label and the field, so the initial focus has to skip past it.
        layout->addWidget(appkit::Button::withTitle("◀", this, "count:"));
        layout->addWidget(appkit::TextField::labelWithString("Title:"));
        if (withField_) {
            field = new appkit::TextField;
            // Preset text that typing must replace rather than extend.
            field->setStringValue("Old");
            layout->addWidget(field);
        }
        layout->addWidget(appkit::Button::withTitle("OK", this, "count:"));
        setView(view);
    }

private:
    bool withField_;
};

class PresentationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before each test. The ASSERT stops the test if the window cannot be activated,
        // since the keyboard and focus checks need an active window.
        appkit::TestAnswers::reset();
        windowController->setContentViewController(presenter);
        window()->resize(500, 400);
        ASSERT_TRUE(test_support::activate(window()));
    }
    void TearDown() override { appkit::TestAnswers::reset(); }

    appkit::Window *window() { return windowController->window(); }
    // A null point means the widget's center, so a press at the local origin cannot be requested.
    // The point is mapped into window coordinates and sent to the window handle, so it goes
    // through the same hit testing as a real press.
    void click(QWidget *widget, QPoint at = {}) {
        if (at.isNull())
            at = widget->rect().center();
        QTest::mouseClick(window()->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window(), at));
    }

    // gtest builds a new fixture for each test, so every test gets its own window controller and
    // presenter.
    std::shared_ptr<appkit::WindowController> windowController = std::make_shared<appkit::WindowController>();
    std::shared_ptr<Presenter> presenter = std::make_shared<Presenter>();
};

} // namespace

TEST_F(PresentationTest, APopoverOpensBelowItsAnchorWithoutTakingTheFocusFromTheFieldBeingEdited) {
    click(presenter->field);
    for (char key : std::string("beat"))
        QTest::keyClick(window()->windowHandle(), key);
    click(presenter->button);

    PopoverContent &content = *presenter->content;
    ASSERT_EQ(content.presentingViewController(), presenter);
    // The panel is the parent of the content's view. It must be a child of the main window, not a
    // separate window, and must sit at or below the button's bottom edge.
    QWidget *panel = content.view()->parentWidget();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->window(), window());
    EXPECT_GE(panel->y(), presenter->button->mapTo(window(), QPoint(0, presenter->button->height())).y());
    EXPECT_EQ(presenter->field->stringValue(), "beat");
    EXPECT_EQ(QApplication::focusWidget(), presenter->field);
    EXPECT_TRUE(presenter->field->isEditing());

    // The field goes on taking the typing.
    QTest::keyClick(window()->windowHandle(), Qt::Key_S);
    EXPECT_EQ(presenter->field->stringValue(), "beats");
}

TEST_F(PresentationTest, APressOutsideClosesATransientPopoverThroughItsDelegateButCloseDoesNotAsk) {
    PopoverContent &content = *presenter->content;
    click(presenter->button);
    ASSERT_NE(content.presentingViewController(), nullptr);

    // While the delegate refuses, a press outside asks once and the popover stays.
    content.allowClose = false;
    click(presenter->space);
    EXPECT_EQ(content.shouldCloseAsked, 1);
    EXPECT_NE(content.presentingViewController(), nullptr);

    // A press inside the popover keeps it.
    click(content.view());
    EXPECT_EQ(content.shouldCloseAsked, 1);

    content.allowClose = true;
    // This time the close is allowed: the delegate is asked a second time and told the popover
    // will close. The presenting link is cleared and the view is hidden.
    click(presenter->space);
    EXPECT_EQ(content.shouldCloseAsked, 2);
    EXPECT_EQ(content.willClose, 1);
    EXPECT_EQ(content.presentingViewController(), nullptr);
    EXPECT_TRUE(presenter->presentedViewControllers().empty());
    EXPECT_FALSE(content.view()->isVisible());

    // close() skips the delegate's question.
    auto popover = appkit::Popover::make();
    popover->setDelegate(&content);
    popover->setContentViewController(presenter->content);
    content.allowClose = false;
    popover->showRelativeToRect(presenter->button->rect(), presenter->button, appkit::RectEdge::minY);
    ASSERT_TRUE(popover->isShown());
    popover->close();
    EXPECT_FALSE(popover->isShown());
    EXPECT_EQ(content.shouldCloseAsked, 2);
    // popoverWillClose still runs under close(); only the should-close question is skipped.
    EXPECT_EQ(content.willClose, 2);
}

TEST_F(PresentationTest, EscapeInsideATransientPopoverClosesItAndGivesTheFocusBack) {
    click(presenter->field);
    click(presenter->button);
    PopoverContent &content = *presenter->content;
    // Parented to the popover's content view, so the focus can move into the popover.
    auto *inside = new appkit::TextField(content.view());
    inside->show();
    // The controller moves the focus into its popover; the popover itself never takes it.
    ASSERT_TRUE(window()->makeFirstResponder(inside));
    QTest::keyClick(window()->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(content.presentingViewController(), nullptr);
    // The focus returns to the field that had it when the popover opened.
    EXPECT_EQ(QApplication::focusWidget(), presenter->field);
}

TEST_F(PresentationTest, ASheetHoldsItsControllerUntilDismissed) {
    std::weak_ptr<appkit::ViewController> weak;
    {
        auto sheet = std::make_shared<appkit::ViewController>();
        weak = sheet;
        presenter->presentViewControllerAsSheet(sheet);
        ASSERT_TRUE(sheet->view()->isVisible());
        // The sheet is a window parented to the main window and modal only to it.
        EXPECT_EQ(sheet->view()->window()->parentWidget(), window());
        EXPECT_EQ(sheet->view()->window()->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->presentingViewController(), presenter);
    }
    ASSERT_FALSE(weak.expired());
    weak.lock()->dismissController(nullptr);
    // Pending events run before the weak pointer is checked, so any deferred release has time to
    // happen.
    ASSERT_TRUE(test_support::runUntilIdle());
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(presenter->presentedViewControllers().empty());
}

// A sheet's keyboard starts in its first text field, past a button and a label before it, and without a field on
// the sheet itself: typing replaces the field's text, and Space presses no button. A button has the keyboard
// only once the user tabs to it.
TEST_F(PresentationTest, ASheetOpensWithTheKeyboardInItsFirstTextFieldAndNeverOnAButton) {
    // Runs once with the field and once without. Each pass presents a fresh sheet and dismisses it
    // at the end.
    for (const bool withField : {true, false}) {
        SCOPED_TRACE(withField ? "a field between buttons" : "buttons only");
        auto content = std::make_shared<SheetContent>(withField);
        presenter->presentViewControllerAsSheet(content);
        QWidget *sheet = content->view()->window();
        // The keyboard checks need the sheet window itself to be active, not the main window.
        ASSERT_TRUE(test_support::activate(sheet));
        // Without a field, the focus rests on the sheet window rather than on either button.
        EXPECT_EQ(QApplication::focusWidget(), withField ? static_cast<QWidget *>(content->field) : sheet);

        // "a b" contains a space: while no button has the focus, Space must not click. With the
        // field present, all three characters land in it.
        for (const char key : std::string("a b"))
            QTest::keyClick(sheet->windowHandle(), key);
        EXPECT_EQ(content->clicks, 0);
        if (withField) {
            EXPECT_EQ(content->field->stringValue(), "a b");
        }
        QTest::keyClick(sheet->windowHandle(), Qt::Key_Tab);
        // Tab moves the focus to some button; which button is not checked.
        EXPECT_NE(dynamic_cast<appkit::Button *>(QApplication::focusWidget()), nullptr);
        // Only now does Space press a button, giving exactly one click.
        QTest::keyClick(sheet->windowHandle(), Qt::Key_Space);
        EXPECT_EQ(content->clicks, 1);

        content->dismissController(nullptr);
        // Lets the dismissal finish before the next pass presents another sheet on the same
        // window.
        ASSERT_TRUE(test_support::runUntilIdle());
    }
}

TEST_F(PresentationTest, PresentingAnErrorWithoutAWindowIsApplicationModal) {
    // An empty answer is queued, so this first presentation is recorded instead of shown.
    appkit::TestAnswers::answerNext({});
    presenter->presentError(foundation::posixError(ENOENT));
    ASSERT_EQ(appkit::TestAnswers::presentations().size(), 1u);
    EXPECT_FALSE(appkit::TestAnswers::presentations()[0].asSheet);
    // The message text comes from the POSIX description of ENOENT.
    EXPECT_NE(appkit::TestAnswers::presentations()[0].messageText.find("No such file"), std::string::npos);

    // Shown to a person, the alert holds the input of every window until it is answered, without a nested
    // event loop: the presentation returns at once.
    presenter->presentError(foundation::posixError(ENOENT));
    QDialog *alert = nullptr;
    // The last visible QDialog among the top-level widgets is taken as the alert.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(widget); dialog != nullptr && dialog->isVisible())
            alert = dialog;
    }
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(QGuiApplication::modalWindow(), alert->windowHandle());
    auto *ok = alert->findChild<appkit::Button *>();
    ASSERT_NE(ok, nullptr);
    // Clicking the first Button found in the dialog hides it and ends the application-modal state.
    ok->performClick(nullptr);
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
}

TEST_F(PresentationTest, PresentingAnErrorForAWindowShowsASheetThatTestsAnswer) {
    // The first field of the queued answer is the response the presentation reports back.
    appkit::TestAnswers::answerNext({appkit::ModalResponses::alertFirstButton, {}, false});
    const foundation::NSErrorPtr error = foundation::NSError::make(
        foundation::NSCocoaErrorDomain, 4,
        {{foundation::NSLocalizedDescriptionKey, foundation::Value("The file could not be read.")},
         {foundation::NSLocalizedRecoverySuggestionErrorKey, foundation::Value("Try another file.")}});
    // Passing the window makes the presentation a sheet on that window.
    presenter->presentError(error, window());
    const std::vector<appkit::TestAnswers::Presentation> &shown = appkit::TestAnswers::presentations();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].asSheet);
    // The message and informative text come from the error's localized description and its
    // recovery suggestion, and a single OK button is added.
    EXPECT_EQ(shown[0].messageText, "The file could not be read.");
    EXPECT_EQ(shown[0].informativeText, "Try another file.");
    EXPECT_EQ(shown[0].buttonTitles, std::vector<std::string>{"OK"});
    EXPECT_EQ(shown[0].response, appkit::ModalResponses::alertFirstButton);
}

TEST_F(PresentationTest, AnAlertAnswersWithItsButtonsInOrder) {
    auto alert = appkit::Alert::make();
    alert->setMessageText("There is currently an import or sync operation in progress.");
    alert->addButtonWithTitle("Finish");
    alert->addButtonWithTitle("Quit");
    appkit::TestAnswers::answerNext({appkit::ModalResponses::alertSecondButton, {}, false});
    // The queued answer is returned without running a dialog.
    EXPECT_EQ(alert->runModal(), appkit::ModalResponses::alertSecondButton);
    // Unanswered in a test, a modal alert ends at once.
    EXPECT_EQ(alert->runModal(), appkit::ModalResponses::abort);

    // A sheet a person answers: Return is the first button.
    appkit::ModalResponse answered = 0;
    auto sheet = appkit::Alert::make();
    sheet->addButtonWithTitle("Delete");
    sheet->addButtonWithTitle("Cancel");
    sheet->setShowsSuppressionButton(true);
    // Begins the sheet and returns; the handler receives the response later. It writes into
    // answered by reference, and answered is declared before sheet, so it outlives the sheet.
    sheet->beginSheetModalForWindow(window(), [&](appkit::ModalResponse response) { answered = response; });
    // The dialog may not exist yet when beginSheetModalForWindow returns, so the test waits until
    // it exists and is visible.
    ASSERT_TRUE(test_support::runUntil([&] { return sheet->dialog() != nullptr && sheet->dialog()->isVisible(); }));
    sheet->suppressionButton()->performClick(nullptr);
    // Escape answers with the second button, Cancel, and the handler has already run by the time
    // keyClick returns.
    QTest::keyClick(sheet->dialog()->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(answered, appkit::ModalResponses::alertSecondButton);
    // The suppression checkbox keeps its state after the sheet is answered.
    EXPECT_EQ(sheet->suppressionButton()->state(), appkit::ControlStateValue::on);
}
