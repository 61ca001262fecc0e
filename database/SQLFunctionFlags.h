#pragma once

#include "database/OptionSet.h"

namespace vantordb {

// How SQLite may treat a user-defined function. Bits of the raw value that name no member are ignored.
class SQLFunctionFlags : public OptionSet<SQLFunctionFlags> {
public:
    using OptionSet::OptionSet;

    static const SQLFunctionFlags deterministic;
    static const SQLFunctionFlags directOnly;
    static const SQLFunctionFlags subtype;
    static const SQLFunctionFlags innocuous;
    static const SQLFunctionFlags resultSubtype;

    // The SQLITE_DETERMINISTIC ... SQLITE_RESULT_SUBTYPE bits of the members, to combine with the encoding.
    int sqliteFlags() const noexcept;
};

inline constexpr SQLFunctionFlags SQLFunctionFlags::deterministic(1);
inline constexpr SQLFunctionFlags SQLFunctionFlags::directOnly(2);
inline constexpr SQLFunctionFlags SQLFunctionFlags::subtype(4);
inline constexpr SQLFunctionFlags SQLFunctionFlags::innocuous(8);
inline constexpr SQLFunctionFlags SQLFunctionFlags::resultSubtype(16);

} // namespace vantordb
