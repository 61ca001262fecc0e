/*
 * Converts NSNumber and NSNull to and from DatabaseValue, and provides archiving and error helpers
 * for serialized objects. Integer number types become 64-bit integers and floating types become
 * doubles. On the way back an integer value is preferred over a real one, and anything else is
 * rejected with a DatabaseError naming the value.
 */
#include "database/DatabaseSerializable.h"

namespace vantordb {

DatabaseValue DatabaseSerialization<foundation::NSNumber>::serialized(const foundation::NSNumber &number) {
    using foundation::CFNumberType;
    switch (number.numberType()) {
    case CFNumberType::sInt8:
    case CFNumberType::sInt16:
    case CFNumberType::sInt32:
    case CFNumberType::sInt64:
    case CFNumberType::char_:
    case CFNumberType::short_:
    case CFNumberType::int_:
    case CFNumberType::long_:
    case CFNumberType::longLong:
    case CFNumberType::cfIndex:
    // Every integer width, char included, is widened through longLongValue, so a 5 held as sInt8
    // is stored as the integer 5.
    case CFNumberType::nsInteger: return DatabaseValue(static_cast<std::int64_t>(number.longLongValue()));
    case CFNumberType::float32:
    case CFNumberType::float64:
    case CFNumberType::float_:
    case CFNumberType::double_:
    case CFNumberType::cgFloat: return DatabaseValue(number.doubleValue());
    }
    // Reached only for a number type outside the listed cases, and the value is then null.
    return DatabaseValue();
}

foundation::NSNumber DatabaseSerialization<foundation::NSNumber>::deserialize(const DatabaseValue &value) {
    // Checked first, so an integer value yields an integer NSNumber rather than a double.
    if (const std::optional<std::int64_t> integer = value.integer()) {
        return foundation::NSNumber::numberWithLongLong(*integer);
    }
    if (const std::optional<double> real = value.float_()) {
        return foundation::NSNumber::numberWithDouble(*real);
    }
    throw DatabaseError(value.description() + " is not a number");
}

foundation::NSNull DatabaseSerialization<foundation::NSNull>::deserialize(const DatabaseValue &value) {
    if (!value.isNull()) {
        throw DatabaseError(value.description() + " is not null");
    }
    return foundation::NSNull::null();
}

namespace detail {

foundation::Data archive(const foundation::NSCoding &object) {
    foundation::NSErrorPtr error;
    std::optional<foundation::Data> archive = foundation::NSKeyedArchiver::archivedDataWithRootObject(object, &error);
    if (!archive) {
        // The archiver's error description, when one was set, becomes the details of the thrown
        // error.
        throw DatabaseError("Error archiving an object of class " + object.classForCoder().name(),
                            error != nullptr ? std::optional<std::string>(error->localizedDescription())
                                             : std::nullopt);
    }
    return std::move(*archive);
}

void throwNotAValidInstance(const DatabaseValue &value, const std::string &className) {
    throw DatabaseError(value.description() + " is not a valid instance of " + className);
}

void throwNotABlob(const DatabaseValue &value) {
    throw DatabaseError(value.description() + " is not a blob");
}

} // namespace detail

} // namespace vantordb
