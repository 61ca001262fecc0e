#include "ui/tracks/LXSearchResultsFieldCommands.h"

#include <QLineEdit>
#include <QString>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The toolbar field as it behaves (it opens the popover on text in popover mode, closes it when emptied,
// empties itself when the popover closes through it in popover mode), with a popover and results that
// record what the commands do to them.
class FakeField final : public LXSearchResultsField {
public:
    enum class Focus { field, nextKeyView, results };

    std::string fieldText;
    bool popoverMode = true;
    bool shown = false;
    Focus focus = Focus::field;
    // In UTF-16 units; none without a field editor.
    std::optional<appkit::FieldEditor::Range> selection = appkit::FieldEditor::Range{};
    bool results = false;
    bool resultSelected = false;
    std::vector<std::optional<std::string>> filters;
    std::vector<std::string> searches;
    int clears = 0;

    // The user types (or deletes): the field sends its action, then opens or closes the popover.
    void type(const std::string &text) {
        fieldText = text;
        focus = Focus::field;
        putCaretAtEnd();
        LXSearchResultsFieldCommands::performSearch(*this);
        if (popoverMode && !shown && !text.empty())
            shown = true;
        else if (shown && text.empty())
            performClosePopover();
    }

    std::string text() const override { return fieldText; }
    void setText(const std::string &text) override { fieldText = text; }
    bool showPopoverOnSearch() const override { return popoverMode; }
    void setShowPopoverOnSearch(bool show) override { popoverMode = show; }
    bool isPopoverShown() const override { return shown; }
    void performClosePopover() override {
        if (popoverMode)
            fieldText.clear();
        shown = false;
    }
    void closePopover() override { shown = false; }
    void focusNextKeyView() override { focus = Focus::nextKeyView; }
    std::optional<appkit::FieldEditor::Range> editorSelection() const override {
        return focus == Focus::field ? selection : std::nullopt;
    }
    std::size_t editorLength() const override {
        return static_cast<std::size_t>(QString::fromStdString(fieldText).size());
    }
    void putCaretAtEnd() override { selection = appkit::FieldEditor::Range{editorLength(), 0}; }
    void postFilter(const std::optional<std::string> &text) override { filters.push_back(text); }
    bool hasResults() const override { return results; }
    void moveFocusToFirstResult() override {
        focus = Focus::results;
        resultSelected = true;
    }
    void deselectAllResults() override { resultSelected = false; }
    void clearResults() override { ++clears; }
    void search(const std::string &text) override { searches.push_back(text); }

    bool command(const appkit::Selector &selector) {
        return LXSearchResultsFieldCommands::doCommandBySelector(*this, selector);
    }
};

using Filters = std::vector<std::optional<std::string>>;

} // namespace

TEST(LXSearchResultsFieldCommands, ReturnCommitsTheTextAsTheFilterUntilTheFieldIsEmptied) {
    FakeField field;
    field.type("j");
    field.type("jazz");
    EXPECT_TRUE(field.shown);
    EXPECT_EQ(field.searches, (std::vector<std::string>{"j", "jazz"}));
    EXPECT_TRUE(field.filters.empty()) << "searching leaves the library filter alone";

    field.selection = appkit::FieldEditor::Range{1, 2};
    ASSERT_TRUE(field.command("insertNewline:"));
    EXPECT_FALSE(field.shown);
    EXPECT_EQ(field.fieldText, "jazz") << "the close did not empty the field";
    EXPECT_EQ(field.focus, FakeField::Focus::nextKeyView);
    EXPECT_EQ(field.filters, (Filters{"jazz"}));
    EXPECT_FALSE(field.popoverMode);

    // Filter mode: each edit is the filter, raw, and nothing opens or searches.
    field.type("jazz \"live\"");
    field.type("jazz");
    EXPECT_FALSE(field.shown);
    EXPECT_EQ(field.searches.size(), 2u);
    EXPECT_EQ(field.filters, (Filters{"jazz", "jazz \"live\"", "jazz"}));
    EXPECT_TRUE(field.command("insertNewline:")) << "Return without the popover is taken and does nothing";
    EXPECT_EQ(field.filters.size(), 3u);

    // Emptied: the filter goes, and the next text opens the popover again.
    field.type("");
    EXPECT_EQ(field.filters.back(), std::nullopt);
    EXPECT_EQ(field.clears, 0);
    field.type("b");
    EXPECT_TRUE(field.shown);
    EXPECT_EQ(field.searches.back(), "b");
    EXPECT_EQ(field.filters.size(), 4u);
}

TEST(LXSearchResultsFieldCommands, EscapeClearsTheFilterThenReturnsToPopoverMode) {
    FakeField field;
    field.type("jazz");
    field.command("insertNewline:");
    field.type("jazzy");

    // In filter mode with text: text and filter go, the mode stays.
    EXPECT_TRUE(field.command("cancelOperation:"));
    EXPECT_EQ(field.fieldText, "");
    EXPECT_EQ(field.filters, (Filters{"jazz", "jazzy", std::nullopt}));
    EXPECT_FALSE(field.popoverMode);
    field.type("s");
    EXPECT_FALSE(field.shown);
    EXPECT_EQ(field.filters.back(), "s");
    field.command("cancelOperation:");

    // On the empty field: the focus moves on and popover mode is back.
    EXPECT_EQ(field.focus, FakeField::Focus::field);
    EXPECT_TRUE(field.command("cancelOperation:"));
    EXPECT_EQ(field.focus, FakeField::Focus::nextKeyView);
    EXPECT_TRUE(field.popoverMode);
    EXPECT_EQ(field.filters.size(), 5u);
    field.type("t");
    EXPECT_TRUE(field.shown);
    EXPECT_EQ(field.searches, (std::vector<std::string>{"jazz", "t"}));

    // With the popover shown, Escape closes it without asking the field: the text stays until Escape
    // itself clears it, and the library filter is removed as in filter mode.
    EXPECT_TRUE(field.command("cancelOperation:"));
    EXPECT_FALSE(field.shown);
    EXPECT_EQ(field.fieldText, "");
    EXPECT_EQ(field.filters.back(), std::nullopt);
    EXPECT_TRUE(field.popoverMode);
}

TEST(LXSearchResultsFieldCommands, ClearingTheFieldEmptiesTheResultsOrRemovesTheFilter) {
    FakeField field;
    field.type("a");
    field.type("");
    EXPECT_FALSE(field.shown);
    EXPECT_EQ(field.clears, 1);
    EXPECT_TRUE(field.filters.empty()) << "the popover's results go, the filter is not touched";

    field.type("a");
    field.resultSelected = true;
    field.type("ab");
    EXPECT_EQ(field.searches.back(), "ab");
    EXPECT_FALSE(field.resultSelected) << "a new search starts without a selected result";
}

TEST(LXSearchResultsFieldCommands, DownGoesIntoTheResultsOnlyFromTheEndOfTheText) {
    struct Case {
        const char *name;
        std::optional<appkit::FieldEditor::Range> selection;
        bool results;
        bool handled;
    };
    // "a😀" is three UTF-16 units.
    for (const Case &entry : {
             Case{"caret at the end", appkit::FieldEditor::Range{3, 0}, true, true},
             Case{"caret inside the text", appkit::FieldEditor::Range{1, 0}, true, false},
             Case{"a selection reaching the end", appkit::FieldEditor::Range{1, 2}, true, false},
             Case{"no results", appkit::FieldEditor::Range{3, 0}, false, false},
             Case{"no field editor", std::nullopt, true, true},
         }) {
        FakeField field;
        field.type("x");
        field.fieldText = "a\xF0\x9F\x98\x80";
        field.results = entry.results;
        field.selection = entry.selection;
        field.focus = entry.selection ? FakeField::Focus::field : FakeField::Focus::nextKeyView;
        EXPECT_EQ(field.command("moveDown:"), entry.handled) << entry.name;
        EXPECT_EQ(field.resultSelected, entry.handled) << entry.name;
    }
}

TEST(LXSearchResultsFieldCommands, TabClosesTheShownPopoverAndLetsTheFocusMoveOn) {
    FakeField field;
    EXPECT_FALSE(field.command("insertTab:"));
    field.type("rock");
    EXPECT_FALSE(field.command("insertTab:")) << "the field editor moves the focus";
    EXPECT_FALSE(field.shown);
    EXPECT_EQ(field.fieldText, "") << "closing in popover mode empties the field";
    EXPECT_TRUE(field.filters.empty());

    for (const char *other : {"moveUp:", "insertBacktab:", "deleteBackward:"})
        EXPECT_FALSE(field.command(other)) << other;
}
