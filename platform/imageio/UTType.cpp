/*
 * Answers type questions from one fixed table of eleven identifiers. typeWithIdentifier admits
 * only identifiers found in the table, so every UTType it makes names a table row. The MIME-type
 * and conformance lookups find that row again by a linear search. Each type-constant function
 * builds its value once, through typeWithIdentifier, on its first call.
 */
#include "platform/imageio/UTType.h"

#include <array>

namespace {

struct KnownType {
    std::string_view identifier;
    std::string_view mimeType; // empty for the abstract types
    bool isImage;
};

// The first three rows are the abstract types item, data and image. They are known identifiers,
// but they have no MIME type and are not flagged as images themselves.
constexpr std::array<KnownType, 11> kKnownTypes = {{
    {UTTypeIdentifierItem, "", false},
    {UTTypeIdentifierData, "", false},
    {UTTypeIdentifierImage, "", false},
    {UTTypeIdentifierJPEG, "image/jpeg", true},
    {UTTypeIdentifierPNG, "image/png", true},
    {UTTypeIdentifierGIF, "image/gif", true},
    {UTTypeIdentifierBMP, "image/bmp", true},
    {UTTypeIdentifierTIFF, "image/tiff", true},
    {UTTypeIdentifierWebP, "image/webp", true},
    {UTTypeIdentifierHEIC, "image/heic", true},
    {UTTypeIdentifierAVIF, "image/avif", true},
}};

const KnownType *known(std::string_view identifier) {
    for (const KnownType &type : kKnownTypes) {
        if (type.identifier == identifier)
            return &type;
    }
    return nullptr;
}

// Dereferences the optional without checking it, so it must only be called with identifiers that
// are in the table.
const UTType &constant(const char *identifier) {
    // Never destroyed: the constants may be asked for while static objects are torn down.
    return *new UTType(*UTType::typeWithIdentifier(identifier));
}

} // namespace

std::optional<UTType> UTType::typeWithIdentifier(std::string_view identifier) {
    if (!known(identifier))
        return std::nullopt;
    return UTType(std::string(identifier));
}

std::optional<std::string> UTType::preferredMIMEType() const {
    const KnownType *type = known(identifier_);
    if (!type || type->mimeType.empty())
        return std::nullopt;
    return std::string(type->mimeType);
}

// The tests run in order. For example, public.jpeg against public.image passes none of the first
// three and ends on its row's isImage flag, which is true. public.data against public.image ends
// false, because data's row is not an image.
bool UTType::conformsToType(const UTType &type) const {
    if (type.identifier_ == identifier_ || type.identifier_ == UTTypeIdentifierItem)
        return true;
    if (identifier_ == UTTypeIdentifierItem)
        return false;
    if (type.identifier_ == UTTypeIdentifierData)
        return true;
    const KnownType *self = known(identifier_);
    return type.identifier_ == UTTypeIdentifierImage && self && self->isImage;
}

// Each constant is a function-local static, initialised once and thread-safely on the first call.
// It refers to a heap object that is never freed.
const UTType &UTTypeImage() {
    static const UTType &type = constant(UTTypeIdentifierImage);
    return type;
}
const UTType &UTTypeJPEG() {
    static const UTType &type = constant(UTTypeIdentifierJPEG);
    return type;
}
const UTType &UTTypePNG() {
    static const UTType &type = constant(UTTypeIdentifierPNG);
    return type;
}
const UTType &UTTypeGIF() {
    static const UTType &type = constant(UTTypeIdentifierGIF);
    return type;
}
const UTType &UTTypeBMP() {
    static const UTType &type = constant(UTTypeIdentifierBMP);
    return type;
}
const UTType &UTTypeTIFF() {
    static const UTType &type = constant(UTTypeIdentifierTIFF);
    return type;
}
const UTType &UTTypeWebP() {
    static const UTType &type = constant(UTTypeIdentifierWebP);
    return type;
}
const UTType &UTTypeHEIC() {
    static const UTType &type = constant(UTTypeIdentifierHEIC);
    return type;
}
const UTType &UTTypeAVIF() {
    static const UTType &type = constant(UTTypeIdentifierAVIF);
    return type;
}
