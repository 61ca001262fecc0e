/*
 * Decodes keyed archives. The public constructor parses the data into a field tree it owns. Each
 * decode method looks a key up in the current fields, checks the node's kind and throws
 * NSInvalidUnarchiveOperationException through failWithError on a mismatch. Objects are built by
 * decodeObject, which makes a nested unarchiver over the object's own fields and hands it to the
 * first allowed class that resolves the stored class name. unarchivedObjectOfClasses wraps this
 * whole path and turns the exception into an error out-parameter.
 */
#include "platform/foundation/NSKeyedUnarchiver.h"

#include "platform/foundation/KeyedArchiveFormat.h"
#include "platform/foundation/NSKeyedArchiver.h"

namespace foundation {

namespace {

using keyedarchive::Node;

// Nesting is bounded by the archive reader, so the recursion is too.
std::optional<Value> plainValue(const Node &node) {
    // Scalar kinds copy straight across. Arrays and dictionaries recurse and give up as a whole on
    // the first element that is an object, so an array of 1 and an object yields nothing rather
    // than an array holding 1.
    switch (node.kind()) {
    case Node::Kind::null: return Value();
    case Node::Kind::boolean: return Value(std::get<bool>(node.value));
    case Node::Kind::int64: return Value(std::get<std::int64_t>(node.value));
    case Node::Kind::real: return Value(std::get<double>(node.value));
    case Node::Kind::string: return Value(std::get<std::string>(node.value));
    case Node::Kind::data: return Value(std::get<Data>(node.value));
    case Node::Kind::date: return Value(std::get<Date>(node.value));
    case Node::Kind::array: {
        Array array;
        array.reserve(std::get<Node::Array>(node.value).size());
        for (const Node &element : std::get<Node::Array>(node.value)) {
            auto value = plainValue(element);
            if (!value)
                return std::nullopt;
            array.push_back(std::move(*value));
        }
        return Value(std::move(array));
    }
    case Node::Kind::dictionary: {
        Dictionary dictionary;
        for (const auto &[key, element] : std::get<Node::Dictionary>(node.value).entries) {
            auto value = plainValue(element);
            if (!value)
                return std::nullopt;
            dictionary.emplace_hint(dictionary.end(), key, std::move(*value));
        }
        return Value(std::move(dictionary));
    }
    // An object node, or a kind not listed, leaves the switch and yields nothing.
    case Node::Kind::object: break;
    }
    return std::nullopt;
}

} // namespace

// fields_ points at the owned tree, so node() works the same here as in nested unarchivers, which
// point at an object's fields instead; copying is deleted so fields_ can never point into another
// instance's ownFields_.
NSKeyedUnarchiver::NSKeyedUnarchiver(const Data &data) : ownFields_(keyedarchive::read(data)), fields_(&ownFields_) {}

// Only presence is checked: a key holding the null kind counts as present, even though
// decodeString on it throws.
bool NSKeyedUnarchiver::containsValueForKey(std::string_view key) const noexcept {
    return node(key) != nullptr;
}

void NSKeyedUnarchiver::failWithError(const std::string &reason) const {
    throw NSInvalidUnarchiveOperationException(reason);
}

// For key "title" and expected "a string" the reason reads: the value for the key "title" is, then
// describeKind's text, then ", not a string".
void NSKeyedUnarchiver::failWithUnexpected(const Node &node, std::string_view key, std::string_view expected) const {
    failWithError("the value for the key \"" + std::string(key) + "\" is " + keyedarchive::describeKind(node) +
                  ", not " + std::string(expected));
}

bool NSKeyedUnarchiver::decodeBool(std::string_view key) const {
    const Node *found = node(key);
    if (found == nullptr)
        return false;
    // failWithUnexpected never returns, so the std::get below only runs on a boolean node.
    if (found->kind() != Node::Kind::boolean)
        failWithUnexpected(*found, key, "a Boolean");
    return std::get<bool>(found->value);
}

std::int64_t NSKeyedUnarchiver::decodeInt64(std::string_view key) const {
    const Node *found = node(key);
    if (found == nullptr)
        return 0;
    if (found->kind() != Node::Kind::int64)
        failWithUnexpected(*found, key, "an integer");
    return std::get<std::int64_t>(found->value);
}

double NSKeyedUnarchiver::decodeDouble(std::string_view key) const {
    const Node *found = node(key);
    if (found == nullptr)
        return 0;
    // An integer node is accepted and widened, so a stored 3 decodes as 3.0; integers beyond 2^53
    // may round.
    if (found->kind() == Node::Kind::int64)
        return static_cast<double>(std::get<std::int64_t>(found->value));
    if (found->kind() != Node::Kind::real)
        failWithUnexpected(*found, key, "a number");
    return std::get<double>(found->value);
}

std::optional<std::string> NSKeyedUnarchiver::decodeString(std::string_view key) const {
    const Node *found = node(key);
    if (found == nullptr)
        return std::nullopt;
    if (found->kind() != Node::Kind::string)
        failWithUnexpected(*found, key, "a string");
    return std::get<std::string>(found->value);
}

std::optional<Value> NSKeyedUnarchiver::decodeValue(std::string_view key) const {
    const Node *found = node(key);
    if (found == nullptr)
        return std::nullopt;
    // plainValue gives nothing when an object sits anywhere inside, even deep in a nested array.
    auto value = plainValue(*found);
    if (!value)
        failWithError("the value for the key \"" + std::string(key) + "\" holds an object");
    return value;
}

// The returned pointer is into this unarchiver's fields and stays valid only while they do.
const Node::Array *NSKeyedUnarchiver::arrayNode(std::string_view key) const {
    const Node *found = node(key);
    if (found == nullptr)
        return nullptr;
    if (found->kind() != Node::Kind::array)
        failWithUnexpected(*found, key, "an array");
    return &std::get<Node::Array>(found->value);
}

std::shared_ptr<const NSCoding> NSKeyedUnarchiver::decodeObjectOfClasses(std::span<const NSCodingClass *const> classes,
                                                                         std::string_view key) const {
    const Node *found = node(key);
    // An absent key gives null without looking at the classes; a present key that is not an object
    // throws.
    return found ? decodeObject(*found, classes, key) : nullptr;
}

std::shared_ptr<const NSCoding> NSKeyedUnarchiver::decodeObject(const Node &node,
                                                                std::span<const NSCodingClass *const> classes,
                                                                std::string_view key) const {
    if (node.kind() != Node::Kind::object)
        failWithUnexpected(node, key, "an object");
    const auto &object = std::get<Node::Object>(node.value);
    // Classes are tried in the order given, and the first whose classNamed finds the stored name
    // decides.
    for (const NSCodingClass *allowed : classes) {
        if (const NSCodingClass *objectClass = allowed->classNamed(object.className)) {
            // The nested coder borrows object.fields and lives only while decode runs, so the
            // class reads keys relative to its own object.
            NSKeyedUnarchiver coder(object.fields);
            auto decoded = objectClass->decode(coder);
            // A null result from decode is a failure, so this method never returns null.
            if (!decoded)
                failWithError("the class " + object.className + " made no object");
            return decoded;
        }
    }
    // Reached when no allowed class matches, including when the span of classes is empty.
    failWithError("the value for the key \"" + std::string(key) + "\" is of the class " + object.className +
                  ", which is not allowed here");
}

std::shared_ptr<const NSCoding>
NSKeyedUnarchiver::unarchivedObjectOfClasses(std::span<const NSCodingClass *const> classes, const Data &data,
                                             NSErrorPtr *error) {
    // Cleared first so that a successful call, or a missing root, leaves no stale error.
    if (error != nullptr)
        *error = nullptr;
    try {
        NSKeyedUnarchiver unarchiver(data);
        return unarchiver.decodeObjectOfClasses(classes, NSKeyedArchiveRootObjectKey);
    } catch (const NSInvalidUnarchiveOperationException &exception) {
        if (error != nullptr)
            *error = exception.error();
        return nullptr;
    }
}

} // namespace foundation
