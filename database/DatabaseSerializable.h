#pragma once

#include "database/ColumnConvertible.h"
#include "database/DatabaseError.h"
#include "database/DatabaseValue.h"
#include "database/ParameterBindable.h"
#include "database/Row.h"

#include "platform/foundation/NSCoding.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/foundation/NSNull.h"
#include "platform/foundation/NSNumber.h"

#include <sqlite3.h>

#include <concepts>
#include <memory>
#include <string>
#include <type_traits>

namespace vantordb {

// How a type travels through the database as one DatabaseValue. A type becomes serializable by specializing
// DatabaseSerialization with
//     static DatabaseValue serialized(const T &value);
//     static T deserialize(const DatabaseValue &value);   // throws DatabaseError when the value is no T
// A serializable type binds as its serialized value (with the messages of DatabaseValue binding), and reads
// from rows and statements with the operations of column conversion (Row::value<T>, Statement::front<T> ...),
// which hand every column to deserialize as a DatabaseValue: NULL is not special, it is deserialized as null,
// which NSNull accepts and the others refuse (optionalFront<T>() and optionalValue<T>() then throw too).
template <typename T>
struct DatabaseSerialization;

template <typename T>
concept DatabaseSerializable = requires(const T &value, const DatabaseValue &databaseValue) {
    { DatabaseSerialization<T>::serialized(value) } -> std::same_as<DatabaseValue>;
    { DatabaseSerialization<T>::deserialize(databaseValue) } -> std::same_as<T>;
};

// Integers (of any Core Foundation integer type, Booleans included) as integer, floating-point numbers as
// float; read back an integer gives a 64-bit integer number and a float a double one.
template <>
struct DatabaseSerialization<foundation::NSNumber> {
    static DatabaseValue serialized(const foundation::NSNumber &number);
    // Throws "<value description> is not a number".
    static foundation::NSNumber deserialize(const DatabaseValue &value);
};

template <>
struct DatabaseSerialization<foundation::NSNull> {
    static DatabaseValue serialized(const foundation::NSNull &) { return DatabaseValue(); }
    // Throws "<value description> is not null".
    static foundation::NSNull deserialize(const DatabaseValue &value);
};

// An object of a class that adopts keyed archiving, with its `static const NSCodingClass &codingClass()`.
template <typename T>
concept ArchivableObject = !std::is_const_v<T> && std::derived_from<T, foundation::NSCoding> && requires {
    { T::codingClass() } -> std::same_as<const foundation::NSCodingClass &>;
};

namespace detail {

// The keyed archive of the object as its root. Throws DatabaseError when the archiver refuses the object.
foundation::Data archive(const foundation::NSCoding &object);
[[noreturn]] void throwNotAValidInstance(const DatabaseValue &value, const std::string &className);
[[noreturn]] void throwNotABlob(const DatabaseValue &value);

} // namespace detail

// Objects as a BLOB holding their keyed archive (NSKeyedArchiver), read back only as the requested class:
// an archive of another class, or bytes that are no archive, throw "<value description> is not a valid
// instance of <class>", any other value "<value description> is not a blob". A null pointer serializes as
// null.
template <ArchivableObject T>
struct DatabaseSerialization<std::shared_ptr<const T>> {
    static DatabaseValue serialized(const std::shared_ptr<const T> &object) {
        return object != nullptr ? DatabaseValue(detail::archive(*object)) : DatabaseValue();
    }

    static std::shared_ptr<const T> deserialize(const DatabaseValue &value) {
        const foundation::Data *bytes = value.blob();
        if (bytes == nullptr) {
            detail::throwNotABlob(value);
        }
        std::shared_ptr<const T> object = foundation::NSKeyedUnarchiver::unarchivedObjectOfClass<T>(*bytes);
        if (object == nullptr) {
            detail::throwNotAValidInstance(value, T::codingClass().name());
        }
        return object;
    }
};

template <DatabaseSerializable T>
struct ParameterBinder<T> {
    static int bind(sqlite3_stmt *stmt, int index, const T &value) {
        return ParameterBinder<DatabaseValue>::bind(stmt, index, DatabaseSerialization<T>::serialized(value));
    }
    static std::string description(const T &value) {
        return ParameterBinder<DatabaseValue>::description(DatabaseSerialization<T>::serialized(value));
    }
};

// A pointer to a mutable object binds as the pointer to the same object as const.
template <ArchivableObject T>
struct ParameterBinder<std::shared_ptr<T>> : ParameterBinder<std::shared_ptr<const T>> {};

template <DatabaseSerializable T>
struct ColumnConverter<T> {
    static constexpr bool convertsNull = true;
    static T convert(sqlite3_stmt *stmt, int column) {
        return DatabaseSerialization<T>::deserialize(DatabaseValue::fromColumn(stmt, column));
    }
};

} // namespace vantordb
