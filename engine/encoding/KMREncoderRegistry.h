#pragma once

#include "engine/KMRAudioEngine.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

class KMRAudioEncoder;

// The name of an encoder class: one constant per class, matched by identity (the address of its
// text), never by text. A type of its own, so that a name is never taken for a MIME type.
class KMRAudioEncoderName {
public:
    explicit constexpr KMRAudioEncoderName(const char *text) noexcept : text_(text) {}
    constexpr const char *text() const noexcept { return text_; }
    std::string description() const { return text_; }
    friend constexpr bool operator==(KMRAudioEncoderName a, KMRAudioEncoderName b) noexcept {
        return a.text_ == b.text_;
    }

private:
    const char *text_;
};

namespace kmr {

// What the registry needs of an encoder class: its class methods and the way to make one.
struct EncoderClass {
    const std::type_info *type;
    KMRAudioEncoderName (*encoderName)();
    // Compared exactly: the registry lower-cases only what the caller gives.
    std::set<std::string> (*supportedPathExtensions)();
    std::set<std::string> (*supportedMIMETypes)();
    // A new encoder, closed and without output target.
    std::shared_ptr<KMRAudioEncoder> (*make)();

    // The class T, which has the static members encoderName, supportedPathExtensions and
    // supportedMIMETypes and a default constructor.
    template <typename T>
    static EncoderClass of() {
        return {&typeid(T), &T::encoderName, &T::supportedPathExtensions, &T::supportedMIMETypes,
                []() -> std::shared_ptr<KMRAudioEncoder> { return std::make_shared<T>(); }};
    }

    // The class's name for logs.
    std::string className() const;
};

} // namespace kmr

// One entry of the registry.
struct KMRAudioEncoderSubclassInfo {
    kmr::EncoderClass klass;
    std::int32_t priority = 0;
};

namespace kmr {

// The encoder classes, from one start-up list, kept sorted by priority, highest first; entries of
// equal priority keep their order in the list, which decides ties of the choice by type.
class EncoderRegistry {
public:
    explicit EncoderRegistry(std::vector<KMRAudioEncoderSubclassInfo> entries);
    EncoderRegistry(const EncoderRegistry &) = delete;
    EncoderRegistry &operator=(const EncoderRegistry &) = delete;

    const std::vector<KMRAudioEncoderSubclassInfo> &entries() const noexcept { return entries_; }

    // The unions over the classes.
    std::set<std::string> supportedPathExtensions() const;
    std::set<std::string> supportedMIMETypes() const;
    // Case-insensitive.
    bool handlesPathsWithExtension(std::string_view extension) const;
    bool handlesMIMEType(std::string_view mimeType) const;

private:
    std::vector<KMRAudioEncoderSubclassInfo> entries_;
};

} // namespace kmr
