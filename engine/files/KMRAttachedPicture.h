#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// What a picture shows, numbered as in the ID3v2 attached-picture frame (up to 20), which FLAC
// shares. Stored without a range test.
using KMRAttachedPictureType = std::uint64_t;

inline constexpr KMRAttachedPictureType KMRAttachedPictureTypeOther = 0;
inline constexpr KMRAttachedPictureType KMRAttachedPictureTypeFrontCover = 3;
inline constexpr KMRAttachedPictureType KMRAttachedPictureTypeBackCover = 4;

// Keys of a picture's dictionary form.
inline constexpr char KMRAttachedPictureKeyImageData[] = "Image Data";
inline constexpr char KMRAttachedPictureKeyType[] = "Type";
inline constexpr char KMRAttachedPictureKeyDescription[] = "Description";

// One picture attached to a file's tags: the encoded image as it stands in the tag, its type and an
// optional description. An immutable value, shared as std::shared_ptr<const KMRAttachedPicture>.
// Subclasses add fields of their own (a thumbnail) and extend the dictionary form; equality and
// hash stay on the base fields, across subclasses.
class KMRAttachedPicture {
public:
    KMRAttachedPicture(foundation::Data imageData, KMRAttachedPictureType type = KMRAttachedPictureTypeOther,
                       std::optional<std::string> description = std::nullopt);
    virtual ~KMRAttachedPicture() = default;
    KMRAttachedPicture(const KMRAttachedPicture &) = delete;
    KMRAttachedPicture &operator=(const KMRAttachedPicture &) = delete;

    // Nothing when the dictionary has no "Image Data" (bytes); "Type" is read as an unsigned number
    // (0 when absent or no number), "Description" as text.
    static std::shared_ptr<KMRAttachedPicture>
    initWithDictionaryRepresentation(const foundation::Dictionary &dictionary);

    const foundation::Data &imageData() const noexcept { return imageData_; }
    KMRAttachedPictureType pictureType() const noexcept { return pictureType_; }
    const std::optional<std::string> &pictureDescription() const noexcept { return pictureDescription_; }

    // "Image Data" and "Type", and "Description" when there is one.
    virtual foundation::Dictionary dictionaryRepresentation() const;

    // Equal image bytes and type; the description takes no part.
    bool isEqual(const KMRAttachedPicture &other) const noexcept {
        return hash_ == other.hash_ && pictureType_ == other.pictureType_ && imageData_ == other.imageData_;
    }
    // Whether this picture has these bytes and this type.
    bool matches(const std::uint8_t *bytes, std::size_t length, KMRAttachedPictureType type) const noexcept;
    bool operator==(const KMRAttachedPicture &other) const noexcept { return isEqual(other); }
    // The hash of the image bytes exclusive-or the type.
    std::size_t hash() const noexcept { return hash_; }

    // The hash that a picture of these bytes and this type has.
    static std::size_t hashOf(const std::uint8_t *bytes, std::size_t length, KMRAttachedPictureType type) noexcept;

private:
    const foundation::Data imageData_;
    const KMRAttachedPictureType pictureType_;
    const std::optional<std::string> pictureDescription_;
    const std::size_t hash_;
};

using KMRAttachedPicturePtr = std::shared_ptr<const KMRAttachedPicture>;
