/*
 * Implements a row template in one of two forms: a compound one holding the compound types it
 * offers, or a comparison one holding left expressions, an attribute type, a modifier, operators
 * and options. Its views (a key pop-up, an operator pop-up and a value view) are made on first use
 * and hold a row's choices: setPredicate writes a predicate into them, predicateWithSubpredicates
 * reads one back, and matchForPredicate scores how well a predicate fits. Key items are tagged
 * with their index (compound types with their type value) and operator items with their operator
 * type. copy() gives a template with the same setup and title function but no views.
 */
#include "platform/appkit/PredicateEditorRowTemplate.h"

#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/PopUpButton.h"
#include "platform/appkit/TextField.h"

#include <QDateTime>
#include <QDateTimeEdit>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace appkit {

using foundation::NSComparisonPredicate;
using foundation::NSCompoundPredicate;
using foundation::NSCompoundPredicateType;
using foundation::NSExpression;
using foundation::NSExpressionType;
using foundation::NSPredicateOperatorType;
using foundation::Value;

PredicateEditorRowTemplate::PredicateEditorRowTemplate() = default;

PredicateEditorRowTemplate::PredicateEditorRowTemplate(Expressions leftExpressions, AttributeType attributeType,
                                                       foundation::NSComparisonPredicateModifier modifier,
                                                       Operators operators,
                                                       foundation::NSComparisonPredicateOptions options)
    : leftExpressions_(std::move(leftExpressions)), attributeType_(attributeType), modifier_(modifier),
      operators_(std::move(operators)), options_(options) {}

PredicateEditorRowTemplate::PredicateEditorRowTemplate(std::vector<NSCompoundPredicateType> compoundTypes)
    : compoundTypes_(std::move(compoundTypes)) {}

// QPointer turns null for a view already deleted; a view still without a parent was never placed
// in a row, so nothing else would delete it.
PredicateEditorRowTemplate::~PredicateEditorRowTemplate() {
    // A row owns the views it took through Qt's parent tree; the others are ours.
    for (const QPointer<QWidget> &view : ownedViews_)
        if (view && view->parent() == nullptr)
            delete view.data();
}

// The predicate as a comparison only when its left expression equals one of this template's keys,
// else null.
const NSComparisonPredicate *
PredicateEditorRowTemplate::comparisonOfLeftExpression(const foundation::NSPredicate &predicate) const {
    const auto *comparison = dynamic_cast<const NSComparisonPredicate *>(&predicate);
    if (comparison == nullptr || std::none_of(leftExpressions_.begin(), leftExpressions_.end(), [&](const auto &left) {
            return left->isEqual(*comparison->leftExpression());
        }))
        return nullptr;
    return comparison;
}

// Titles go through the editor's lookup when one is set; callers here pass the English text as the
// lookup key too.
std::string PredicateEditorRowTemplate::title(const std::string &key, const std::string &english) const {
    return titleFunction_ ? titleFunction_(key, english) : english;
}

// An operator type outside the listed ones reads as ?.
std::string PredicateEditorRowTemplate::englishTitle(NSPredicateOperatorType type) {
    switch (type) {
    case NSPredicateOperatorType::lessThan: return "is less than";
    case NSPredicateOperatorType::lessThanOrEqualTo: return "is less than or equal to";
    case NSPredicateOperatorType::greaterThan: return "is greater than";
    case NSPredicateOperatorType::greaterThanOrEqualTo: return "is greater than or equal to";
    case NSPredicateOperatorType::equalTo: return "is";
    case NSPredicateOperatorType::notEqualTo: return "is not";
    case NSPredicateOperatorType::matches: return "matches";
    case NSPredicateOperatorType::like: return "matches pattern";
    case NSPredicateOperatorType::beginsWith: return "begins with";
    case NSPredicateOperatorType::endsWith: return "ends with";
    case NSPredicateOperatorType::in: return "is in";
    case NSPredicateOperatorType::customSelector: return "satisfies";
    case NSPredicateOperatorType::contains: return "contains";
    case NSPredicateOperatorType::between: return "is between";
    }
    return "?";
}

std::string PredicateEditorRowTemplate::englishTitle(NSCompoundPredicateType type) {
    switch (type) {
    case NSCompoundPredicateType::andPredicateType: return "All";
    case NSCompoundPredicateType::orPredicateType: return "Any";
    case NSCompoundPredicateType::notPredicateType: return "None";
    }
    return "?";
}

// Reads the integer at the start of the text: leading spaces and tabs, an optional sign, then
// digits up to the first other character. Examples: "  42kg" gives 42, "-7" gives -7, and "abc",
// "" and "- 5" give 0.
std::int64_t PredicateEditorRowTemplate::leadingInteger(const std::string &text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return 0;
    // Accumulated towards the sign's side so that the most negative number fits.
    std::int64_t value = 0;
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (!negative) {
            // Returns the maximum before value × 10 + digit would pass it: "9223372036854775807"
            // ends exactly at the maximum, "9223372036854775808" returns it.
            if (value > (max - digit) / 10)
                return max;
            value = value * 10 + digit;
        } else {
            // Division truncates towards zero, so "-9223372036854775808" passes this check on its
            // last digit and ends exactly at the minimum, while "-9223372036854775809" returns the
            // minimum.
            if (value < (min + digit) / 10)
                return min;
            value = value * 10 - digit;
        }
    }
    return value;
}

// strtod skips leading white space and reads the longest number it can, with the C locale's
// decimal point; no number, an infinite result such as an overflowing exponent, or NaN all give 0.
// Example: "2.5e3 m" gives 2500.
double PredicateEditorRowTemplate::leadingNumber(const std::string &text) {
    const char *begin = text.c_str();
    char *end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(value))
        return 0;
    return value;
}

// Replaces the pop-up's menu with one item per pair, in the given order, each carrying its tag.
void PredicateEditorRowTemplate::setItems(PopUpButton &popUp, const std::vector<std::pair<std::string, int>> &items) {
    auto menu = Menu::make();
    for (const auto &[title, tag] : items) {
        auto item = MenuItem::make(title);
        item->setTag(tag);
        menu->addItem(std::move(item));
    }
    popUp.setMenu(std::move(menu));
}

TextField *PredicateEditorRowTemplate::labelWithString(const std::string &string) {
    TextField *label = TextField::labelWithString(string);
    // Fixed to the text's width plus 8 px, so the label takes only that width in the row.
    label->setFixedWidth(label->fontMetrics().horizontalAdvance(label->text()) + 8);
    return label;
}

// One title per operator in the order of operators_, so titles[i] belongs to operators_[i]; the
// English text also serves as the lookup key.
std::vector<std::string> PredicateEditorRowTemplate::operatorTitles() const {
    std::vector<std::string> titles;
    for (NSPredicateOperatorType type : operators_) {
        std::string english = englishTitle(type);
        // Dates read as times.
        if (attributeType_ == AttributeType::date) {
            if (type == NSPredicateOperatorType::lessThan)
                english = "is before";
            else if (type == NSPredicateOperatorType::greaterThan)
                english = "is after";
            else if (type == NSPredicateOperatorType::lessThanOrEqualTo)
                english = "is on or before";
            else if (type == NSPredicateOperatorType::greaterThanOrEqualTo)
                english = "is on or after";
        }
        titles.push_back(title(english, english));
    }
    return titles;
}

// Runs once; every accessor that needs a view calls it first, so the views exist before the first
// read or write.
void PredicateEditorRowTemplate::makeViews() {
    if (viewsMade_)
        return;
    viewsMade_ = true;
    // A compound template shows its type pop-up in the key position, tagged with the type values,
    // and a fixed label after it; it has no operator pop-up.
    if (isCompound()) {
        keyPopUp_ = adopt(new PopUpButton);
        std::vector<std::pair<std::string, int>> items;
        for (NSCompoundPredicateType type : compoundTypes_) {
            const std::string english = englishTitle(type);
            items.emplace_back(title(english, english), static_cast<int>(type));
        }
        setItems(*keyPopUp_, items);
        const std::string label = "of the following are true";
        valueView_ = adopt(labelWithString(title(label, label)));
        return;
    }
    // A comparison template without keys makes no views at all, and predicateWithSubpredicates
    // gives null for it.
    if (leftExpressions_.empty())
        return;
    keyPopUp_ = adopt(new PopUpButton);
    std::vector<std::pair<std::string, int>> keys;
    for (std::size_t i = 0; i < leftExpressions_.size(); ++i) {
        const std::string key = leftExpressions_[i]->expressionType() == NSExpressionType::keyPath
                                    ? leftExpressions_[i]->keyPath()
                                    : leftExpressions_[i]->description();
        keys.emplace_back(title(key, key), static_cast<int>(i));
    }
    setItems(*keyPopUp_, keys);
    operatorPopUp_ = adopt(new PopUpButton);
    const std::vector<std::string> titles = operatorTitles();
    std::vector<std::pair<std::string, int>> operators;
    for (std::size_t i = 0; i < operators_.size(); ++i)
        operators.emplace_back(titles[i], static_cast<int>(operators_[i]));
    setItems(*operatorPopUp_, operators);
    switch (attributeType_) {
    case AttributeType::date: {
        // Starts at the current local time, shown to the minute.
        auto *edit = new QDateTimeEdit(QDateTime::currentDateTime());
        edit->setTimeSpec(Qt::LocalTime);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
        valueView_ = adopt(edit);
        break;
    }
    // The undefined type shows an empty label and reads no value.
    case AttributeType::undefined: valueView_ = adopt(labelWithString("")); break;
    case AttributeType::integer64:
    case AttributeType::doubleType:
    // Numbers and strings are typed into a text field and parsed when read; a string field gets
    // more room.
    case AttributeType::string: {
        auto *field = new TextField;
        if (attributeType_ == AttributeType::string)
            field->setMinimumWidth(140);
        else
            field->setFixedWidth(80);
        valueView_ = adopt(field);
        break;
    }
    }
}

// Key, operator, value in that order, skipping the ones not made; the editor relies on the first
// two being a comparison row's pop-ups.
std::vector<QWidget *> PredicateEditorRowTemplate::templateViews() {
    makeViews();
    std::vector<QWidget *> views;
    for (QWidget *view :
         {static_cast<QWidget *>(keyPopUp_.data()), static_cast<QWidget *>(operatorPopUp_.data()), valueView_.data()})
        if (view != nullptr)
            views.push_back(view);
    return views;
}

// For a compound template, the index in compoundTypes_ of the selected type; otherwise the
// selected tag when it is a valid key index. An empty selection, or a tag the editor gives another
// template's key (10000 and up), gives -1.
int PredicateEditorRowTemplate::indexOfSelectedLeftExpression() {
    makeViews();
    if (keyPopUp_ == nullptr || keyPopUp_->selectedItem() == nullptr)
        return -1;
    if (isCompound()) {
        const int tag = keyPopUp_->selectedItem()->tag();
        for (std::size_t i = 0; i < compoundTypes_.size(); ++i)
            if (static_cast<int>(compoundTypes_[i]) == tag)
                return static_cast<int>(i);
        return -1;
    }
    const int tag = keyPopUp_->selectedItem()->tag();
    return tag >= 0 && tag < static_cast<int>(leftExpressions_.size()) ? tag : -1;
}

void PredicateEditorRowTemplate::selectLeftExpressionAtIndex(int index) {
    makeViews();
    if (keyPopUp_ == nullptr)
        return;
    if (isCompound()) {
        if (index >= 0 && index < static_cast<int>(compoundTypes_.size()))
            keyPopUp_->selectItemWithTag(static_cast<int>(compoundTypes_[index]));
        return;
    }
    // Key items are tagged with their index, so the index selects its item directly.
    keyPopUp_->selectItemWithTag(index);
}

// Maps the selected tag, an operator type, back to its index in operators_; a tag of no own
// operator, such as the editor's for other templates, gives -1.
int PredicateEditorRowTemplate::indexOfSelectedOperator() {
    makeViews();
    if (operatorPopUp_ == nullptr || operatorPopUp_->selectedItem() == nullptr)
        return -1;
    const int tag = operatorPopUp_->selectedItem()->tag();
    for (std::size_t i = 0; i < operators_.size(); ++i)
        if (static_cast<int>(operators_[i]) == tag)
            return static_cast<int>(i);
    return -1;
}

void PredicateEditorRowTemplate::selectOperatorAtIndex(int index) {
    makeViews();
    if (operatorPopUp_ != nullptr && index >= 0 && index < static_cast<int>(operators_.size()))
        operatorPopUp_->selectItemWithTag(static_cast<int>(operators_[index]));
}

// Any fit scores 0.5 and any misfit 0, so among fitting templates the editor takes the first. A
// compound predicate fits when its type is one of compoundTypes_, which a comparison template
// built by the comparison constructor leaves empty.
double PredicateEditorRowTemplate::matchForPredicate(const foundation::NSPredicate &predicate) const {
    if (const auto *compound = dynamic_cast<const NSCompoundPredicate *>(&predicate)) {
        return std::find(compoundTypes_.begin(), compoundTypes_.end(), compound->compoundPredicateType()) !=
                       compoundTypes_.end()
                   ? 0.5
                   : 0;
    }
    const NSComparisonPredicate *comparison = comparisonOfLeftExpression(predicate);
    // A comparison fits only with one of our keys, the same modifier and options, one of our
    // operators and a constant right side of a type the attribute type accepts.
    if (comparison == nullptr || isCompound() || comparison->comparisonPredicateModifier() != modifier_ ||
        comparison->options() != options_)
        return 0;
    if (std::find(operators_.begin(), operators_.end(), comparison->predicateOperatorType()) == operators_.end())
        return 0;
    const NSExpression &right = *comparison->rightExpression();
    if (right.expressionType() != NSExpressionType::constantValue)
        return 0;
    const std::optional<Value> &constant = right.constantValue();
    bool fits = false;
    switch (attributeType_) {
    // The undefined type accepts any constant, even none; a double template also takes integer
    // constants.
    case AttributeType::undefined: fits = true; break;
    case AttributeType::string: fits = constant && constant->type() == Value::Type::string; break;
    case AttributeType::integer64: fits = constant && constant->type() == Value::Type::int64; break;
    case AttributeType::doubleType:
        fits = constant && (constant->type() == Value::Type::real || constant->type() == Value::Type::int64);
        break;
    case AttributeType::date: fits = constant && constant->type() == Value::Type::date; break;
    }
    return fits ? 0.5 : 0;
}

// Reads the value view: a date edit as seconds since 1970 (1500 ms gives 1.5), a text field parsed
// by the attribute type; a missing view reads as 0 seconds or empty text.
std::optional<Value> PredicateEditorRowTemplate::constantValue() {
    switch (attributeType_) {
    case AttributeType::undefined: return std::nullopt;
    case AttributeType::date: {
        const auto *edit = qobject_cast<QDateTimeEdit *>(valueView_.data());
        const double seconds = edit ? static_cast<double>(edit->dateTime().toMSecsSinceEpoch()) / 1000.0 : 0;
        return Value(foundation::Date::fromUnix(seconds));
    }
    case AttributeType::integer64:
    case AttributeType::doubleType:
    case AttributeType::string: break;
    }
    const auto *field = dynamic_cast<TextField *>(valueView_.data());
    const std::string text = field ? field->stringValue() : std::string();
    if (attributeType_ == AttributeType::integer64)
        return Value(leadingInteger(text));
    if (attributeType_ == AttributeType::doubleType)
        return Value(leadingNumber(text));
    return Value(text);
}

// Writes a constant in the form constantValue reads back: a date to the nearest millisecond,
// integers in decimal, doubles in the shortest form that reads back equal (0.1 shows as 0.1),
// strings as they are, anything else as its description; no constant clears the field. A date edit
// keeps its value when the constant is no date.
void PredicateEditorRowTemplate::showConstant(const std::optional<Value> &constant) {
    if (attributeType_ == AttributeType::date) {
        auto *edit = qobject_cast<QDateTimeEdit *>(valueView_.data());
        if (edit != nullptr && constant && constant->asDate() != nullptr)
            edit->setDateTime(QDateTime::fromMSecsSinceEpoch(
                static_cast<qint64>(std::llround(constant->asDate()->timeIntervalSince1970() * 1000.0))));
        return;
    }
    auto *field = dynamic_cast<TextField *>(valueView_.data());
    if (field == nullptr || attributeType_ == AttributeType::undefined)
        return;
    if (!constant) {
        field->setStringValue("");
    } else if (const std::string *text = constant->asString()) {
        field->setStringValue(*text);
    } else if (const auto integer = constant->asInt64(); integer && constant->type() == Value::Type::int64) {
        field->setStringValue(std::to_string(*integer));
    } else if (const auto number = constant->asDouble()) {
        field->setStringValue(QString::number(*number, 'g', QLocale::FloatingPointShortest).toStdString());
    } else {
        field->setStringValue(constant->description());
    }
}

// Selects in the views what the predicate says and leaves the rest as it was; a compound predicate
// only sets the type, and only on a compound template.
void PredicateEditorRowTemplate::setPredicate(const foundation::NSPredicate &predicate) {
    makeViews();
    if (const auto *compound = dynamic_cast<const NSCompoundPredicate *>(&predicate)) {
        if (keyPopUp_ != nullptr && isCompound())
            keyPopUp_->selectItemWithTag(static_cast<int>(compound->compoundPredicateType()));
        return;
    }
    const auto *comparison = dynamic_cast<const NSComparisonPredicate *>(&predicate);
    if (comparison == nullptr || isCompound())
        return;
    // Each equal key is selected in turn, so with duplicate keys the last stays selected; with no
    // equal key the selection is unchanged.
    for (std::size_t i = 0; i < leftExpressions_.size(); ++i)
        if (leftExpressions_[i]->isEqual(*comparison->leftExpression()))
            selectLeftExpressionAtIndex(static_cast<int>(i));
    // Operator items are tagged with the operator type, so the type selects its item directly.
    if (operatorPopUp_ != nullptr)
        operatorPopUp_->selectItemWithTag(static_cast<int>(comparison->predicateOperatorType()));
    if (comparison->rightExpression()->expressionType() == NSExpressionType::constantValue)
        showConstant(comparison->rightExpression()->constantValue());
}

// Compound: the selected type, or the first when none is selected, over the given subpredicates.
// Comparison: the selected key and operator (the first of each when none is selected) against the
// value view's current constant, with the subpredicates ignored; null without keys or operators.
std::shared_ptr<const foundation::NSPredicate>
PredicateEditorRowTemplate::predicateWithSubpredicates(const Subpredicates &subpredicates) {
    makeViews();
    if (isCompound()) {
        const int index = std::max(indexOfSelectedLeftExpression(), 0);
        return NSCompoundPredicate::predicateWithType(compoundTypes_[index], subpredicates);
    }
    if (leftExpressions_.empty() || operators_.empty())
        return nullptr;
    const int key = std::max(indexOfSelectedLeftExpression(), 0);
    const int op = std::max(indexOfSelectedOperator(), 0);
    return NSComparisonPredicate::predicateWithLeftExpression(leftExpressions_[key],
                                                              NSExpression::expressionForConstantValue(constantValue()),
                                                              modifier_, operators_[op], options_);
}

// Same setup and title function, but none of the views, so each row's choices stay its own.
std::unique_ptr<PredicateEditorRowTemplate> PredicateEditorRowTemplate::copy() const {
    std::unique_ptr<PredicateEditorRowTemplate> copy;
    if (isCompound())
        copy = std::make_unique<PredicateEditorRowTemplate>(compoundTypes_);
    else
        copy = std::make_unique<PredicateEditorRowTemplate>(leftExpressions_, attributeType_, modifier_, operators_,
                                                            options_);
    copy->titleFunction_ = titleFunction_;
    return copy;
}

} // namespace appkit
