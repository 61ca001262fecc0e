/*
 * Converts change info between its typed map form and the Dictionary carried in a notification's
 * user info. It also answers row-level questions about a change and about the database. Change
 * kinds are written as three fixed strings by LXChangeKindKey, and LXChangeKindFromKey inverts
 * that by trying each kind in turn.
 */
#include "library/LXChangeInfo.h"

using RowChangeType = vantordb::Database::RowChangeType;

std::string_view LXChangeKindKey(RowChangeType kind) noexcept {
    switch (kind) {
    case RowChangeType::insert: return "insert";
    case RowChangeType::delete_: return "delete";
    case RowChangeType::update: return "update";
    }
    // Reached only for a value outside the three kinds; the empty view then matches none of the
    // keys tried by LXChangeKindFromKey.
    return {};
}

std::optional<RowChangeType> LXChangeKindFromKey(std::string_view key) noexcept {
    for (RowChangeType kind : {RowChangeType::insert, RowChangeType::delete_, RowChangeType::update}) {
        if (key == LXChangeKindKey(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

bool LXChangeRemoves(const LXChangeInfo &changes, std::string_view table, std::int64_t rowid) {
    const auto rows = changes.find(table);
    if (rows == changes.end())
        return false;
    const auto removed = rows->second.find(RowChangeType::delete_);
    return removed != rows->second.end() && removed->second.contains(rowid);
}

bool LXRowIsStored(vantordb::Database &db, std::string_view table, std::int64_t rowid) {
    // The table name is concatenated into the statement text. The row is stored when the query
    // yields at least one value, and the rowid is bound as ?1.
    return !db.prepare("SELECT 1 FROM " + std::string(table) + " WHERE id = ?1;")
                ->bind(rowid, 1)
                .column<std::int64_t>(0)
                .empty();
}

foundation::Dictionary changeInfoAsUserInfo(const LXChangeInfo &changeInfo) {
    foundation::Dictionary userInfo;
    for (const auto &[table, changes] : changeInfo) {
        foundation::Dictionary kinds;
        for (const auto &[kind, rowids] : changes) {
            // Each kind becomes its string key, and its rowids become an Int64Set Value: the shape
            // that changeInfoFromUserInfo reads back.
            kinds.emplace(LXChangeKindKey(kind), foundation::Value(rowids));
        }
        userInfo.emplace(table, foundation::Value(std::move(kinds)));
    }
    return userInfo;
}

std::optional<LXChangeInfo> changeInfoFromUserInfo(const foundation::Dictionary &userInfo) {
    LXChangeInfo changeInfo;
    for (const auto &[table, value] : userInfo) {
        const foundation::Dictionary *kinds = value.asDictionary();
        if (kinds == nullptr) {
            return std::nullopt;
        }
        LXTableChanges changes;
        for (const auto &[key, rowids] : *kinds) {
            const std::optional<RowChangeType> kind = LXChangeKindFromKey(key);
            const foundation::Int64Set *set = rowids.asInt64Set();
            if (!kind || set == nullptr) {
                return std::nullopt;
            }
            changes.emplace(*kind, *set);
        }
        changeInfo.insert_or_assign(table, std::move(changes));
    }
    return changeInfo;
}
