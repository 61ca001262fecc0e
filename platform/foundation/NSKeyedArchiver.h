#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/KeyedArchiveNode.h"
#include "platform/foundation/NSCoding.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// The key under which archivedDataWithRootObject stores its object.
inline constexpr char NSKeyedArchiveRootObjectKey[] = "root";

// Writes values and objects under keys into an archive of our own byte format (see KeyedArchiveFormat.h).
// Objects are written through their encodeWithCoder with a coder of their own, as their class name and
// fields. Encoding a key again replaces its value.
class NSKeyedArchiver {
public:
    NSKeyedArchiver() = default;

    // Null writes nothing: the key then reads back as absent.
    void encodeObject(const NSCoding *object, std::string_view key);
    template <typename T>
    void encodeObject(const std::shared_ptr<T> &object, std::string_view key) {
        encodeObject(static_cast<const NSCoding *>(object.get()), key);
    }

    // Every element must be an object (not null).
    template <typename T>
    void encodeArrayOfObjects(const std::vector<std::shared_ptr<T>> &objects, std::string_view key) {
        keyedarchive::Node::Array array;
        array.reserve(objects.size());
        for (const auto &object : objects)
            array.push_back(objectNode(object.get()));
        fields_.insert_or_assign(std::string(key), keyedarchive::Node{std::move(array)});
    }

    // Values of the archive's own kinds: null, Booleans, integers (unsigned ones up to INT64_MAX, which read
    // back as signed), reals, strings, data, dates, and arrays and dictionaries of these. Any other value
    // (a UUID, a URL, an error, an object) throws NSInvalidArchiveOperationException.
    void encodeValue(const Value &value, std::string_view key);
    void encodeBool(bool value, std::string_view key);
    void encodeInt64(std::int64_t value, std::string_view key);
    void encodeDouble(double value, std::string_view key);
    void encodeString(std::string_view value, std::string_view key);

    // The archive of everything encoded so far, the keys at its top level. Throws
    // NSInvalidArchiveOperationException when it cannot be written (nested too deeply).
    Data encodedData() const;

    // An archive that holds the object under NSKeyedArchiveRootObjectKey; nothing, with the error, when
    // the object cannot be archived.
    static std::optional<Data> archivedDataWithRootObject(const NSCoding &object, NSErrorPtr *error = nullptr);

private:
    static keyedarchive::Node objectNode(const NSCoding *object);

    std::map<std::string, keyedarchive::Node, std::less<>> fields_;
};

} // namespace foundation
