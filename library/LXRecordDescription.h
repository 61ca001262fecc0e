#pragma once

#include "platform/foundation/UUID.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// "<type>(rowid: <rowid>, uuid: <UUID>" without the closing parenthesis, so that records can append
// their own named fields.
inline std::string LXRecordDescriptionPrefix(std::string_view type, std::int64_t rowid, const foundation::UUID &uuid) {
    std::string text(type);
    text += "(rowid: ";
    text += std::to_string(rowid);
    text += ", uuid: ";
    text += uuid.uuidString();
    return text;
}

// ", <label>: \"<text>\"", with the four letters NULL in place of an absent text.
inline std::string LXRecordDescriptionField(std::string_view label, const std::optional<std::string> &text) {
    std::string field = ", ";
    field += label;
    field += ": \"";
    field += text ? *text : std::string("NULL");
    field += '"';
    return field;
}
