#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// ImageIO's image sources, as far as the engine's tag mappings use them: which image format some
// bytes hold and the size and sample depth of their first image. The source is made from the bytes'
// headers alone: no pixel is decoded and no byte beyond the buffer is read.
//
// As on the platform, a source is made from any bytes but empty ones; what they hold is found out
// when it is asked for. Recognised are JPEG, PNG, GIF, BMP, TIFF, WebP, HEIC and AVIF.

class CGImageSource;
using CGImageSourceRef = std::shared_ptr<const CGImageSource>;

// Keys of an image's properties; each is present only when the image's header gives it.
inline constexpr char kCGImagePropertyPixelWidth[] = "PixelWidth";
inline constexpr char kCGImagePropertyPixelHeight[] = "PixelHeight";
// Bits per colour sample (8 for an image of 8-bit channels), not per pixel.
inline constexpr char kCGImagePropertyDepth[] = "Depth";

// Nothing for empty data. The options are accepted for the platform's sake and change nothing.
CGImageSourceRef CGImageSourceCreateWithData(const foundation::Data &data,
                                             const foundation::Dictionary *options = nullptr);

// The type identifier of the recognised format ("public.jpeg"), or nothing.
std::optional<std::string> CGImageSourceGetType(const CGImageSourceRef &source);

// The properties of the image at the index (integer numbers under the keys above), or nothing for
// bytes of no recognised format and for images beyond the first.
std::optional<foundation::Dictionary>
CGImageSourceCopyPropertiesAtIndex(const CGImageSourceRef &source, std::size_t index,
                                   const foundation::Dictionary *options = nullptr);

class CGImageSource {
public:
    struct Image {
        std::optional<std::int64_t> pixelWidth = std::nullopt;
        std::optional<std::int64_t> pixelHeight = std::nullopt;
        std::optional<std::int64_t> depth = std::nullopt;
    };

    // What the header of the bytes tells.
    CGImageSource(const std::uint8_t *bytes, std::size_t length);

    const std::optional<std::string> &type() const noexcept { return type_; }
    const Image &firstImage() const noexcept { return firstImage_; }

private:
    std::optional<std::string> type_;
    Image firstImage_;
};
