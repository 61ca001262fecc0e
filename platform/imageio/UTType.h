#pragma once

#include <optional>
#include <string>
#include <string_view>

// Uniform Type Identifiers, for the image formats the image sources recognise: a type by its
// identifier ("public.jpeg"), its preferred MIME type and its conformance. Every image type conforms
// to public.image, and everything to public.data and public.item.
class UTType {
public:
    // Nothing for an identifier this platform does not know.
    static std::optional<UTType> typeWithIdentifier(std::string_view identifier);

    const std::string &identifier() const noexcept { return identifier_; }
    std::optional<std::string> preferredMIMEType() const;
    bool conformsToType(const UTType &type) const;

    bool operator==(const UTType &other) const { return identifier_ == other.identifier_; }

private:
    explicit UTType(std::string identifier) : identifier_(std::move(identifier)) {}

    std::string identifier_;
};

inline constexpr char UTTypeIdentifierItem[] = "public.item";
inline constexpr char UTTypeIdentifierData[] = "public.data";
inline constexpr char UTTypeIdentifierImage[] = "public.image";
inline constexpr char UTTypeIdentifierJPEG[] = "public.jpeg";
inline constexpr char UTTypeIdentifierPNG[] = "public.png";
inline constexpr char UTTypeIdentifierGIF[] = "com.compuserve.gif";
inline constexpr char UTTypeIdentifierBMP[] = "com.microsoft.bmp";
inline constexpr char UTTypeIdentifierTIFF[] = "public.tiff";
inline constexpr char UTTypeIdentifierWebP[] = "org.webmproject.webp";
inline constexpr char UTTypeIdentifierHEIC[] = "public.heic";
inline constexpr char UTTypeIdentifierAVIF[] = "public.avif";

// The platform's type constants.
const UTType &UTTypeImage();
const UTType &UTTypeJPEG();
const UTType &UTTypePNG();
const UTType &UTTypeGIF();
const UTType &UTTypeBMP();
const UTType &UTTypeTIFF();
const UTType &UTTypeWebP();
const UTType &UTTypeHEIC();
const UTType &UTTypeAVIF();
