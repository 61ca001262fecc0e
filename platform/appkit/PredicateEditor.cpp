/*
 * Keeps the editor's rows as a tree of Row records under root_, each owning its own copy of one
 * row template, and shows them as one column of row views in the order of a depth-first walk. Rows
 * come from setObjectValue, which matches every part of a predicate to a template, or from the add
 * buttons; objectValue walks the same tree to build the predicate back. Every change to the tree
 * ends in relayout, which rebuilds order_ and the layout; an add, a removal or a template switch
 * also sends the action. A comparison row's key and operator pop-ups are refilled with the keys
 * and operators of all templates, and their item tags say which template a choice moves the row
 * to.
 */
#include "platform/appkit/PredicateEditor.h"

#include "platform/appkit/MenuItem.h"
#include "platform/appkit/PopUpButton.h"
#include "platform/foundation/Bundle.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace appkit {

namespace {
// Item tags of the key and operator pop-ups above those of the row's own template: a key of another
// template (base + the key's index among all keys), an operator of another template (base + template
// index × 1000 + operator index).
constexpr int otherKeyTag = 10000;
// operatorChosen decodes a tag as (tag − 20000) / 1000 and (tag − 20000) % 1000, so 22003 is
// operator 3 of template 2; the split holds while a template has fewer than 1000 operators.
// keyChosen and operatorChosen treat any tag below its base as one of the row's own items.
constexpr int otherOperatorTag = 20000;

// The title lookup holds copies, so that a template kept by the caller never reaches back into a gone
// editor.
PredicateEditorRowTemplate::TitleFunction titleLookup(std::string table, std::map<std::string, std::string> titles) {
    // With a strings table set, the key is looked up there with the caller's English title for it,
    // else the given English text, as the fallback; with no table the fallback itself is the
    // title.
    return [table = std::move(table), titles = std::move(titles)](const std::string &key, const std::string &english) {
        const auto found = titles.find(key);
        const std::string fallback = found != titles.end() ? found->second : english;
        return table.empty() ? fallback : foundation::Bundle::localizedString(key, {}, fallback, table);
    };
}
} // namespace

// Remembers the modifiers of the click (or key press) that pressed it, so that the add button can tell an
// Alt-click.
class PredicateEditor::RowButton : public QToolButton {
public:
    // TabFocus: reachable with Tab, but a click does not take the focus.
    explicit RowButton(const QString &text, QWidget *parent) : QToolButton(parent) {
        setText(text);
        setAutoRaise(false);
        setFixedSize(20, 20);
        setFocusPolicy(Qt::TabFocus);
    }
    // Reads and clears, so a later click without Alt does not inherit an earlier Alt.
    Qt::KeyboardModifiers takeModifiers() { return std::exchange(modifiers_, Qt::NoModifier); }

protected:
    // Stored before the base handler, which emits clicked during the release, so the add button's
    // slot already sees them.
    void mouseReleaseEvent(QMouseEvent *event) override {
        modifiers_ = event->modifiers();
        QToolButton::mouseReleaseEvent(event);
    }
    // A key press can also click the button; its modifiers wait here until taken.
    void keyPressEvent(QKeyEvent *event) override {
        modifiers_ = event->modifiers();
        QToolButton::keyPressEvent(event);
    }

private:
    Qt::KeyboardModifiers modifiers_ = Qt::NoModifier;
};

// One node of the rows' tree: children own their subtrees, parent is a plain back pointer, and the
// view with its two buttons stays null until buildView. Rows live in unique_ptrs, so a Row's
// address stays fixed while sibling vectors grow or shrink, which the slots capturing a Row
// pointer rely on.
struct PredicateEditor::Row {
    std::unique_ptr<PredicateEditorRowTemplate> rowTemplate;
    // Index into templates_ of the template rowTemplate was copied from; setUpOperatorPopUp skips
    // that template when listing other operators.
    int templateIndex = -1;
    Row *parent = nullptr;
    std::vector<std::unique_ptr<Row>> children;
    QWidget *view = nullptr;
    RowButton *addButton = nullptr;
    RowButton *removeButton = nullptr;

    // Children go first, each hiding its own view and scheduling its deletion; rowTemplate is
    // destroyed after this body, while the view still exists, so the template views inside it are
    // left to Qt.
    ~Row() {
        children.clear();
        // Later: the row may go while one of its own views reports a click.
        if (view != nullptr) {
            // Hidden at once so the row leaves the screen before the deferred deletion runs.
            view->hide();
            view->deleteLater();
        }
    }
    int depth() const {
        int depth = 0;
        for (const Row *row = parent; row != nullptr; row = row->parent)
            ++depth;
        return depth;
    }
};

// Rows stack from the top with no gaps, so each row takes exactly rowHeight().
PredicateEditor::PredicateEditor(QWidget *parent) : QWidget(parent), Control(static_cast<QWidget &>(*this)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->setAlignment(Qt::AlignTop);
}

PredicateEditor::~PredicateEditor() = default;

// The string that identifies a key across templates: the key path, or the description for other
// expression kinds; two templates share a key only when these strings are equal.
std::string PredicateEditor::keyOf(const foundation::NSExpression &expression) {
    return expression.expressionType() == foundation::NSExpressionType::keyPath ? expression.keyPath()
                                                                                : expression.description();
}

// The same lookup the rows get, built on each call from the current table and English titles.
std::string PredicateEditor::titleFor(const std::string &key, const std::string &english) const {
    return titleLookup(table_, englishTitles_)(key, english);
}

void PredicateEditor::setFormattingStringsFilename(std::string table,
                                                   std::map<std::string, std::string> englishTitles) {
    table_ = std::move(table);
    englishTitles_ = std::move(englishTitles);
    const auto function = titleLookup(table_, englishTitles_);
    for (const auto &rowTemplate : templates_)
        rowTemplate->setTitleFunction(function);
}

void PredicateEditor::setRowTemplates(std::vector<std::shared_ptr<PredicateEditorRowTemplate>> templates) {
    // Resetting root_ frees every row; order_ still points at them until relayout below clears it,
    // so nothing in between may read order_.
    templates_ = std::move(templates);
    root_.reset();
    // Gives the new templates the current title lookup.
    setFormattingStringsFilename(table_, englishTitles_);
    relayout();
}

// The template new rows use: the first that is not compound and has at least one key; -1 when
// there is none, and then addRowAfter does nothing.
int PredicateEditor::firstComparisonTemplate() const {
    for (std::size_t i = 0; i < templates_.size(); ++i)
        if (!templates_[i]->isCompound() && !templates_[i]->leftExpressions().empty())
            return static_cast<int>(i);
    return -1;
}

// Distinct keys in first-seen order, template by template; a key's position here is what its key
// pop-up tag encodes (10000 + position).
std::vector<std::string> PredicateEditor::globalKeys() const {
    std::vector<std::string> keys;
    for (const auto &rowTemplate : templates_)
        for (const auto &left : rowTemplate->leftExpressions())
            if (std::find(keys.begin(), keys.end(), keyOf(*left)) == keys.end())
                keys.push_back(keyOf(*left));
    return keys;
}

// Each row gets its own copy, so its views and selections are its own; the copy takes the editor's
// current title lookup.
std::unique_ptr<PredicateEditor::Row> PredicateEditor::makeRow(int templateIndex, Row *parent) {
    auto row = std::make_unique<Row>();
    row->templateIndex = templateIndex;
    row->parent = parent;
    row->rowTemplate = templates_[templateIndex]->copy();
    row->rowTemplate->setTitleFunction(titleLookup(table_, englishTitles_));
    return row;
}

std::unique_ptr<PredicateEditor::Row> PredicateEditor::rowsForPredicate(const foundation::NSPredicate &predicate,
                                                                        Row *parent, std::string &error) {
    // Keeps the template with the highest match; with the strict >, a template only wins with a
    // match above 0 and the first of equal matches wins. A compound row then builds one child per
    // subpredicate, and any failure below returns null, freeing the partly built row through its
    // unique_ptr.
    int best = -1;
    double bestMatch = 0;
    for (std::size_t i = 0; i < templates_.size(); ++i) {
        const double match = templates_[i]->matchForPredicate(predicate);
        if (match > bestMatch) {
            best = static_cast<int>(i);
            bestMatch = match;
        }
    }
    if (best < 0) {
        error = "No row template matches the predicate";
        return nullptr;
    }
    auto row = makeRow(best, parent);
    if (row->rowTemplate->isCompound()) {
        const auto *compound = dynamic_cast<const foundation::NSCompoundPredicate *>(&predicate);
        // An empty compound is refused rather than shown as a compound row with no rows.
        if (compound == nullptr || compound->subpredicates().empty()) {
            error = "No row template matches the predicate";
            return nullptr;
        }
        for (const auto &subpredicate : compound->subpredicates()) {
            if (subpredicate == nullptr) {
                error = "No row template matches the predicate";
                return nullptr;
            }
            auto child = rowsForPredicate(*subpredicate, row.get(), error);
            if (child == nullptr)
                return nullptr;
            row->children.push_back(std::move(child));
        }
    }
    // Runs after the children exist; it selects the key, operator and constant (or the compound
    // type) in the copy's views, which makeViews creates here, ahead of buildView.
    row->rowTemplate->setPredicate(predicate);
    return row;
}

bool PredicateEditor::setObjectValue(const std::shared_ptr<const foundation::NSPredicate> &predicate,
                                     std::string *error) {
    // The new tree is built aside and only replaces root_ on success, so a failure leaves the
    // shown rows untouched.
    std::string reason;
    std::unique_ptr<Row> root;
    if (predicate == nullptr)
        reason = "No predicate";
    else
        root = rowsForPredicate(*predicate, nullptr, reason);
    if (root == nullptr) {
        if (error != nullptr)
            *error = reason;
        return false;
    }
    // Replacing root_ frees the old rows, whose views go later; relayout rebuilds order_ at once.
    // No action is sent for a value set by code.
    root_ = std::move(root);
    relayout();
    return true;
}

std::shared_ptr<const foundation::NSPredicate> PredicateEditor::objectValue() const {
    // A row that builds no predicate leaves the whole value without one: the rules never lose a row silently.
    const auto predicate = [](const auto &self, Row &row) -> std::shared_ptr<const foundation::NSPredicate> {
        // Children are built first and their predicates handed to this row's template; a
        // comparison row has no children and gets an empty list. Example: All[name is x, age > 3]
        // yields the two comparisons, then one and-compound over both.
        PredicateEditorRowTemplate::Subpredicates subpredicates;
        for (const auto &child : row.children) {
            auto subpredicate = self(self, *child);
            if (subpredicate == nullptr)
                return nullptr;
            subpredicates.push_back(std::move(subpredicate));
        }
        return row.rowTemplate->predicateWithSubpredicates(subpredicates);
    };
    // The lambda takes itself as its first argument so that it can recurse.
    return root_ ? predicate(predicate, *root_) : nullptr;
}

void PredicateEditor::setEditable(bool editable) {
    editable_ = editable;
    // Views built later take editable_ in buildView; this covers the ones already shown.
    for (Row *row : order_)
        row->view->setEnabled(editable);
}

// The row view is a child of the editor; adding the template's views to its layout reparents them
// into it, so Qt deletes them with the row's view. A comparison row's pop-ups are refilled with
// editor-wide keys and operators, and the buttons sit after a stretch at the right end.
void PredicateEditor::buildView(Row &row) {
    row.view = new QWidget(this);
    row.view->setFixedHeight(rowHeight());
    auto *layout = new QHBoxLayout(row.view);
    layout->setSpacing(6);
    for (QWidget *view : row.rowTemplate->templateViews()) {
        layout->addWidget(view);
        view->show();
    }
    if (!row.rowTemplate->isCompound()) {
        setUpKeyPopUp(row);
        setUpOperatorPopUp(row);
    }
    layout->addStretch(1);
    row.removeButton = new RowButton(QStringLiteral("\u2212"), row.view);
    row.addButton = new RowButton(QStringLiteral("+"), row.view);
    layout->addWidget(row.removeButton);
    layout->addWidget(row.addButton);
    // A pointer to the Row itself, whose address stays fixed for as long as the row exists.
    Row *target = &row;
    connect(row.removeButton, &QToolButton::clicked, this, [this, target] { removeRow(*target); });
    connect(row.addButton, &QToolButton::clicked, this,
            [this, target] { addRowAfter(*target, target->addButton->takeModifiers().testFlag(Qt::AltModifier)); });
    const std::vector<QWidget *> views = row.rowTemplate->templateViews();
    // Only the first two views of a comparison row can be the key and the operator pop-up, in that
    // order as templateViews returns them. activated fires on a choice by the user, not when code
    // selects an item, so refilling a pop-up does not loop back here.
    for (std::size_t i = 0; i < views.size() && i < 2 && !row.rowTemplate->isCompound(); ++i)
        if (auto *popUp = dynamic_cast<PopUpButton *>(views[i]))
            connect(popUp, &QComboBox::activated, this, [this, target, popUp, i](int) {
                // An empty selection reads as tag 0, which counts as an own key or operator:
                // keyChosen only refills the operators and operatorChosen does nothing.
                const int tag = popUp->selectedItem() ? popUp->selectedItem()->tag() : 0;
                if (i == 0)
                    keyChosen(*target, tag);
                else
                    operatorChosen(*target, tag);
            });
    row.view->setEnabled(editable_);
}

// Lists every key of every template so the user can switch to another template's key. A key this
// template has carries its own index as tag, which the template's selection reads; any other
// carries 10000 + its position among all keys. Example: templates A [name, age] and B [date], a
// row of B: name 10000, age 10001, date 0.
void PredicateEditor::setUpKeyPopUp(Row &row) {
    const std::vector<QWidget *> views = row.rowTemplate->templateViews();
    auto *popUp = views.empty() ? nullptr : dynamic_cast<PopUpButton *>(views[0]);
    if (popUp == nullptr)
        return;
    const auto &lefts = row.rowTemplate->leftExpressions();
    // Read before setItems replaces the menu and selected again after it; with no selection the
    // first key is taken.
    const int selected = std::max(row.rowTemplate->indexOfSelectedLeftExpression(), 0);
    std::vector<std::pair<std::string, int>> items;
    const std::vector<std::string> keys = globalKeys();
    for (std::size_t k = 0; k < keys.size(); ++k) {
        int tag = otherKeyTag + static_cast<int>(k);
        for (std::size_t i = 0; i < lefts.size(); ++i)
            if (keyOf(*lefts[i]) == keys[k])
                tag = static_cast<int>(i);
        items.emplace_back(titleFor(keys[k], keys[k]), tag);
    }
    PredicateEditorRowTemplate::setItems(*popUp, items);
    popUp->selectItemWithTag(selected);
}

// Own operators keep their operator-type tags, as in the template's own menu, followed by the
// operators of every other comparison template that also has the current key, tagged 20000 +
// template × 1000 + index. Example: key age also in template 2, whose operator 3 gets 22003.
void PredicateEditor::setUpOperatorPopUp(Row &row) {
    const std::vector<QWidget *> views = row.rowTemplate->templateViews();
    auto *popUp = views.size() < 2 ? nullptr : dynamic_cast<PopUpButton *>(views[1]);
    const int keyIndex = row.rowTemplate->indexOfSelectedLeftExpression();
    // Nothing to refill while none of the row's own keys is selected.
    if (popUp == nullptr || keyIndex < 0)
        return;
    const std::string key = keyOf(*row.rowTemplate->leftExpressions()[keyIndex]);
    const int selected = std::max(row.rowTemplate->indexOfSelectedOperator(), 0);
    std::vector<std::pair<std::string, int>> items;
    const auto &operators = row.rowTemplate->operators();
    const std::vector<std::string> titles = row.rowTemplate->operatorTitles();
    for (std::size_t i = 0; i < operators.size(); ++i)
        items.emplace_back(titles[i], static_cast<int>(operators[i]));
    for (std::size_t t = 0; t < templates_.size(); ++t) {
        const auto &other = *templates_[t];
        if (static_cast<int>(t) == row.templateIndex || other.isCompound())
            continue;
        const auto &lefts = other.leftExpressions();
        if (std::none_of(lefts.begin(), lefts.end(), [&](const auto &left) { return keyOf(*left) == key; }))
            continue;
        const std::vector<std::string> otherTitles = other.operatorTitles();
        for (std::size_t i = 0; i < otherTitles.size(); ++i)
            items.emplace_back(otherTitles[i], otherOperatorTag + static_cast<int>(t) * 1000 + static_cast<int>(i));
    }
    PredicateEditorRowTemplate::setItems(*popUp, items);
    // Selects again the own operator chosen before the refill, or the first when there was none.
    row.rowTemplate->selectOperatorAtIndex(selected);
}

// A tag below 10000 is one of the row's own keys, so only the operator list follows it. Otherwise
// the row moves to the first comparison template with that key, that key and its first operator
// selected; a tag past the key list is ignored.
void PredicateEditor::keyChosen(Row &row, int tag) {
    if (tag < otherKeyTag) {
        setUpOperatorPopUp(row);
        return;
    }
    const std::vector<std::string> keys = globalKeys();
    const std::size_t k = static_cast<std::size_t>(tag - otherKeyTag);
    if (k >= keys.size())
        return;
    for (std::size_t t = 0; t < templates_.size(); ++t) {
        const auto &lefts = templates_[t]->leftExpressions();
        for (std::size_t i = 0; i < lefts.size(); ++i)
            if (!templates_[t]->isCompound() && keyOf(*lefts[i]) == keys[k]) {
                replaceTemplate(row, static_cast<int>(t), static_cast<int>(i), 0);
                return;
            }
    }
}

// An own operator (tag below 20000) is read from the pop-up when the predicate is built, so
// nothing happens. Another template's operator moves the row to that template with the current
// key, found by key string among that template's keys; nothing happens if it lacks the key.
void PredicateEditor::operatorChosen(Row &row, int tag) {
    if (tag < otherOperatorTag)
        return;
    const int t = (tag - otherOperatorTag) / 1000;
    const int operatorIndex = (tag - otherOperatorTag) % 1000;
    if (t < 0 || t >= static_cast<int>(templates_.size()))
        return;
    // The first key is used when none of the row's own keys is selected.
    const std::string key =
        keyOf(*row.rowTemplate->leftExpressions()[std::max(row.rowTemplate->indexOfSelectedLeftExpression(), 0)]);
    const auto &lefts = templates_[t]->leftExpressions();
    for (std::size_t i = 0; i < lefts.size(); ++i)
        if (keyOf(*lefts[i]) == key) {
            replaceTemplate(row, t, static_cast<int>(i), operatorIndex);
            return;
        }
}

// The Row record keeps its place in the tree, its parent and its children; only its template copy
// and view are replaced.
void PredicateEditor::replaceTemplate(Row &row, int templateIndex, int keyIndex, int operatorIndex) {
    // The old views may be reporting the very choice that brought us here: they go later.
    row.view->hide();
    row.view->deleteLater();
    // makeRow only supplies a fresh template copy with the current title lookup; the shell it came
    // in has no view, so dropping it frees nothing else.
    auto fresh = makeRow(templateIndex, row.parent);
    row.rowTemplate = std::move(fresh->rowTemplate);
    row.templateIndex = templateIndex;
    // Made on the new copy before buildView, which reads these selections when it refills the
    // pop-ups.
    row.rowTemplate->selectLeftExpressionAtIndex(keyIndex);
    row.rowTemplate->selectOperatorAtIndex(operatorIndex);
    buildView(row);
    rowsChanged();
}

// An Alt-click with no compound template among the templates adds a plain row.
void PredicateEditor::addRowAfter(Row &row, bool compound) {
    const int comparison = firstComparisonTemplate();
    if (comparison < 0)
        return;
    int compoundTemplate = -1;
    for (std::size_t i = 0; i < templates_.size(); ++i)
        if (templates_[i]->isCompound() && compoundTemplate < 0)
            compoundTemplate = static_cast<int>(i);
    if (compound && compoundTemplate < 0)
        compound = false;
    if (row.parent == nullptr && !row.rowTemplate->isCompound()) {
        // A lone comparison row gains a compound row above it to hold the two.
        if (compoundTemplate < 0)
            return;
        // Example: a lone root row C becomes All[C], and the row added next ends up as All[C, D].
        auto newRoot = makeRow(compoundTemplate, nullptr);
        root_->parent = newRoot.get();
        newRoot->children.push_back(std::move(root_));
        root_ = std::move(newRoot);
        buildView(*root_);
    }
    // A compound row takes the new row as its first child; any other row gets it right after
    // itself in its parent.
    Row *parent = row.rowTemplate->isCompound() ? &row : row.parent;
    auto added = makeRow(compound ? compoundTemplate : comparison, parent);
    if (compound) {
        // A nested compound row starts with one comparison row, so it is never empty.
        added->children.push_back(makeRow(comparison, added.get()));
        buildView(*added->children.front());
    }
    buildView(*added);
    auto &siblings = parent->children;
    auto position = siblings.begin();
    if (parent != &row)
        position = std::find_if(siblings.begin(), siblings.end(), [&](const auto &r) { return r.get() == &row; }) + 1;
    siblings.insert(position, std::move(added));
    rowsChanged();
}

// Climbs past each ancestor of which this row is the only child, since removing the row would
// leave that ancestor empty. Null when the climb reaches the root, as that removal would empty the
// editor. Example: in All[Any[x], y] removing x removes Any; in All[Any[x]] it is refused.
PredicateEditor::Row *PredicateEditor::removalTarget(Row &row) const {
    Row *target = &row;
    while (target->parent != nullptr && target->parent->children.size() == 1)
        target = target->parent;
    return target->parent != nullptr ? target : nullptr;
}

void PredicateEditor::removeRow(Row &row) {
    Row *target = removalTarget(row);
    if (target == nullptr)
        return;
    auto &siblings = target->parent->children;
    // Erasing the unique_ptr frees the whole subtree; its views are only deleted later because
    // this runs from a click on one of them.
    siblings.erase(std::find_if(siblings.begin(), siblings.end(), [&](const auto &r) { return r.get() == target; }));
    rowsChanged();
}

// Only the layout items are deleted; the row views stay alive and are added again below.
void PredicateEditor::relayout() {
    while (QLayoutItem *item = layout_->takeAt(0))
        delete item;
    order_.clear();
    // Depth-first, each row before its children, which is the display order the row indices of the
    // accessors use.
    const auto visit = [this](const auto &self, Row &row) -> void {
        if (row.view == nullptr)
            buildView(row);
        order_.push_back(&row);
        for (const auto &child : row.children)
            self(self, *child);
    };
    if (root_)
        visit(visit, *root_);
    for (Row *row : order_) {
        // 6 px plus 18 px per nesting level: depth 2 starts 42 px from the left.
        row->view->layout()->setContentsMargins(6 + 18 * row->depth(), 0, 6, 0);
        // The root's remove button, and any whose removal would empty the editor, stay disabled.
        row->removeButton->setEnabled(removalTarget(*row) != nullptr);
        layout_->addWidget(row->view);
        row->view->show();
    }
    updateGeometry();
}

// For changes the user makes; setObjectValue and setRowTemplates lay out without sending the
// action.
void PredicateEditor::rowsChanged() {
    relayout();
    sendAction();
}

// Indices follow order_, the depth-first display order; an index out of range gives null here (and
// -1 for the nesting level).
QWidget *PredicateEditor::rowViewAtIndex(int row) const {
    return row >= 0 && row < numberOfRows() ? order_[row]->view : nullptr;
}

PredicateEditorRowTemplate *PredicateEditor::templateForRow(int row) const {
    return row >= 0 && row < numberOfRows() ? order_[row]->rowTemplate.get() : nullptr;
}

int PredicateEditor::nestingLevelOfRow(int row) const {
    return row >= 0 && row < numberOfRows() ? order_[row]->depth() : -1;
}

QAbstractButton *PredicateEditor::addButtonOfRow(int row) const {
    return row >= 0 && row < numberOfRows() ? order_[row]->addButton : nullptr;
}

QAbstractButton *PredicateEditor::removeButtonOfRow(int row) const {
    return row >= 0 && row < numberOfRows() ? order_[row]->removeButton : nullptr;
}

} // namespace appkit
