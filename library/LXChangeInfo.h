#pragma once

#include "database/Database.h"

#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// The row changes that a change notification announces: table name to change kind to the rowids of that
// table changed in that way. A table is present only with some change kind, a kind only with some rowid.
using LXRowIDSet = std::set<std::int64_t>;
using LXTableChanges = std::map<vantordb::Database::RowChangeType, LXRowIDSet>;
using LXChangeInfo = std::map<std::string, LXTableChanges, std::less<>>;

// In a notification's user info each table's map is a Dictionary keyed by the change kind, written as
// "insert", "delete" or "update", whose values are Int64Sets of rowids.
std::string_view LXChangeKindKey(vantordb::Database::RowChangeType kind) noexcept;
std::optional<vantordb::Database::RowChangeType> LXChangeKindFromKey(std::string_view key) noexcept;

// The user info of the collection's and the libraries' change notifications: one entry per table.
foundation::Dictionary changeInfoAsUserInfo(const LXChangeInfo &changeInfo);

// Whether the change removed the table's row of the rowid. Changes close together are announced as one: such
// a change may also hold the making of that row, or of a new row that took the removed one's rowid
// (LXRowIsStored tells which).
bool LXChangeRemoves(const LXChangeInfo &changes, std::string_view table, std::int64_t rowid);

// Whether a row of the rowid stands in the table (one of our own tables, named by the caller) now.
bool LXRowIsStored(vantordb::Database &db, std::string_view table, std::int64_t rowid);

// The change info that a notification's user info holds, or nothing when any entry has another shape (a
// value that is not a dictionary, a key that is not a change kind, rowids that are not an Int64Set): one
// foreign entry rejects the whole. A user info without entries gives an empty change info.
std::optional<LXChangeInfo> changeInfoFromUserInfo(const foundation::Dictionary &userInfo);
