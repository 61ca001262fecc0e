#pragma once

#include "database/OptionSet.h"

namespace vantordb {

// What a virtual table tells SQLite about itself each time it connects. The raw value 2 belongs to no member.
class VirtualTableModuleOptions : public OptionSet<VirtualTableModuleOptions> {
public:
    using OptionSet::OptionSet;

    // The table handles ON CONFLICT for constraints (SQLITE_VTAB_CONSTRAINT_SUPPORT).
    static const VirtualTableModuleOptions constraintSupport;
    // Safe to use from triggers and views of untrusted schemas (SQLITE_VTAB_INNOCUOUS).
    static const VirtualTableModuleOptions innocuous;
    // Usable only from top-level SQL (SQLITE_VTAB_DIRECTONLY).
    static const VirtualTableModuleOptions directOnly;
};

inline constexpr VirtualTableModuleOptions VirtualTableModuleOptions::constraintSupport(1);
inline constexpr VirtualTableModuleOptions VirtualTableModuleOptions::innocuous(4);
inline constexpr VirtualTableModuleOptions VirtualTableModuleOptions::directOnly(8);

} // namespace vantordb
