/*
 * Implements the attached-picture value: construction computes the hash once, the dictionary form
 * converts to and from a picture, and matches and hashOf let callers compare raw bytes against a
 * picture without building one.
 */
#include "engine/files/KMRAttachedPicture.h"

#include <cstring>
#include <functional>
#include <string_view>

// hash_ is computed from imageData_ after that member has been initialized, which relies on
// imageData_ being declared before hash_.
KMRAttachedPicture::KMRAttachedPicture(foundation::Data imageData, KMRAttachedPictureType type,
                                       std::optional<std::string> description)
    : imageData_(std::move(imageData)), pictureType_(type), pictureDescription_(std::move(description)),
      hash_(hashOf(imageData_.bytes(), imageData_.size(), type)) {}

std::shared_ptr<KMRAttachedPicture>
KMRAttachedPicture::initWithDictionaryRepresentation(const foundation::Dictionary &dictionary) {
    const auto imageData = dictionary.find(KMRAttachedPictureKeyImageData);
    // A missing key or a value that is not bytes yields no picture.
    if (imageData == dictionary.end() || !imageData->second.asData())
        return nullptr;
    KMRAttachedPictureType type = KMRAttachedPictureTypeOther;
    if (const auto found = dictionary.find(KMRAttachedPictureKeyType); found != dictionary.end())
        type = found->second.asUInt64().value_or(KMRAttachedPictureTypeOther);
    std::optional<std::string> description;
    // A Description that is not text is dropped, leaving no description.
    if (const auto found = dictionary.find(KMRAttachedPictureKeyDescription);
        found != dictionary.end() && found->second.asString())
        description = *found->second.asString();
    return std::make_shared<KMRAttachedPicture>(*imageData->second.asData(), type, std::move(description));
}

foundation::Dictionary KMRAttachedPicture::dictionaryRepresentation() const {
    foundation::Dictionary dictionary{
        {KMRAttachedPictureKeyImageData, imageData_},
        {KMRAttachedPictureKeyType, pictureType_},
    };
    if (pictureDescription_)
        dictionary.emplace(KMRAttachedPictureKeyDescription, *pictureDescription_);
    return dictionary;
}

bool KMRAttachedPicture::matches(const std::uint8_t *bytes, std::size_t length,
                                 KMRAttachedPictureType type) const noexcept {
    // A zero length skips memcmp, so empty bytes match an empty picture of the same type.
    return type == pictureType_ && length == imageData_.size() &&
           (length == 0 || std::memcmp(bytes, imageData_.bytes(), length) == 0);
}

std::size_t KMRAttachedPicture::hashOf(const std::uint8_t *bytes, std::size_t length,
                                       KMRAttachedPictureType type) noexcept {
    const std::string_view view(reinterpret_cast<const char *>(bytes), length);
    // Uses the same formula as the constructor, so hashOf on a picture's bytes and type equals its
    // hash(); with type 3 the string hash has its low two bits flipped.
    return std::hash<std::string_view>{}(view) ^ static_cast<std::size_t>(type);
}
