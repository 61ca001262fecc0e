#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace foundation::keyedarchive {

struct Node;

// Keyed values in ascending byte order of their keys, each key once: the archive's top level, a
// dictionary's entries and an object's fields.
using Fields = std::vector<std::pair<std::string, Node>>;

// One value of an archive as read or about to be written. Objects stay as their class name and fields
// until a reader asks for them as an allowed class.
struct Node {
    enum class Kind { null, boolean, int64, real, string, data, date, array, dictionary, object };
    using Array = std::vector<Node>;
    struct Dictionary {
        Fields entries;
    };
    struct Object {
        std::string className;
        Fields fields;
    };

    Kind kind() const noexcept { return static_cast<Kind>(value.index()); }

    std::variant<std::monostate, bool, std::int64_t, double, std::string, Data, Date, Array, Dictionary, Object> value;
};

// The node under the key, or null.
const Node *find(const Fields &fields, std::string_view key) noexcept;

// "null", "Boolean", "integer", "real", "string", "data", "date", "array", "dictionary", "object of class X".
std::string describeKind(const Node &node);

} // namespace foundation::keyedarchive
