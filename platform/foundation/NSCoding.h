#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

class NSCoding;
class NSError;
class NSKeyedArchiver;
class NSKeyedUnarchiver;
using NSErrorPtr = std::shared_ptr<NSError>;

// Error codes of NSCocoaErrorDomain for archives.
inline constexpr std::int64_t NSCoderReadCorruptError = 4864;
inline constexpr std::int64_t NSCoderValueNotFoundError = 4865;
inline constexpr std::int64_t NSCoderInvalidValueError = 4866;

// A class that archives may name. An archive names the class of each object it holds, but a reader
// instantiates an object only when its class is one the reader allowed, or a subclass that an allowed
// class lists: the name in the file alone never decides what gets made.
class NSCodingClass {
public:
    // Makes an instance from the coder positioned on the object's fields; throws
    // NSInvalidUnarchiveOperationException when the fields do not make one.
    using Decoder = std::shared_ptr<const NSCoding> (*)(const NSKeyedUnarchiver &coder);

    // A null decoder marks an abstract class: only its subclasses are instantiated.
    NSCodingClass(std::string name, Decoder decoder, std::vector<const NSCodingClass *> subclasses = {});

    const std::string &name() const noexcept { return name_; }

    // This class when the name is its own, else the first listed subclass (searched depth first) of that
    // name; null when there is none.
    const NSCodingClass *classNamed(std::string_view name) const noexcept;

    // A new instance decoded from the coder; throws NSInvalidUnarchiveOperationException for an abstract class.
    std::shared_ptr<const NSCoding> decode(const NSKeyedUnarchiver &coder) const;

private:
    std::string name_;
    Decoder decoder_;
    std::vector<const NSCodingClass *> subclasses_;
};

// An object that can be written into a keyed archive and made again from one. A class T that adopts it
// also offers `static const NSCodingClass &codingClass()`, which readers pass to allow it, and a way to
// be made from a coder (the decoder of its coding class).
class NSCoding {
public:
    virtual ~NSCoding() = default;

    // The class written into archives for this object.
    virtual const NSCodingClass &classForCoder() const = 0;
    virtual void encodeWithCoder(NSKeyedArchiver &coder) const = 0;
};

// Raised while reading an archive that cannot be read: corrupt or truncated data, a class that the reader
// did not allow, a value of the wrong type or a missing value that an object needs. Its error is in
// NSCocoaErrorDomain (NSCoderReadCorruptError) and describes itself as "Error decoding archive: " and
// the reason.
class NSInvalidUnarchiveOperationException : public std::runtime_error {
public:
    explicit NSInvalidUnarchiveOperationException(const std::string &reason);
    const NSErrorPtr &error() const noexcept { return error_; }

private:
    NSErrorPtr error_;
};

// Raised while writing an archive that cannot be written: a value without an archive form or a structure
// nested deeper than an archive may be. Its error is in NSCocoaErrorDomain (NSCoderInvalidValueError) and
// describes itself as "Error encoding archive: " and the reason.
class NSInvalidArchiveOperationException : public std::runtime_error {
public:
    explicit NSInvalidArchiveOperationException(const std::string &reason);
    const NSErrorPtr &error() const noexcept { return error_; }

private:
    NSErrorPtr error_;
};

} // namespace foundation

// NSError adopts NSCoding, so it comes after; included here so that the exceptions' errors can be read.
#include "platform/foundation/NSError.h"
