#pragma once

#include "database/Database.h"

#include "platform/foundation/UUID.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The LIKE pattern that matches every text beginning with the typed text, for the type-select statements
// (which end in ESCAPE '\'): "\", "%" and "_" are escaped with "\" so that they match themselves, and "%"
// is appended.
std::string LXPrefixLikePattern(std::string_view typedText);

// Runs the cached type-select statement of a sorted list with the prefix pattern of the typed text bound to
// ?1: the first matching id in display order, or nothing when none matches or after logging an error. On the
// library's queue.
std::optional<std::int64_t> LXTypeSelect(vantordb::Database &db, const foundation::UUID &key,
                                         std::string_view typedText);
