/*
 * Wraps a foundation::URL as a Core Foundation object, so a URL can travel as a CFTypeRef and be
 * recognized by CFURLGetTypeID. Its printable text is the URL's absolute string.
 */
#pragma once

#include "platform/corefoundation/CFBase.h"
#include "platform/foundation/URL.h"

namespace corefoundation {

class URLObject final : public TypeObject {
public:
    static constexpr TypeID kind = TypeID::url;

    explicit URLObject(foundation::URL url) : url_(std::move(url)) {}

    const foundation::URL &url() const noexcept { return url_; }

    TypeID typeID() const noexcept override { return kind; }
    std::string description() const override { return url_.absoluteString(); }
    bool isEqual(const TypeObject &other) const noexcept override {
        // The cast does not check that other is a URLObject, so the caller must.
        return url_ == static_cast<const URLObject &>(other).url_;
    }

private:
    ~URLObject() override = default;

    foundation::URL url_;
};

} // namespace corefoundation

using CFURLRef = const corefoundation::URLObject *;

inline CFTypeID CFURLGetTypeID() {
    return static_cast<CFTypeID>(corefoundation::URLObject::kind);
}
