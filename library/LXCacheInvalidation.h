#pragma once

#include "library/LXChangeInfo.h"

#include "platform/foundation/NotificationCenter.h"

#include <optional>

// The change info of a "collection-changed" notification; nothing, after logging the error that every
// observer logs, when its user info is missing or of another shape.
std::optional<LXChangeInfo> LXCollectionChangeInfo(const foundation::Notification &notification);

// Calls the block with the deleted and then the updated rowids of the table, when the change info lists any.
template <typename Block>
void LXForDeletedAndUpdatedRows(const LXChangeInfo &changeInfo, std::string_view table, Block &&block) {
    const auto changes = changeInfo.find(table);
    if (changes == changeInfo.end()) {
        return;
    }
    for (vantordb::Database::RowChangeType kind :
         {vantordb::Database::RowChangeType::delete_, vantordb::Database::RowChangeType::update}) {
        if (const auto rowids = changes->second.find(kind); rowids != changes->second.end()) {
            block(rowids->second);
        }
    }
}
