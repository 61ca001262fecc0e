/*
 * Translates a predicate over track columns into the text of an SQLite expression plus a list of
 * named parameters. The Translator walks the predicate tree recursively: compounds join their
 * subpredicates, and comparisons translate their left expression and then their right. Each
 * constant is bound under a fresh @name, appended to the caller's parameter list in the order it
 * appears in the text. Key paths go into the SQL verbatim, so they are held to the track table's
 * column names. Anything that cannot be expressed stops the translation with
 * LXSQLiteExpressionError.
 */
#include "library/LXSQLiteExpression.h"

#include "database/DatabaseSerializable.h"

#include "platform/foundation/NSComparisonPredicate.h"
#include "platform/foundation/NSCompoundPredicate.h"
#include "platform/foundation/NSExpression.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/PredicateEvaluationError.h"

#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <unordered_set>

using foundation::NSComparisonPredicate;
using foundation::NSComparisonPredicateModifier;
using foundation::NSCompoundPredicate;
using foundation::NSCompoundPredicateType;
using foundation::NSExpression;
using foundation::NSExpressionType;
using foundation::NSPredicate;
using foundation::NSPredicateOperatorType;
using foundation::Value;
using vantordb::DatabaseValue;

namespace {

// In the order of the table's definition; a test holds this list against the created table.
constexpr std::string_view trackColumnNames[] = {
    "id",
    "uuid",
    "format_name",
    "file_type",
    "data_format",
    "channel_count",
    "bit_depth",
    "sample_rate",
    "duration",
    "bitrate",
    "total_frames",
    "title",
    "artist_name",
    "album_title",
    "album_artist_name",
    "composer_name",
    "genre_name",
    "release_date",
    "part_of_compilation",
    "track_number",
    "track_total",
    "disc_number",
    "disc_total",
    "lyrics",
    "beats_per_minute",
    "rating",
    "comment",
    "international_standard_recording_code",
    "media_catalog_number",
    "grouping",
    "sort_title",
    "artist_sort_name",
    "album_artist_sort_name",
    "album_sort_title",
    "composer_sort_name",
    "genre_sort_name",
    "replay_gain_track_gain",
    "replay_gain_track_peak",
    "replay_gain_album_gain",
    "replay_gain_album_peak",
    "replay_gain_reference_loudness",
    "playback_start_time",
    "playback_stop_time",
    "date_added",
    "first_played",
    "last_played",
    "play_count",
    "last_skipped",
    "skip_count",
    "artist_id",
    "album_id",
    "album_artist_id",
    "composer_id",
    "genre_id",
    "apparent_artist_id",
    "apparent_album_artist_id",
    "url",
    "url_bookmark",
};

// This is the one function evaluated here rather than written as SQL; its result is bound as a
// parameter.
constexpr char castFunction[] = "castObject:toType:";

// Being noreturn lets the translating methods end without a return after a refusal.
[[noreturn]] void refuse(const std::string &message) {
    throw LXSQLiteExpressionError(message);
}

// Key paths enter the SQL text unquoted, so only exact column names pass. A name in another letter
// case, or a dotted path, is refused.
bool isTrackColumn(std::string_view keyPath) noexcept {
    return std::ranges::find(trackColumnNames, keyPath) != std::ranges::end(trackColumnNames);
}

// The platform's class name of a value, for the messages of refused values.
std::string className(const Value &value) {
    switch (value.type()) {
    case Value::Type::null: return "NSNull";
    case Value::Type::boolean:
    case Value::Type::int64:
    case Value::Type::uint64:
    case Value::Type::real: return "NSNumber";
    case Value::Type::string: return "NSString";
    case Value::Type::data: return "NSData";
    case Value::Type::date: return "NSDate";
    case Value::Type::uuid: return "NSUUID";
    case Value::Type::url: return "NSURL";
    case Value::Type::array: return "NSArray";
    case Value::Type::dictionary: return "NSDictionary";
    case Value::Type::int64Set: return "NSSet";
    case Value::Type::error: return "NSError";
    case Value::Type::object: return "NSObject";
    }
    // Reached only for a type value outside the listed enumerators.
    return "NSObject";
}

// A text binds as text, a number as its own serialization (integer or float), a date as REAL seconds
// since 2001, the unit of every date column; any other value has no bound form here.
std::optional<DatabaseValue> boundValue(const Value &value) {
    if (const std::string *text = value.asString())
        return DatabaseValue(*text);
    if (std::optional<foundation::NSNumber> number = foundation::NSNumber::fromValue(value))
        return vantordb::DatabaseSerialization<foundation::NSNumber>::serialized(*number);
    if (const foundation::Date *date = value.asDate())
        return DatabaseValue(date->timeIntervalSinceReferenceDate());
    // Callers turn nullopt into a refusal that names the value's class.
    return std::nullopt;
}

// The pattern that matches the text literally under LIKE ... ESCAPE '\'.
std::string escapedForLike(std::string_view text) {
    // Each backslash, percent sign and underscore gets a backslash before it, so 5%_a becomes
    // 5\%\_a and LIKE takes those characters literally.
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '\\' || c == '%' || c == '_')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// nullptr means the name is not one of the three unary functions.
const char *unaryFunction(std::string_view name) noexcept {
    if (name == "uppercase:")
        return "upper";
    if (name == "lowercase:")
        return "lower";
    if (name == "abs:")
        return "abs";
    return nullptr;
}

// The operators carry their surrounding spaces, so function() can concatenate operands directly;
// nullptr means the name is not a binary arithmetic one. For from:subtract: the first argument is
// written first, so arguments a and b give a - b.
const char *binaryOperator(std::string_view name) noexcept {
    if (name == "add:to:")
        return " + ";
    if (name == "from:subtract:")
        return " - ";
    if (name == "multiply:by:")
        return " * ";
    if (name == "divide:by:")
        return " / ";
    if (name == "modulus:by:")
        return " % ";
    if (name == "bitwiseAnd:with:")
        return " & ";
    if (name == "bitwiseOr:with:")
        return " | ";
    if (name == "leftshift:by:")
        return " << ";
    if (name == "rightshift:by:")
        return " >> ";
    return nullptr;
}

// This matches exactly the expressions that function() writes in infix form, so operands of this
// form get parentheses.
bool isBinaryForm(const NSExpression &expression) noexcept {
    return expression.expressionType() == NSExpressionType::function && binaryOperator(expression.function()) &&
           expression.arguments().size() >= 2;
}

// The operator word of the comparisons written as L, the word, R.
const char *operatorWord(NSPredicateOperatorType type) noexcept {
    switch (type) {
    case NSPredicateOperatorType::lessThan: return "<";
    case NSPredicateOperatorType::lessThanOrEqualTo: return "<=";
    case NSPredicateOperatorType::greaterThan: return ">";
    case NSPredicateOperatorType::greaterThanOrEqualTo: return ">=";
    // IS and IS NOT are used instead of = and !=, so a NULL column compares equal to a nil
    // constant (which becomes NULL) instead of yielding NULL.
    case NSPredicateOperatorType::equalTo: return "IS";
    case NSPredicateOperatorType::notEqualTo: return "IS NOT";
    case NSPredicateOperatorType::matches: return "MATCH";
    case NSPredicateOperatorType::like:
    // The three pattern forms share LIKE; comparison() rewrites their right-hand value into the
    // pattern.
    case NSPredicateOperatorType::beginsWith:
    case NSPredicateOperatorType::endsWith:
    case NSPredicateOperatorType::contains: return "LIKE";
    case NSPredicateOperatorType::in: return "IN";
    case NSPredicateOperatorType::customSelector:
    // Both return nullptr, because comparison() handles them before it asks for a word.
    case NSPredicateOperatorType::between: break;
    }
    return nullptr;
}

// Evaluated casts never reach SQL, but a key path inside one is held to the same rule as everywhere else.
void checkKeyPaths(const NSExpression &expression) {
    switch (expression.expressionType()) {
    case NSExpressionType::keyPath:
        if (!isTrackColumn(expression.keyPath()))
            refuse("Unsupported .keyPath expression: " + expression.keyPath());
        break;
    case NSExpressionType::function:
        for (const auto &argument : expression.arguments())
            checkKeyPaths(*argument);
        break;
    case NSExpressionType::aggregate:
        for (const auto &element : expression.collection())
            checkKeyPaths(*element);
        break;
    default: break;
    }
}

// One Translator serves one expression: names are unique only among those it has drawn.
class Translator {
public:
    explicit Translator(std::vector<LXSQLiteExpression::Parameter> &parameters) noexcept : parameters_(parameters) {}

    std::string predicate(const NSPredicate &predicate) {
        // Only compound and comparison predicates are known; any other subclass is refused.
        if (auto compound = dynamic_cast<const NSCompoundPredicate *>(&predicate))
            return this->compound(*compound);
        if (auto comparison = dynamic_cast<const NSComparisonPredicate *>(&predicate))
            return this->comparison(*comparison);
        refuse("Unknown NSPredicate type: " + predicate.description());
    }

private:
    std::string compound(const NSCompoundPredicate &predicate) {
        const auto &subpredicates = predicate.subpredicates();
        // An empty compound is refused rather than written as empty parentheses.
        if (subpredicates.empty())
            refuse("Compound predicate without subpredicates");
        auto joined = [&](const char *separator) {
            // Subpredicates translate in turn, so their parameters are appended in the order they
            // appear.
            std::string text;
            for (const auto &subpredicate : subpredicates)
                text += (text.empty() ? "" : separator) + this->predicate(*subpredicate);
            return text;
        };
        switch (predicate.compoundPredicateType()) {
        // None of the subpredicates holds: the user's every rule is excluded, not only the first.
        case NSCompoundPredicateType::notPredicateType: return "NOT (" + joined(" OR ") + ")";
        case NSCompoundPredicateType::andPredicateType: return "(" + joined(" AND ") + ")";
        case NSCompoundPredicateType::orPredicateType: return "(" + joined(" OR ") + ")";
        }
        // Reached only for a type value outside the three handled.
        refuse("Unknown compound predicate type");
    }

    std::string comparison(const NSComparisonPredicate &predicate) {
        // ANY and ALL modifiers have no translation; only direct comparisons pass.
        if (predicate.comparisonPredicateModifier() != NSComparisonPredicateModifier::direct)
            refuse("Unsupported comparison predicate modifier: " + predicate.description());
        const NSPredicateOperatorType type = predicate.predicateOperatorType();
        // The left side is translated first, so its parameters precede the right side's in the
        // list.
        const std::string left = expression(*predicate.leftExpression());
        // between binds its two bounds itself, so it returns before the right side goes through
        // expression().
        if (type == NSPredicateOperatorType::between)
            return left + " BETWEEN " + between(*predicate.rightExpression());

        // This is the index the right side's first parameter will take, used below to find the
        // value that becomes a pattern.
        const std::size_t firstRightParameter = parameters_.size();
        const std::string right = expression(*predicate.rightExpression());
        switch (type) {
        case NSPredicateOperatorType::beginsWith:
        case NSPredicateOperatorType::endsWith:
        case NSPredicateOperatorType::contains: {
            // A right side that binds nothing, such as a key path or a nil constant, cannot become
            // a pattern.
            if (parameters_.size() == firstRightParameter)
                refuse("Missing right-hand value for " + predicate.description());
            DatabaseValue &value = parameters_[firstRightParameter].second;
            // Only a text is rewritten, and a number stays as bound. Example: contains with abc_d
            // binds %abc\_d%, and beginsWith with the same text binds abc\_d%.
            if (const std::string *text = value.text()) {
                const std::string escaped = escapedForLike(*text);
                value = type == NSPredicateOperatorType::beginsWith ? escaped + "%"
                        : type == NSPredicateOperatorType::endsWith ? "%" + escaped
                                                                    : "%" + escaped + "%";
            }
            // ESCAPE names the backslash that escapedForLike put before each wildcard character.
            return left + " LIKE " + right + " ESCAPE '\\'";
        }
        case NSPredicateOperatorType::customSelector: refuse(".customSelector comparisons not supported");
        default: break;
        }
        const char *word = operatorWord(type);
        if (word == nullptr)
            refuse("Unknown comparison predicate type");
        // After IN, SQLite reads a bare name as a table ("play_count" is one) and a call as a table-valued
        // function; only a parenthesised list keeps the right side an expression over the track.
        if (type == NSPredicateOperatorType::in &&
            predicate.rightExpression()->expressionType() != NSExpressionType::aggregate)
            return left + " IN (" + right + ")";
        // Example: rating greater than 3 gives rating > @abcde, with 3 bound under that name.
        return left + " " + word + " " + right;
    }

    // The two bounds, "P1 AND P2"; they are bound as they stand, not translated as an expression.
    std::string between(const NSExpression &right) {
        // Only a constant can supply the bounds; a key path or a function on the right is refused.
        if (right.expressionType() != NSExpressionType::constantValue)
            refuse("Unsupported .between predicate");
        const Value *value = right.constantValue() ? &*right.constantValue() : nullptr;
        const foundation::Array *bounds = value ? value->asArray() : nullptr;
        std::optional<DatabaseValue> lower, upper;
        // The constant must be an array of exactly two bindable values; otherwise both bounds stay
        // empty and the predicate is refused.
        if (bounds != nullptr && bounds->size() == 2) {
            lower = boundValue((*bounds)[0]);
            upper = boundValue((*bounds)[1]);
        }
        if (!lower || !upper)
            refuse("Illegal values for .between predicate");
        // The lower bound is bound into its own variable first, because the operands of + are
        // evaluated in no fixed order and the parameters must follow the text's order.
        const std::string first = bind(std::move(*lower));
        return first + " AND " + bind(std::move(*upper));
    }

    std::string expression(const NSExpression &expression) {
        switch (expression.expressionType()) {
        case NSExpressionType::constantValue: {
            const std::optional<Value> &value = expression.constantValue();
            // A nil constant becomes the literal NULL and binds nothing.
            if (!value)
                return "NULL";
            std::optional<DatabaseValue> bound = boundValue(*value);
            if (!bound)
                refuse("Unsupported .constantValue type: " + className(*value));
            return bind(std::move(*bound));
        }
        // The name is written unquoted once it passes the column check.
        case NSExpressionType::keyPath: checkKeyPaths(expression); return expression.keyPath();
        case NSExpressionType::function: return function(expression);
        case NSExpressionType::aggregate: {
            // Example: an aggregate of 1, 2 and rating gives (@abcde,@fghij,rating).
            std::string text;
            for (const auto &element : expression.collection())
                text += (text.empty() ? "" : ",") + this->expression(*element);
            return "(" + text + ")";
        }
        // Each of these expression types is refused by name, so the message says which one was
        // met.
        case NSExpressionType::evaluatedObject: refuse(".evaluatedObject expressions not supported");
        case NSExpressionType::variable: refuse(".variable expressions not supported");
        case NSExpressionType::unionSet: refuse(".unionSet expressions not supported");
        case NSExpressionType::intersectSet: refuse(".intersectSet expressions not supported");
        case NSExpressionType::minusSet: refuse(".minusSet expressions not supported");
        case NSExpressionType::subquery: refuse(".subquery expressions not supported");
        case NSExpressionType::anyKey: refuse(".anyKey expressions not supported");
        case NSExpressionType::conditional: refuse(".conditional expressions not supported");
        }
        // Reached only for a type value outside those handled.
        refuse("Unknown expression type");
    }

    std::string function(const NSExpression &expression) {
        const std::string &name = expression.function();
        const auto &arguments = expression.arguments();
        // random maps to SQLite's random(), and any arguments it was given are ignored.
        if (name == "random")
            return "random()";
        if (const char *sqlFunction = unaryFunction(name)) {
            if (arguments.empty())
                refuse("Missing argument for unary function " + name);
            // Only the first argument is used; any extra ones are ignored.
            return std::string(sqlFunction) + "(" + this->expression(*arguments[0]) + ")";
        }
        if (const char *infix = binaryOperator(name)) {
            if (arguments.size() < 2)
                refuse("Missing arguments for binary function " + name);
            // SQL precedence must not regroup nested arithmetic.
            auto operand = [&](const NSExpression &argument) {
                const std::string text = this->expression(argument);
                // Example: multiply:by: over add:to:(a, b) and c gives (a + b) * c; without the
                // parentheses SQL would read a + b * c.
                return isBinaryForm(argument) ? "(" + text + ")" : text;
            };
            // The first operand is translated into its own variable, because the operands of + are
            // evaluated in no fixed order and the parameters must follow the text's order.
            const std::string first = operand(*arguments[0]);
            return first + infix + operand(*arguments[1]);
        }
        if (name == "min" || name == "max") {
            if (arguments.empty())
                refuse("Missing arguments for function " + name);
            std::string text;
            for (const auto &argument : arguments)
                text += (text.empty() ? "" : ",") + this->expression(*argument);
            // Example: max over rating and 3 gives max(rating,@abcde), SQLite's multi-argument
            // max.
            return name + "(" + text + ")";
        }
        if (name == castFunction)
            return evaluatedCast(expression);
        refuse("Unknown .function expression: " + name);
    }

    std::string evaluatedCast(const NSExpression &expression) {
        checkKeyPaths(expression);
        std::optional<Value> value;
        try {
            // The expression is evaluated against no object, and an evaluation failure is rethrown
            // as LXSQLiteExpressionError with the same message.
            value = expression.expressionValueWithObject(nullptr);
        } catch (const foundation::PredicateEvaluationError &error) {
            refuse(error.what());
        }
        // A nil result becomes the literal NULL, as a nil constant does.
        if (!value)
            return "NULL";
        std::optional<DatabaseValue> bound = boundValue(*value);
        if (!bound)
            refuse("Unsupported expressionValue type: " + className(*value));
        return bind(std::move(*bound));
    }

    // A fresh name for the value, drawn again when this expression already uses it.
    std::string bind(DatabaseValue value) {
        // Names are @ followed by five lowercase letters, drawn from 26 to the fifth power
        // choices, so a retry is rare; names_ holds every name this Translator has drawn.
        static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz";
        std::string name;
        do {
            name = "@";
            for (int i = 0; i < 5; ++i)
                name += letters[::arc4random_uniform(26)];
        } while (!names_.insert(name).second);
        // Parameters are appended in the order bind is called, which every caller keeps equal to
        // the order the names appear in the text.
        parameters_.emplace_back(name, std::move(value));
        return name;
    }

    std::vector<LXSQLiteExpression::Parameter> &parameters_;
    std::unordered_set<std::string> names_;
};

} // namespace

// The parameters member exists before the body runs, so the Translator can append to it. text is
// assigned only after translation finishes, and a refusal propagates out of the constructor.
LXSQLiteExpression::LXSQLiteExpression(const NSPredicate &predicate) {
    text = Translator(parameters).predicate(predicate);
}

// The span views the static array, so it stays valid for the whole program.
std::span<const std::string_view> LXSQLiteExpression::trackColumns() noexcept {
    return trackColumnNames;
}
