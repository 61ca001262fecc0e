#pragma once

#include "platform/appkit/Control.h"
#include "platform/appkit/PredicateEditorRowTemplate.h"
#include "platform/foundation/NSPredicate.h"

#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QVBoxLayout;

namespace appkit {

// A predicate editor (NSPredicateEditor): rows that form a tree, a compound row (All, Any or None of the
// following are true) holding rows and nested compound rows. Each row shows the views of its own copy of
// one of the row templates, then a remove and an add button; the add button adds a row of the first
// comparison template after its row (inside a compound row: as its first row), and with Alt a nested
// compound row holding one such row. A compound row never stays empty: removing its last row removes it
// too, and a removal that would empty the editor is refused. Choosing a key or an operator that belongs to
// another template moves the row to that template. The action is sent at every change of rows. Every row
// is rowHeight() tall; the editor's own height is the caller's (numberOfRows() × rowHeight()).
// Main thread only.
class PredicateEditor : public QWidget, public Control {
public:
    explicit PredicateEditor(QWidget *parent = nullptr);
    ~PredicateEditor() override;

    // Replaces the templates and clears the rows.
    void setRowTemplates(std::vector<std::shared_ptr<PredicateEditorRowTemplate>> templates);
    const std::vector<std::shared_ptr<PredicateEditorRowTemplate>> &rowTemplates() const { return templates_; }

    // The strings table of the displayed titles of keys, operators and compound types, looked up with the
    // English titles given here (or the templates' own) as the fallback. Applies to rows made afterwards.
    void setFormattingStringsFilename(std::string table, std::map<std::string, std::string> englishTitles = {});
    const std::string &formattingStringsFilename() const { return table_; }

    // The rows' predicate; null without rows, or when the template of some row builds none for what it shows.
    std::shared_ptr<const foundation::NSPredicate> objectValue() const;
    // Shows the predicate, each (sub)predicate with the template of the highest match above 0 (the first
    // on a tie). False, with the rows left as they were and the reason in *error, when some part of it has
    // no template (an empty compound has none).
    bool setObjectValue(const std::shared_ptr<const foundation::NSPredicate> &predicate, std::string *error = nullptr);

    int numberOfRows() const { return static_cast<int>(order_.size()); }
    int rowHeight() const { return 25; }
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);

    // The rows in display order: the row's view, its template, its nesting depth and its buttons.
    QWidget *rowViewAtIndex(int row) const;
    PredicateEditorRowTemplate *templateForRow(int row) const;
    int nestingLevelOfRow(int row) const;
    QAbstractButton *addButtonOfRow(int row) const;
    QAbstractButton *removeButtonOfRow(int row) const;

private:
    struct Row;
    class RowButton;

    std::unique_ptr<Row> makeRow(int templateIndex, Row *parent);
    std::unique_ptr<Row> rowsForPredicate(const foundation::NSPredicate &predicate, Row *parent, std::string &error);
    void buildView(Row &row);
    void setUpKeyPopUp(Row &row);
    void setUpOperatorPopUp(Row &row);
    void keyChosen(Row &row, int tag);
    void operatorChosen(Row &row, int tag);
    void replaceTemplate(Row &row, int templateIndex, int keyIndex, int operatorIndex);
    void addRowAfter(Row &row, bool compound);
    void removeRow(Row &row);
    Row *removalTarget(Row &row) const;
    void relayout();
    void rowsChanged();
    int firstComparisonTemplate() const;
    std::string titleFor(const std::string &key, const std::string &english) const;
    std::vector<std::string> globalKeys() const;
    static std::string keyOf(const foundation::NSExpression &expression);

    std::vector<std::shared_ptr<PredicateEditorRowTemplate>> templates_;
    std::string table_;
    std::map<std::string, std::string> englishTitles_;
    std::unique_ptr<Row> root_;
    std::vector<Row *> order_;
    QVBoxLayout *layout_;
    bool editable_ = true;
};

} // namespace appkit
