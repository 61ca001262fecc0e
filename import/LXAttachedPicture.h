#pragma once

#include "engine/files/KMRAttachedPicture.h"

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>

// The key of the thumbnail in a picture's dictionary form.
inline constexpr char LXAttachedPictureKeyImageThumbnailData[] = "Image Thumbnail Data";

// The largest side of an imported picture's thumbnail, in pixels.
inline constexpr int LXAttachedPictureThumbnailSize = 200;

// A picture read by the importer: the engine's picture with the PNG thumbnail that the collection stores
// beside it, made when the picture is made (on the reading thread, never on the collection's queue), or
// given by the importer, which has made it for the same bytes before. A picture whose data is no image has
// no thumbnail.
class LXAttachedPicture : public KMRAttachedPicture {
public:
    LXAttachedPicture(foundation::Data imageData, KMRAttachedPictureType type, std::optional<std::string> description);
    // With the thumbnail that makeThumbnail() gives for the bytes, at LXAttachedPictureThumbnailSize.
    LXAttachedPicture(foundation::Data imageData, KMRAttachedPictureType type, std::optional<std::string> description,
                      std::optional<foundation::Data> thumbnailData);
    // Of type 0 (other), without description.
    explicit LXAttachedPicture(foundation::Data imageData)
        : LXAttachedPicture(std::move(imageData), KMRAttachedPictureTypeOther, std::nullopt) {}

    const std::optional<foundation::Data> &thumbnailData() const noexcept { return thumbnailData_; }

    // The engine's dictionary with "Image Thumbnail Data" added when there is a thumbnail.
    foundation::Dictionary dictionaryRepresentation() const override;

private:
    const std::optional<foundation::Data> thumbnailData_;
};
