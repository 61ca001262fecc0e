/*
 * Stores one value per pasteboard type, in a map ordered by type string, and reads it back. The
 * value can be one of four kinds. Every typed getter goes through valueForType. The integer and
 * integer-array getters return a value only when the stored kind matches exactly. dataForType and
 * stringForType also convert between bytes and text. Setting a type again replaces its value,
 * whatever kind it held.
 */
#include "platform/appkit/PasteboardItem.h"

namespace appkit {

PasteboardItem PasteboardItem::withFileURL(const foundation::URL &url) {
    PasteboardItem item;
    // The URL's absolute string is stored as bytes, so stringForType(fileURL) gives the text back
    // and dataForType gives the bytes as stored.
    item.setData(foundation::Data::fromString(url.absoluteString()), PasteboardTypes::fileURL);
    return item;
}

std::vector<PasteboardType> PasteboardItem::types() const {
    std::vector<PasteboardType> result;
    // The map is ordered by key, so the list comes out sorted by type string, not in the order the
    // types were set.
    for (const auto &entry : values_)
        result.push_back(entry.first);
    return result;
}

const PasteboardItem::Value *PasteboardItem::valueForType(const PasteboardType &type) const {
    const auto found = values_.find(type);
    // Null when the type was never set; callers tell "absent" from "other kind" only through this.
    return found != values_.end() ? &found->second : nullptr;
}

std::optional<std::int64_t> PasteboardItem::int64ForType(const PasteboardType &type) const {
    const Value *value = valueForType(type);
    // A value of another kind, such as the string "42", gives nullopt rather than being parsed.
    const auto *number = value != nullptr ? std::get_if<std::int64_t>(value) : nullptr;
    return number != nullptr ? std::optional<std::int64_t>(*number) : std::nullopt;
}

std::optional<std::vector<std::int64_t>> PasteboardItem::int64ArrayForType(const PasteboardType &type) const {
    const Value *value = valueForType(type);
    const auto *numbers = value != nullptr ? std::get_if<std::vector<std::int64_t>>(value) : nullptr;
    return numbers != nullptr ? std::optional<std::vector<std::int64_t>>(*numbers) : std::nullopt;
}

std::optional<foundation::Data> PasteboardItem::dataForType(const PasteboardType &type) const {
    const Value *value = valueForType(type);
    if (value == nullptr)
        return std::nullopt;
    if (const auto *data = std::get_if<foundation::Data>(value))
        return *data;
    if (const auto *string = std::get_if<std::string>(value))
        return foundation::Data::fromString(*string);
    return std::nullopt;
}

std::optional<std::string> PasteboardItem::stringForType(const PasteboardType &type) const {
    const Value *value = valueForType(type);
    if (value == nullptr)
        return std::nullopt;
    if (const auto *string = std::get_if<std::string>(value))
        return *string;
    if (const auto *data = std::get_if<foundation::Data>(value))
        return std::string(reinterpret_cast<const char *>(data->bytes()), data->size());
    return std::nullopt;
}

} // namespace appkit
