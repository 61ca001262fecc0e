#include "tests/platform/appkit/responder/ResponderFixture.h"

#include "platform/appkit/ComboBox.h"
#include "platform/appkit/TextFieldDelegate.h"

#include <functional>

using namespace responder_tests;

namespace {

class RefusingView : public FocusView {
public:
    bool refuses = false;
    bool resignFirstResponder() override {
        FocusView::resignFirstResponder();
        return !refuses;
    }
};

// Records the field's action with the value it had then, and may refuse to let editing end.
class FieldOwner : public appkit::Object, public appkit::TextFieldDelegate {
public:
    std::vector<std::string> committed;
    bool allowEnd = true;
    appkit::TextField *field = nullptr;

    FieldOwner() {
        setActionHandler("commit:", [this](appkit::Object *) { committed.push_back(field->stringValue()); });
    }
    bool textShouldEndEditing(appkit::TextField &) override { return allowEnd; }
};

} // namespace

class FocusTest : public ResponderTest {
protected:
    void SetUp() override {
        ResponderTest::SetUp();
        a = new RefusingView;
        b = new RefusingView;
        a->name = "a";
        b->name = "b";
        a->log = b->log = &log;
        a->setMinimumSize(100, 30);
        b->setMinimumSize(100, 30);
        child().view()->layout()->addWidget(a);
        child().view()->layout()->addWidget(b);
        owner.field = child().field;
        child().field->setTarget(&owner);
        child().field->setAction("commit:");
        child().field->setDelegate(&owner);
        ASSERT_TRUE(test_support::runUntilIdle());
    }

    void click(QWidget *widget) {
        QTest::mouseClick(handle(), Qt::LeftButton, {}, widget->mapTo(window, widget->rect().center()));
    }
    void type(const std::string &text) {
        for (char key : text)
            QTest::keyClick(handle(), key);
    }

    RefusingView *a = nullptr;
    RefusingView *b = nullptr;
    std::vector<std::string> log;
    FieldOwner owner;
};

TEST_F(FocusTest, ClicksPairBecomingWithResigningAndARefusalKeepsTheFocus) {
    click(a);
    click(b);
    EXPECT_EQ(log, (std::vector<std::string>{"become a", "resign a", "become b"}));
    EXPECT_EQ(window->firstResponder(), b);

    log.clear();
    b->refuses = true;
    click(a);
    EXPECT_EQ(log, std::vector<std::string>{"resign b"});
    EXPECT_EQ(QApplication::focusWidget(), b);
    EXPECT_EQ(window->firstResponder(), b);
    EXPECT_FALSE(window->makeFirstResponder(a));
    EXPECT_EQ(window->firstResponder(), b);
}

TEST_F(FocusTest, EndingEditingCommitsTheTypedValueThroughTheFieldsAction) {
    click(child().field);
    type("beat");
    EXPECT_TRUE(owner.committed.empty());
    EXPECT_TRUE(window->makeFirstResponder(nullptr));
    EXPECT_EQ(owner.committed, std::vector<std::string>{"beat"});
    EXPECT_EQ(window->firstResponder(), window);
    EXPECT_FALSE(child().field->isEditing());

    // A field whose delegate will not let editing end keeps the focus and commits nothing.
    click(child().field);
    type("s");
    owner.allowEnd = false;
    EXPECT_FALSE(window->makeFirstResponder(nullptr));
    click(a);
    EXPECT_EQ(window->firstResponder(), child().field);
    EXPECT_EQ(owner.committed.size(), 1u);
}

// A combo box holds the focus for its field: text typed into it is committed wherever the editing ends, as
// a text field's is, and its delegate may keep it editing.
TEST_F(FocusTest, AComboBoxCommitsTypedTextWhereverItsEditingEnds) {
    auto *combo = new appkit::ComboBox;
    combo->addItemsWithObjectValues({"Alpha", "Beta"});
    child().view()->layout()->addWidget(combo);
    FieldOwner comboOwner;
    comboOwner.field = combo->textField();
    combo->setTarget(&comboOwner);
    combo->setAction("commit:");
    combo->setDelegate(&comboOwner);
    ASSERT_TRUE(test_support::runUntilIdle());

    struct Case {
        const char *name;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"no first responder", [&] { EXPECT_TRUE(window->makeFirstResponder(nullptr)); }},
        {"Tab", [&] { QTest::keyClick(handle(), Qt::Key_Tab); }},
        {"a click elsewhere", [&] { click(a); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        click(combo);
        EXPECT_EQ(window->firstResponder(), combo);
        EXPECT_TRUE(combo->textField()->isEditing());
        QTest::keyClick(handle(), Qt::Key_A, Qt::ControlModifier);
        type(c.name);
        const std::size_t before = comboOwner.committed.size();
        c.end();
        ASSERT_EQ(comboOwner.committed.size(), before + 1);
        EXPECT_EQ(comboOwner.committed.back(), c.name);
        EXPECT_FALSE(combo->textField()->isEditing());
        EXPECT_NE(window->firstResponder(), combo);
    }

    // A delegate that will not let editing end keeps the focus in the box, and nothing is committed.
    click(combo);
    type("s");
    comboOwner.allowEnd = false;
    EXPECT_FALSE(window->makeFirstResponder(nullptr));
    click(a);
    EXPECT_EQ(window->firstResponder(), combo);
    EXPECT_EQ(comboOwner.committed.size(), std::size(cases));
    comboOwner.allowEnd = true;
}

TEST_F(FocusTest, AbortingEditingRestoresTheValueEditingBeganWith) {
    child().field->setStringValue("before");
    click(child().field);
    QTest::keyClick(handle(), Qt::Key_End);
    type(" and after");
    EXPECT_EQ(child().field->stringValue(), "before and after");
    EXPECT_TRUE(child().field->abortEditing());
    EXPECT_EQ(child().field->stringValue(), "before");
    EXPECT_FALSE(child().field->isEditing());
    EXPECT_EQ(window->firstResponder(), window);
    EXPECT_TRUE(owner.committed.empty());
    EXPECT_FALSE(child().field->abortEditing());
}

TEST_F(FocusTest, ValuesSetByCodeSendNothingAndReturnSendsTheAction) {
    struct ChangeCounter : appkit::Object, appkit::TextFieldDelegate {
        int changes = 0;
        void textDidChange(appkit::TextField &) override { ++changes; }
    } counter;
    child().field->setDelegate(&counter);
    click(child().field);
    child().field->setStringValue("set by code");
    EXPECT_TRUE(window->makeFirstResponder(nullptr));
    EXPECT_TRUE(owner.committed.empty());
    EXPECT_EQ(counter.changes, 0);

    click(child().field);
    type("x");
    QTest::keyClick(handle(), Qt::Key_Return);
    EXPECT_EQ(counter.changes, 1);
    EXPECT_EQ(owner.committed.size(), 1u);
    // Return does not end up in the main menu, and editing goes on.
    EXPECT_TRUE(child().field->isEditing());
    EXPECT_EQ(window->firstResponder(), child().field);
}

// A delegate that hands the keys elsewhere when a session ends takes them for good at Return: no new session
// begins in the field, which keeps no selection and takes no more keys, as after any other end of editing.
TEST_F(FocusTest, ReturnWhoseDelegateHandsTheKeysElsewhereLeavesTheFieldUnedited) {
    struct HandingOn : FieldOwner {
        std::function<void()> atEnd;
        void textDidEndEditing(appkit::TextField &) override { atEnd(); }
    };
    struct Case {
        const char *name;
        appkit::Responder *handedTo;
        appkit::Responder *firstResponder;
    };
    const Case cases[] = {{"a view", a, a}, {"the window", nullptr, window}};
    appkit::TextField &field = *child().field;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HandingOn delegate;
        delegate.field = &field;
        delegate.atEnd = [&] { window->makeFirstResponder(c.handedTo); };
        field.setDelegate(&delegate);
        field.setTarget(&delegate);
        click(&field);
        QTest::keyClick(handle(), Qt::Key_A, Qt::ControlModifier);
        type(c.name);
        QTest::keyClick(handle(), Qt::Key_Return);
        EXPECT_EQ(delegate.committed, std::vector<std::string>{c.name});
        EXPECT_EQ(window->firstResponder(), c.firstResponder);
        EXPECT_FALSE(field.isEditing());
        EXPECT_FALSE(field.hasFocus());
        EXPECT_FALSE(field.hasSelectedText()) << "\"" << field.selectedText().toStdString() << "\"";
        type("z");
        EXPECT_EQ(field.stringValue(), c.name);
        field.setDelegate(&owner);
        field.setTarget(&owner);
    }
}

namespace {

// Records the click count of every mouse-down it gets.
class ClickCountingView : public FocusView {
public:
    std::vector<int> counts;
    void mouseDown(const appkit::Event &event) override { counts.push_back(event.clickCount()); }
};

} // namespace

// Qt reports the second press of a double click to the window twice, as a press and as the double click that
// widgets get in its place: the view sees one press counting two, as the platform's server reports it.
TEST_F(FocusTest, TheSecondPressOfADoubleClickCountsTwoOnce) {
    auto *view = new ClickCountingView;
    view->setMinimumSize(100, 30);
    child().view()->layout()->addWidget(view);
    ASSERT_TRUE(test_support::runUntilIdle());
    const QPoint centre = view->mapTo(window, view->rect().center());
    QTest::mouseClick(handle(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(handle(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(view->counts, (std::vector<int>{1, 1, 2}));
}
