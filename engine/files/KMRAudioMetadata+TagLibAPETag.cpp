#include "engine/files/KMRAudioMetadata+TagLibAPETag.h"

#include "engine/KMRAudioEngine.h"
#include "engine/files/TagText.h"
#include "engine/files/XiphFields.h"
#include "platform/foundation/Assertion.h"

#include <taglib/apeitem.h>

#include <algorithm>

using namespace kmr::tags;

namespace {

constexpr char kFrontCover[] = "Cover Art (Front)";
constexpr char kBackCover[] = "Cover Art (Back)";

struct CoverArt {
    TagLib::ByteVector description;
    TagLib::ByteVector image;
};

// The picture of a cover-art item: its bytes up to the first zero byte are the description, the
// rest the image. Nothing for an item of fewer than 4 bytes or without a zero byte.
std::optional<CoverArt> coverArt(const TagLib::APE::Item &item) {
    const TagLib::ByteVector bytes = item.binaryData();
    const int zero = bytes.find('\0');
    if (bytes.size() < 4 || zero < 0)
        return std::nullopt;
    const auto split = static_cast<unsigned int>(zero);
    return CoverArt{bytes.mid(0, split), bytes.mid(split + 1)};
}

} // namespace

void addMetadataFromTagLibAPETag(KMRAudioMetadata &self, const TagLib::APE::Tag *tag) {
    NSParameterAssert(tag != nullptr);
    if (tag->isEmpty())
        return;
    foundation::Dictionary additional;
    for (const auto &[mapKey, item] : tag->itemListMap()) {
        if (item.isEmpty())
            continue;
        const std::string key = toUTF8(item.key());
        if (item.type() == TagLib::APE::Item::Binary) {
            const bool front = equalsIgnoringCase(key, kFrontCover);
            if (!front && !equalsIgnoringCase(key, kBackCover))
                continue;
            const auto cover = coverArt(item);
            if (!cover) {
                // The other items are read all the same.
                kmr::log::audioFile().error("Skipped the damaged APE tag item \"%{public}s\"", key);
                continue;
            }
            self.attachPicture(std::make_shared<KMRAttachedPicture>(
                toData(cover->image), front ? KMRAttachedPictureTypeFrontCover : KMRAttachedPictureTypeBackCover,
                toUTF8(TagLib::String(cover->description, TagLib::String::UTF8))));
        } else if (item.type() == TagLib::APE::Item::Text) {
            const std::string value = toUTF8(item.toString());
            if (const Field *field = fieldNamed(key))
                readField(self, *field, value);
            else
                additional.insert_or_assign(key, value);
        }
    }
    if (!additional.empty())
        self.setAdditionalMetadata(std::move(additional));
}

namespace kmr {

namespace {

void SetAPETag(TagLib::APE::Tag &tag, const std::string &key, const std::optional<std::string> &value) {
    tag.removeItem(utf8(key));
    if (value)
        tag.addValue(utf8(key), utf8(*value), true);
}

// The cover-art item of the key, whatever the letter case of its name.
const TagLib::APE::Item *coverArtItem(const TagLib::APE::Tag &tag, const char *key) {
    for (const auto &[mapKey, item] : tag.itemListMap()) {
        if (equalsIgnoringCase(toUTF8(item.key()), key))
            return &item;
    }
    return nullptr;
}

bool sameImage(const TagLib::ByteVector &bytes, const KMRAttachedPicture &picture) {
    return picture.matches(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size(), picture.pictureType());
}

// Keeps the cover-art item of the type when the model holds its picture (or, for the front cover,
// the picture that stands in for it), else replaces it by the wanted picture or removes it.
void writeCoverArt(const KMRAudioMetadata &metadata, TagLib::APE::Tag &tag, const char *key,
                   KMRAttachedPictureType type, const KMRAttachedPicture *wanted) {
    if (const TagLib::APE::Item *item = coverArtItem(tag, key); item && item->type() == TagLib::APE::Item::Binary) {
        if (const auto cover = coverArt(*item)) {
            const auto *bytes = reinterpret_cast<const std::uint8_t *>(cover->image.data());
            if (metadata.holdsAttachedPicture(bytes, cover->image.size(), type) ||
                (wanted && wanted->pictureType() != type && sameImage(cover->image, *wanted)))
                return;
        }
    }
    tag.removeItem(key);
    if (!wanted)
        return;
    TagLib::ByteVector bytes;
    if (const auto &description = wanted->pictureDescription())
        bytes.append(utf8(*description).data(TagLib::String::UTF8));
    bytes.append('\0');
    bytes.append(toByteVector(wanted->imageData()));
    tag.setData(key, bytes);
}

} // namespace

void setAPETagFromMetadata(const KMRAudioMetadata *metadata, TagLib::APE::Tag *tag, bool setAlbumArt) {
    NSAssert(metadata != nullptr, "metadata != nil");
    NSAssert(tag != nullptr, "tag != nullptr");
    KMRAudioMetadata reading;
    addMetadataFromTagLibAPETag(reading, tag);
    writeFields(reading, *metadata,
                [&](const std::string &name, const std::optional<std::string> &text) { SetAPETag(*tag, name, text); });

    if (!setAlbumArt) {
        tag->removeItem(kFrontCover);
        tag->removeItem(kBackCover);
        return;
    }
    const std::vector<KMRAttachedPicturePtr> pictures = metadata->attachedPictures();
    auto last = [&](KMRAttachedPictureType type) -> const KMRAttachedPicture * {
        const auto found = std::find_if(pictures.rbegin(), pictures.rend(),
                                        [type](const auto &picture) { return picture->pictureType() == type; });
        return found == pictures.rend() ? nullptr : found->get();
    };
    const KMRAttachedPicture *front = last(KMRAttachedPictureTypeFrontCover);
    if (!front) {
        // Edited artwork arrives as type 0 and MP4 covers read as type 0: without a front cover of
        // its own, the model's first other picture becomes one rather than none being written.
        const auto other = std::find_if(pictures.begin(), pictures.end(), [](const auto &picture) {
            return picture->pictureType() != KMRAttachedPictureTypeFrontCover &&
                   picture->pictureType() != KMRAttachedPictureTypeBackCover;
        });
        if (other != pictures.end())
            front = other->get();
    }
    writeCoverArt(*metadata, *tag, kFrontCover, KMRAttachedPictureTypeFrontCover, front);
    writeCoverArt(*metadata, *tag, kBackCover, KMRAttachedPictureTypeBackCover, last(KMRAttachedPictureTypeBackCover));
}

} // namespace kmr
