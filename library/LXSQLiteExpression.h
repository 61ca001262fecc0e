#pragma once

#include "library/LXSQLiteExpressionError.h"

#include "database/DatabaseValue.h"

#include "platform/foundation/NSPredicate.h"

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A smart playlist's predicate as an SQL expression over the columns of `track`, with the values of its
// named parameters; the smart-playlist update appends the text to its query after " WHERE " and binds
// every parameter by its name.
//
// The predicate is read from the library file, so nothing in it may shape the SQL beyond what the
// translation writes itself: values are only ever bound, each to a parameter of its own named "@" and
// five lower-case letters (unique within one expression); a key path enters the text only when it is
// exactly a column name of `track`. Every other form is refused with LXSQLiteExpressionError, and then no
// SQL exists for the predicate.
struct LXSQLiteExpression {
    using Parameter = std::pair<std::string, vantordb::DatabaseValue>;

    std::string text;
    // In the order the translation met the values: depth first, left before right.
    std::vector<Parameter> parameters;

    // Casts ("castObject:toType:") are evaluated by the predicate model now, so a relative date is fixed at
    // the moment of translation. Throws LXSQLiteExpressionError.
    explicit LXSQLiteExpression(const foundation::NSPredicate &predicate);

    // The column names of `track`, in table order: the only key paths written into the text.
    static std::span<const std::string_view> trackColumns() noexcept;
};
