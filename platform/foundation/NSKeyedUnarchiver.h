#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/KeyedArchiveNode.h"
#include "platform/foundation/NSCoding.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// Reads an archive written by NSKeyedArchiver. Nothing in an archive is instantiated unless the reader asks
// for it: an object is made only through a class that the reader passes (or a subclass that class lists),
// and only when the object's stored class name is one of those.
//
// Every decode method throws NSInvalidUnarchiveOperationException when the archive holds something other
// than what it asks for; the static unarchivedObject functions turn that into an error.
class NSKeyedUnarchiver {
public:
    // Reads the archive's structure; throws NSInvalidUnarchiveOperationException when the data is not a
    // well-formed archive.
    explicit NSKeyedUnarchiver(const Data &data);

    NSKeyedUnarchiver(const NSKeyedUnarchiver &) = delete;
    NSKeyedUnarchiver &operator=(const NSKeyedUnarchiver &) = delete;

    bool containsValueForKey(std::string_view key) const noexcept;

    // Absent keys give false, 0, 0.0 or nothing. A real number is decoded as a double, an integer too; an
    // integer is never decoded from a real.
    bool decodeBool(std::string_view key) const;
    std::int64_t decodeInt64(std::string_view key) const;
    double decodeDouble(std::string_view key) const;
    std::optional<std::string> decodeString(std::string_view key) const;
    // A value of the archive's own kinds (see NSKeyedArchiver::encodeValue); an object inside it throws.
    std::optional<Value> decodeValue(std::string_view key) const;

    // The object under the key made through one of the classes; null when the key is absent.
    std::shared_ptr<const NSCoding> decodeObjectOfClasses(std::span<const NSCodingClass *const> classes,
                                                          std::string_view key) const;
    template <typename T>
    std::shared_ptr<const T> decodeObjectOfClass(std::string_view key) const {
        const NSCodingClass *classes[] = {&T::codingClass()};
        return cast<T>(decodeObjectOfClasses(classes, key));
    }

    // The objects of an array under the key; nothing when the key is absent.
    template <typename T>
    std::optional<std::vector<std::shared_ptr<const T>>> decodeArrayOfObjectsOfClass(std::string_view key) const {
        const NSCodingClass *classes[] = {&T::codingClass()};
        const keyedarchive::Node::Array *array = arrayNode(key);
        if (array == nullptr)
            return std::nullopt;
        std::vector<std::shared_ptr<const T>> objects;
        objects.reserve(array->size());
        for (const keyedarchive::Node &element : *array)
            objects.push_back(cast<T>(decodeObject(element, classes, key)));
        return objects;
    }

    // Ends decoding: throws NSInvalidUnarchiveOperationException with the reason.
    [[noreturn]] void failWithError(const std::string &reason) const;

    // The object under NSKeyedArchiveRootObjectKey made through one of the classes. Null without an error
    // when the archive has no root object; null with the error when the data cannot be read as asked.
    static std::shared_ptr<const NSCoding> unarchivedObjectOfClasses(std::span<const NSCodingClass *const> classes,
                                                                     const Data &data, NSErrorPtr *error = nullptr);
    template <typename T>
    static std::shared_ptr<const T> unarchivedObjectOfClass(const Data &data, NSErrorPtr *error = nullptr) {
        const NSCodingClass *classes[] = {&T::codingClass()};
        auto object = unarchivedObjectOfClasses(classes, data, error);
        auto typed = std::dynamic_pointer_cast<const T>(object);
        if (object && !typed && error != nullptr)
            *error = NSInvalidUnarchiveOperationException("the root object is not of class " + T::codingClass().name())
                         .error();
        return typed;
    }

private:
    explicit NSKeyedUnarchiver(const keyedarchive::Fields &fields) noexcept : fields_(&fields) {}

    const keyedarchive::Node *node(std::string_view key) const noexcept { return keyedarchive::find(*fields_, key); }
    const keyedarchive::Node::Array *arrayNode(std::string_view key) const;
    std::shared_ptr<const NSCoding> decodeObject(const keyedarchive::Node &node,
                                                 std::span<const NSCodingClass *const> classes,
                                                 std::string_view key) const;
    [[noreturn]] void failWithUnexpected(const keyedarchive::Node &node, std::string_view key,
                                         std::string_view expected) const;

    template <typename T>
    std::shared_ptr<const T> cast(std::shared_ptr<const NSCoding> object) const {
        auto typed = std::dynamic_pointer_cast<const T>(object);
        if (object && !typed)
            failWithError("an object of class " + object->classForCoder().name() + " is not of class " +
                          T::codingClass().name());
        return typed;
    }

    keyedarchive::Fields ownFields_;
    const keyedarchive::Fields *fields_;
};

} // namespace foundation
