#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace appkit {

using PasteboardType = std::string;

// AppKit's pasteboard types that the application reads and writes; the application's own types are its
// bundle identifier followed by a suffix.
namespace PasteboardTypes {
inline const PasteboardType fileURL = "public.file-url";
inline const PasteboardType png = "public.png";
inline const PasteboardType string = "public.utf8-plain-text";
} // namespace PasteboardTypes

// One item of a pasteboard (NSPasteboardItem): a value for each of its types, a 64-bit integer, an array
// of them, bytes or text. A value: made, copied and read on any thread.
class PasteboardItem {
public:
    using Value = std::variant<std::int64_t, std::vector<std::int64_t>, foundation::Data, std::string>;

    // An item holding a file URL (as its data representation, the URL's text).
    static PasteboardItem withFileURL(const foundation::URL &url);

    void setInt64(std::int64_t value, const PasteboardType &type) { values_[type] = value; }
    void setInt64Array(std::vector<std::int64_t> values, const PasteboardType &type) {
        values_[type] = std::move(values);
    }
    void setData(foundation::Data data, const PasteboardType &type) { values_[type] = std::move(data); }
    void setString(std::string string, const PasteboardType &type) { values_[type] = std::move(string); }

    std::vector<PasteboardType> types() const;
    bool hasType(const PasteboardType &type) const { return values_.contains(type); }
    const Value *valueForType(const PasteboardType &type) const;
    std::optional<std::int64_t> int64ForType(const PasteboardType &type) const;
    std::optional<std::vector<std::int64_t>> int64ArrayForType(const PasteboardType &type) const;
    // Bytes as stored, or the UTF-8 of a string.
    std::optional<foundation::Data> dataForType(const PasteboardType &type) const;
    // A string as stored, or bytes read as UTF-8.
    std::optional<std::string> stringForType(const PasteboardType &type) const;

    bool operator==(const PasteboardItem &) const = default;

private:
    std::map<PasteboardType, Value, std::less<>> values_;
};

} // namespace appkit
