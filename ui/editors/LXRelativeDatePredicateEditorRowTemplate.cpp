/*
 * Builds the relative-date row: a date key, "in the last" or "in the next", a count and a unit
 * pop-up. While the row is edited, its value is a plain double count, and the operators matches
 * and like stand for past and future. predicateWithSubpredicates turns that into
 * castObject(from:subtract: or add:to:(castObject(now, NSNumber), seconds), NSDate), compared with
 * greaterThan or lessThan. setPredicate reverses this: it takes the seconds, chooses a unit and
 * divides. matchForPredicate walks the same nested function shape one argument at a time and
 * claims nothing else. The one unit pop-up is shared by all three methods.
 */
#include "ui/editors/LXRelativeDatePredicateEditorRowTemplate.h"

#include "platform/appkit/PopUpButton.h"
#include <algorithm>

#include <cmath>
#include <limits>

using foundation::NSComparisonPredicate;
using foundation::NSExpression;
using foundation::NSExpressionType;
using foundation::NSPredicateOperatorType;
using foundation::Value;

namespace {

// This score is above any finite score another template can give.
constexpr double greatestMatch = std::numeric_limits<double>::max();
// This is the index of "days" in relativeDateTimeIntervals; it is the pop-up's starting item and
// the fallback for a bad selection.
constexpr int daysIndex = 3;

// Returns null for an expression that is not a function or has too few arguments, so callers can
// chain lookups without their own bounds checks.
const NSExpression *argument(const NSExpression &expression, std::size_t index) {
    if (expression.expressionType() != NSExpressionType::function || expression.arguments().size() <= index)
        return nullptr;
    return expression.arguments()[index].get();
}

// This also demands exactly two arguments, the shape of castObject:toType:, add:to: and
// from:subtract:. The argument-free now is checked separately.
bool isFunction(const NSExpression *expression, const std::string &name) {
    return expression != nullptr && expression->expressionType() == NSExpressionType::function &&
           expression->function() == name && expression->arguments().size() == 2;
}

// Null is accepted and gives false, as does a constant that is not a string, such as a number.
bool isConstantText(const NSExpression *expression, const std::string &text) {
    return expression != nullptr && expression->expressionType() == NSExpressionType::constantValue &&
           expression->constantValue() && expression->constantValue()->asString() != nullptr &&
           *expression->constantValue()->asString() == text;
}

// The constant's number, when it is one (not a Boolean).
std::optional<double> constantNumber(const NSExpression *expression) {
    if (expression == nullptr || expression->expressionType() != NSExpressionType::constantValue ||
        !expression->constantValue())
        return std::nullopt;
    const Value &value = *expression->constantValue();
    // Every numeric kind becomes a double, so int64 3600 gives 3600.0; Booleans, strings and other
    // kinds give nullopt.
    switch (value.type()) {
    case Value::Type::int64:
    case Value::Type::uint64:
    case Value::Type::real: return value.asDouble();
    default: return std::nullopt;
    }
}

} // namespace

const std::array<LXRelativeDateTimeInterval, 7> &relativeDateTimeIntervals() {
    // The units in seconds: a minute is 60, an hour 60 × 60, a day 24 hours, a week 7 days and a
    // year 365.25 days. A month is 30.44 × 86400, about 2630016 seconds.
    static const std::array<LXRelativeDateTimeInterval, 7> intervals{{
        {1, "seconds"},
        {60, "minutes"},
        {3600, "hours"},
        {86400, "days"},
        {604800, "weeks"},
        {30.44 * 24 * 60 * 60, "months"},
        {31557600, "years"},
    }};
    return intervals;
}

LXRelativeDatePredicateEditorRowTemplate::LXRelativeDatePredicateEditorRowTemplate() = default;

// The attribute type is double, so the base row's value view edits the count. Matches and like
// only stand in for "last" and "next" and are retitled in templateViews.
LXRelativeDatePredicateEditorRowTemplate::LXRelativeDatePredicateEditorRowTemplate(Expressions leftExpressions)
    : PredicateEditorRowTemplate(std::move(leftExpressions), AttributeType::doubleType,
                                 foundation::NSComparisonPredicateModifier::direct,
                                 {NSPredicateOperatorType::matches, NSPredicateOperatorType::like},
                                 foundation::NSComparisonPredicateOptions::none) {}

appkit::PopUpButton *LXRelativeDatePredicateEditorRowTemplate::unitPopUpButton() {
    if (unitPopUpButton_ == nullptr) {
        unitPopUpButton_ = adopt(new appkit::PopUpButton);
        // Every item gets tag 0, and units are chosen by index, so the item order must match the
        // array order.
        std::vector<std::pair<std::string, int>> items;
        for (const LXRelativeDateTimeInterval &interval : relativeDateTimeIntervals())
            items.emplace_back(interval.name, 0);
        setItems(*unitPopUpButton_, items);
        // Days is selected only when the pop-up is made; setPredicate may select another unit
        // later.
        unitPopUpButton_->selectItemAtIndex(daysIndex);
    }
    return unitPopUpButton_;
}

std::vector<std::string> LXRelativeDatePredicateEditorRowTemplate::operatorTitles() const {
    // Title 0 is the past direction and title 1 the future, in the order of the constructor's
    // operator list (matches, like).
    return {title("in the last", "in the last"), title("in the next", "in the next")};
}

std::vector<QWidget *> LXRelativeDatePredicateEditorRowTemplate::templateViews() {
    std::vector<QWidget *> views = PredicateEditorRowTemplate::templateViews();
    // The unit pop-up goes after the base views, so it follows the count.
    views.push_back(unitPopUpButton());
    if (views.size() > 1)
        if (auto *operators = dynamic_cast<appkit::PopUpButton *>(views[1])) {
            const std::vector<std::string> titles = operatorTitles();
            for (int i = 0; i < 2 && i < operators->numberOfItems(); ++i)
                operators->setItemText(i, QString::fromStdString(titles[static_cast<std::size_t>(i)]));
        }
    return views;
}

double LXRelativeDatePredicateEditorRowTemplate::matchForPredicate(const foundation::NSPredicate &predicate) const {
    const NSComparisonPredicate *comparison = comparisonOfLeftExpression(predicate);
    if (comparison == nullptr)
        return 0;
    const NSExpression &right = *comparison->rightExpression();
    // The shape walked here is castObject(shifted, "NSDate"), where shifted is add:to: or
    // from:subtract: of castObject(now(), "NSNumber") and a number of seconds.
    if (!isFunction(&right, "castObject:toType:"))
        return 0;
    const NSExpression *shifted = argument(right, 0);
    if (!isFunction(shifted, "add:to:") && !isFunction(shifted, "from:subtract:"))
        return 0;
    const NSExpression *now = argument(*shifted, 0);
    if (!isFunction(now, "castObject:toType:"))
        return 0;
    const NSExpression *call = argument(*now, 0);
    if (call->expressionType() != NSExpressionType::function || call->function() != "now" ||
        !isConstantText(argument(*now, 1), "NSNumber"))
        return 0;
    // A count that is no finite number has no row to show it in.
    const std::optional<double> seconds = constantNumber(argument(*shifted, 1));
    // A count stored as a string, or an infinite count, scores 0 and is left to other rows.
    if (!seconds || !std::isfinite(*seconds))
        return 0;
    // As a last check, the outer cast must target "NSDate".
    return isConstantText(argument(right, 1), "NSDate") ? greatestMatch : 0;
}

void LXRelativeDatePredicateEditorRowTemplate::setPredicate(const foundation::NSPredicate &predicate) {
    const auto *comparison = dynamic_cast<const NSComparisonPredicate *>(&predicate);
    // argument gives null for a right side that is not a function, so a plain count predicate,
    // like the ones the base row builds while editing, ends up with no seconds.
    const NSExpression *shifted = comparison ? argument(*comparison->rightExpression(), 0) : nullptr;
    const std::optional<double> seconds = shifted ? constantNumber(argument(*shifted, 1)) : std::nullopt;
    // With no seconds found, the base class gets the predicate unchanged.
    if (!seconds) {
        PredicateEditorRowTemplate::setPredicate(predicate);
        return;
    }
    const auto &intervals = relativeDateTimeIntervals();
    // The largest unit strictly shorter than the interval; one second or less (none is shorter, and a row
    // of 1 second or 0 stores such an interval) shows in seconds.
    std::size_t unit = 0;
    // Anything beyond a year shows in years. For 7200 seconds the loop passes months, weeks and
    // days and stops at hours (3600 < 7200), giving 2 hours. Exactly 3600 gives 60 minutes, and
    // exactly one year gives about 12 months.
    if (*seconds > intervals[6].durationInSeconds) {
        unit = 6;
    } else {
        for (std::size_t i = 5; i > 0; --i)
            if (intervals[i].durationInSeconds < *seconds) {
                unit = i;
                break;
            }
    }
    unitPopUpButton()->selectItemAtIndex(static_cast<int>(unit));
    // The count may be fractional: 90 seconds shows as 1.5 minutes.
    const double count = *seconds / intervals[unit].durationInSeconds;
    // lessThan marks a stored future interval and becomes like ("in the next"). Any other
    // operator, greaterThan included, becomes matches.
    const auto type = comparison->predicateOperatorType() == NSPredicateOperatorType::lessThan
                          ? NSPredicateOperatorType::like
                          : NSPredicateOperatorType::matches;
    // The base class gets a rebuilt comparison whose right side is the count constant, so its
    // value view shows the count and not the nested function.
    PredicateEditorRowTemplate::setPredicate(*NSComparisonPredicate::predicateWithLeftExpression(
        comparison->leftExpression(), NSExpression::expressionForConstantValue(Value(count)),
        comparison->comparisonPredicateModifier(), type, comparison->options()));
}

std::shared_ptr<const foundation::NSPredicate>
LXRelativeDatePredicateEditorRowTemplate::predicateWithSubpredicates(const Subpredicates &subpredicates) {
    // The base class returns a comparison whose right side is the count constant taken from its
    // value view.
    auto predicate = PredicateEditorRowTemplate::predicateWithSubpredicates(subpredicates);
    auto comparison = std::dynamic_pointer_cast<const NSComparisonPredicate>(predicate);
    if (comparison == nullptr)
        return predicate;
    const std::optional<Value> &constant = comparison->rightExpression()->constantValue();
    // A missing or non-numeric constant counts as 0, which makes a zero-second interval.
    const double count = constant && constant->asDouble() ? *constant->asDouble() : 0;
    // An index outside the table, such as -1 for no selection, falls back to days.
    const int index = unitPopUpButton()->indexOfSelectedItem();
    const auto &intervals = relativeDateTimeIntervals();
    const LXRelativeDateTimeInterval &unit =
        intervals[index >= 0 && index < static_cast<int>(intervals.size()) ? static_cast<std::size_t>(index)
                                                                           : daysIndex];
    // Example: 3 weeks gives 3 × 604800 = 1814400 seconds.
    const double seconds = count * unit.durationInSeconds;
    // A count too large for its unit makes no interval: archived, it would make the stored rules unreadable.
    if (!std::isfinite(seconds))
        return nullptr;
    // Future means key < now + seconds, built with add:to: and lessThan. Past means key > now −
    // seconds, built with from:subtract: and greaterThan.
    const bool future = comparison->predicateOperatorType() == NSPredicateOperatorType::like;
    auto now = NSExpression::expressionForFunction("now", {});
    // now is cast to NSNumber so that the addition or subtraction works on seconds.
    auto nowSeconds = NSExpression::expressionForFunction(
        "castObject:toType:", {now, NSExpression::expressionForConstantValue(Value("NSNumber"))});
    auto shifted = NSExpression::expressionForFunction(
        future ? "add:to:" : "from:subtract:", {nowSeconds, NSExpression::expressionForConstantValue(Value(seconds))});
    // The shifted number is cast back to NSDate so that the date key is compared with a date.
    auto date = NSExpression::expressionForFunction(
        "castObject:toType:", {shifted, NSExpression::expressionForConstantValue(Value("NSDate"))});
    return NSComparisonPredicate::predicateWithLeftExpression(
        comparison->leftExpression(), date, comparison->comparisonPredicateModifier(),
        future ? NSPredicateOperatorType::lessThan : NSPredicateOperatorType::greaterThan, comparison->options());
}

std::unique_ptr<appkit::PredicateEditorRowTemplate> LXRelativeDatePredicateEditorRowTemplate::copy() const {
    // The copy keeps the same keys; its unit pop-up is made anew when first asked and starts on
    // days.
    return std::make_unique<LXRelativeDatePredicateEditorRowTemplate>(leftExpressions());
}
