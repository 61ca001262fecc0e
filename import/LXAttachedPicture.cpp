/*
 * Builds the importer's picture on top of the engine's picture. It adds an optional thumbnail that
 * is fixed at construction and written into the dictionary form.
 */
#include "import/LXAttachedPicture.h"

#include "library/LXLibraryUtilities.h"

#include <utility>

LXAttachedPicture::LXAttachedPicture(foundation::Data imageData, KMRAttachedPictureType type,
                                     std::optional<std::string> description)
    : KMRAttachedPicture(std::move(imageData), type, std::move(description)),
      thumbnailData_(makeThumbnail(this->imageData(), LXAttachedPictureThumbnailSize)) {}

LXAttachedPicture::LXAttachedPicture(foundation::Data imageData, KMRAttachedPictureType type,
                                     std::optional<std::string> description,
                                     std::optional<foundation::Data> thumbnailData)
    : KMRAttachedPicture(std::move(imageData), type, std::move(description)), thumbnailData_(std::move(thumbnailData)) {
}

foundation::Dictionary LXAttachedPicture::dictionaryRepresentation() const {
    foundation::Dictionary dictionary = KMRAttachedPicture::dictionaryRepresentation();
    // Without a thumbnail the key is left out entirely rather than stored empty.
    if (thumbnailData_) {
        dictionary.emplace(LXAttachedPictureKeyImageThumbnailData, *thumbnailData_);
    }
    return dictionary;
}
