/*
 * Builds the "between" row for integer keys. templateViews drops the base template's last view and
 * puts a minimum field, an "and" label and a maximum field in its place. matchForPredicate claims,
 * with the greatest double, any comparison on one of the row's keys whose right side is a constant
 * array of two int64 values. setPredicate copies those two values into the fields before the base
 * class sees the predicate. predicateWithSubpredicates lets the base class build the comparison,
 * then swaps its right side for a constant array read from the two fields, keeping key, modifier,
 * operator and options.
 */
#include "ui/editors/LXBetweenIntegersPredicateEditorRowTemplate.h"

#include "platform/appkit/Font.h"
#include "platform/appkit/TextField.h"

#include <algorithm>
#include <limits>
#include <string>

using foundation::NSComparisonPredicate;
using foundation::NSExpression;
using foundation::NSExpressionType;
using foundation::NSPredicateOperatorType;
using foundation::Value;

namespace {

// The two integers of a constant array of exactly two integers.
std::optional<std::pair<std::int64_t, std::int64_t>> integerPair(const NSExpression &expression) {
    // Only a constant that holds a value can give a pair; a key path, a function or an empty
    // constant gives nullopt.
    if (expression.expressionType() != NSExpressionType::constantValue || !expression.constantValue())
        return std::nullopt;
    const foundation::Array *array = expression.constantValue()->asArray();
    // Both elements are checked by type before the dereferences below, so neither optional can be
    // empty there. A three-element array, or one holding a real such as 1.5, gives nullopt.
    if (array == nullptr || array->size() != 2 || (*array)[0].type() != Value::Type::int64 ||
        (*array)[1].type() != Value::Type::int64)
        return std::nullopt;
    return std::pair(*(*array)[0].asInt64(), *(*array)[1].asInt64());
}

} // namespace

LXBetweenIntegersPredicateEditorRowTemplate::LXBetweenIntegersPredicateEditorRowTemplate() = default;

// Between is the only operator offered, with the direct modifier and no options. The right-hand
// value comes from the two fields, not from a base value view.
LXBetweenIntegersPredicateEditorRowTemplate::LXBetweenIntegersPredicateEditorRowTemplate(Expressions leftExpressions)
    : PredicateEditorRowTemplate(std::move(leftExpressions), AttributeType::undefined,
                                 foundation::NSComparisonPredicateModifier::direct, {NSPredicateOperatorType::between},
                                 foundation::NSComparisonPredicateOptions::none) {}

appkit::TextField *LXBetweenIntegersPredicateEditorRowTemplate::makeField() {
    // Each field is 40 wide and 18 tall, and its width is fixed so the row layout does not stretch
    // it.
    auto *field = adopt(new appkit::TextField);
    field->setGeometry(0, 0, 40, 18);
    field->setFixedWidth(40);
    field->setTextFont(appkit::Font::systemFont(appkit::Font::smallSystemFontSize()));
    return field;
}

appkit::TextField *LXBetweenIntegersPredicateEditorRowTemplate::minimumValueTextField() {
    // A QPointer turns null when its widget is destroyed, so a destroyed field is made again here
    // on the next call.
    if (minimumValueTextField_ == nullptr)
        minimumValueTextField_ = makeField();
    return minimumValueTextField_;
}

appkit::TextField *LXBetweenIntegersPredicateEditorRowTemplate::maximumValueTextField() {
    if (maximumValueTextField_ == nullptr)
        maximumValueTextField_ = makeField();
    return maximumValueTextField_;
}

std::vector<QWidget *> LXBetweenIntegersPredicateEditorRowTemplate::templateViews() {
    std::vector<QWidget *> views = PredicateEditorRowTemplate::templateViews();
    // The base template's last view is removed and the three views below take its place. An empty
    // list is left as it is.
    if (!views.empty())
        views.pop_back();
    if (andLabel_ == nullptr) {
        andLabel_ = adopt(appkit::TextField::labelWithString(title("and", "and")));
        andLabel_->setTextFont(appkit::Font::systemFont(appkit::Font::smallSystemFontSize()));
        // The label is as wide as its text in the small font plus 8 points of padding. For
        // example, a 20-point "and" gets 28.
        andLabel_->setFixedWidth(andLabel_->fontMetrics().horizontalAdvance(andLabel_->text()) + 8);
    }
    views.push_back(minimumValueTextField());
    views.push_back(andLabel_);
    views.push_back(maximumValueTextField());
    return views;
}

double LXBetweenIntegersPredicateEditorRowTemplate::matchForPredicate(const foundation::NSPredicate &predicate) const {
    // A predicate that is no comparison on one of the row's keys scores 0.
    const NSComparisonPredicate *comparison = comparisonOfLeftExpression(predicate);
    if (comparison == nullptr)
        return 0;
    // The greatest double outranks any finite score, so a two-integer array always lands in this
    // row.
    return integerPair(*comparison->rightExpression()) ? std::numeric_limits<double>::max() : 0;
}

void LXBetweenIntegersPredicateEditorRowTemplate::setPredicate(const foundation::NSPredicate &predicate) {
    // A predicate that is not a comparison goes straight to the base class and leaves the fields
    // as they are.
    if (const auto *comparison = dynamic_cast<const NSComparisonPredicate *>(&predicate)) {
        // Fewer than two integers (never matched) leave both fields at 0.
        std::int64_t minimum = 0;
        std::int64_t maximum = 0;
        const NSExpression &right = *comparison->rightExpression();
        const foundation::Array *array =
            right.expressionType() == NSExpressionType::constantValue && right.constantValue()
                ? right.constantValue()->asArray()
                : nullptr;
        // Example: a right side of [3, 10] sets the fields to "3" and "10".
        if (array != nullptr && array->size() >= 2 && (*array)[0].asInt64() && (*array)[1].asInt64()) {
            minimum = *(*array)[0].asInt64();
            maximum = *(*array)[1].asInt64();
        }
        minimumValueTextField()->setStringValue(std::to_string(minimum));
        maximumValueTextField()->setStringValue(std::to_string(maximum));
    }
    // This runs for comparisons and non-comparisons alike, after the fields are filled.
    PredicateEditorRowTemplate::setPredicate(predicate);
}

std::shared_ptr<const foundation::NSPredicate>
LXBetweenIntegersPredicateEditorRowTemplate::predicateWithSubpredicates(const Subpredicates &subpredicates) {
    // The base class builds the comparison from the row's key and operator. Its right side is
    // thrown away and rebuilt below.
    auto predicate = PredicateEditorRowTemplate::predicateWithSubpredicates(subpredicates);
    auto comparison = std::dynamic_pointer_cast<const NSComparisonPredicate>(predicate);
    // A result that is not a comparison, including null, is returned unchanged.
    if (comparison == nullptr)
        return predicate;
    // Example: "12abc" gives 12 and "" gives 0. The bounds are not swapped, so fields "9" and "3"
    // store [9, 3].
    const foundation::Array bounds{Value(leadingInteger(minimumValueTextField()->stringValue())),
                                   Value(leadingInteger(maximumValueTextField()->stringValue()))};
    return NSComparisonPredicate::predicateWithLeftExpression(
        comparison->leftExpression(), NSExpression::expressionForConstantValue(Value(bounds)),
        comparison->comparisonPredicateModifier(), comparison->predicateOperatorType(), comparison->options());
}

std::unique_ptr<appkit::PredicateEditorRowTemplate> LXBetweenIntegersPredicateEditorRowTemplate::copy() const {
    // The copy keeps the same key expressions but makes new fields when first asked, so the field
    // texts are not carried over.
    return std::make_unique<LXBetweenIntegersPredicateEditorRowTemplate>(leftExpressions());
}
