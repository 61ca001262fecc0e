/*
 * Turns values and NSCoding objects into keyedarchive::Node trees kept under string keys, and
 * writes them out through keyedarchive::write. Each object is encoded by a fresh archiver of its
 * own, whose fields become that object's node along with its class name, so the nesting follows
 * the object graph. Fields sit in a std::map, so encoding a key again replaces its node.
 * archivedDataWithRootObject turns an NSInvalidArchiveOperationException thrown anywhere on this
 * path into an error result.
 */
#include "platform/foundation/NSKeyedArchiver.h"

#include "platform/foundation/KeyedArchiveFormat.h"

namespace foundation {

namespace {

using keyedarchive::Node;

// Recursive for arrays and dictionaries, so one unarchivable element anywhere inside fails the
// whole value.
Node valueNode(const Value &value) {
    switch (value.type()) {
    case Value::Type::null: return Node{};
    case Value::Type::boolean: return Node{*value.asBool()};
    case Value::Type::int64:
    case Value::Type::uint64:
        // Both integer kinds must fit in int64; when asInt64 gives nothing (an unsigned value
        // above INT64_MAX, per the header) this throws.
        if (auto integer = value.asInt64())
            return Node{*integer};
        throw NSInvalidArchiveOperationException("the integer " + value.description() + " is out of range");
    case Value::Type::real: return Node{*value.asDouble()};
    case Value::Type::string: return Node{*value.asString()};
    case Value::Type::data: return Node{*value.asData()};
    case Value::Type::date: return Node{*value.asDate()};
    case Value::Type::array: {
        Node::Array array;
        array.reserve(value.asArray()->size());
        for (const Value &element : *value.asArray())
            array.push_back(valueNode(element));
        return Node{std::move(array)};
    }
    case Value::Type::dictionary: {
        keyedarchive::Fields entries;
        entries.reserve(value.asDictionary()->size());
        for (const auto &[key, element] : *value.asDictionary())
            entries.emplace_back(key, valueNode(element));
        return Node{Node::Dictionary{std::move(entries)}};
    }
    // These kinds, and any type not listed in the switch, reach the throw after it.
    case Value::Type::uuid:
    case Value::Type::url:
    case Value::Type::int64Set:
    case Value::Type::error:
    case Value::Type::object: break;
    }
    throw NSInvalidArchiveOperationException("the value " + value.description() + " has no archive form");
}

} // namespace

Node NSKeyedArchiver::objectNode(const NSCoding *object) {
    if (object == nullptr)
        throw NSInvalidArchiveOperationException("an array of objects holds a null object");
    // A separate coder keeps the object's own keys out of the caller's fields.
    NSKeyedArchiver coder;
    object->encodeWithCoder(coder);
    keyedarchive::Fields fields;
    fields.reserve(coder.fields_.size());
    for (auto &[key, node] : coder.fields_)
        fields.emplace_back(key, std::move(node));
    return Node{Node::Object{object->classForCoder().name(), std::move(fields)}};
}

void NSKeyedArchiver::encodeObject(const NSCoding *object, std::string_view key) {
    // Erasing means a null object also removes whatever was encoded earlier under the same key.
    if (object == nullptr)
        fields_.erase(std::string(key));
    else
        fields_.insert_or_assign(std::string(key), objectNode(object));
}

void NSKeyedArchiver::encodeValue(const Value &value, std::string_view key) {
    fields_.insert_or_assign(std::string(key), valueNode(value));
}

void NSKeyedArchiver::encodeBool(bool value, std::string_view key) {
    fields_.insert_or_assign(std::string(key), Node{value});
}

void NSKeyedArchiver::encodeInt64(std::int64_t value, std::string_view key) {
    fields_.insert_or_assign(std::string(key), Node{value});
}

void NSKeyedArchiver::encodeDouble(double value, std::string_view key) {
    fields_.insert_or_assign(std::string(key), Node{value});
}

void NSKeyedArchiver::encodeString(std::string_view value, std::string_view key) {
    fields_.insert_or_assign(std::string(key), Node{std::string(value)});
}

Data NSKeyedArchiver::encodedData() const {
    // The map iterates in key order, so the top-level fields are written sorted by key.
    keyedarchive::Fields fields(fields_.begin(), fields_.end());
    return keyedarchive::write(fields);
}

std::optional<Data> NSKeyedArchiver::archivedDataWithRootObject(const NSCoding &object, NSErrorPtr *error) {
    try {
        NSKeyedArchiver archiver;
        archiver.encodeObject(&object, NSKeyedArchiveRootObjectKey);
        return archiver.encodedData();
    } catch (const NSInvalidArchiveOperationException &exception) {
        if (error != nullptr)
            *error = exception.error();
        return std::nullopt;
    }
}

} // namespace foundation
