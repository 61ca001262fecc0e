/*
 * Maps a Xiph comment to and from the model. The reader walks the comment's field map, sends names
 * found by fieldNamed to readField, collects every other non-picture field as additional metadata,
 * and then attaches the comment's pictures. The writer reads the comment into a scratch model,
 * lets writeFields choose which names to rewrite through a callback that replaces all values of a
 * name, and then reconciles the pictures. It also converts between attached pictures and FLAC
 * pictures in both directions.
 */
#include "engine/files/KMRAudioMetadata+TagLibXiphComment.h"

#include "engine/files/TagText.h"
#include "engine/files/XiphFields.h"
#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <limits>

using namespace kmr::tags;

namespace {

// Picture fields are read through pictureList, so leaving them out keeps encoded image data out of
// the text entries.
bool isPictureField(std::string_view name) {
    return equalsIgnoringCase(name, "METADATA_BLOCK_PICTURE") || equalsIgnoringCase(name, "COVERART");
}

// The pictures of a comment; the library hands them out only from a mutable comment, and
// pictureList() changes nothing.
TagLib::List<TagLib::FLAC::Picture *> picturesOf(const TagLib::Ogg::XiphComment &tag) {
    return const_cast<TagLib::Ogg::XiphComment &>(tag).pictureList();
}

} // namespace

void addMetadataFromTagLibXiphComment(KMRAudioMetadata &self, const TagLib::Ogg::XiphComment *tag) {
    NSParameterAssert(tag != nullptr);
    foundation::Dictionary additional;
    for (const auto &[fieldName, values] : tag->fieldListMap()) {
        // A name with no values says nothing and is skipped.
        if (values.isEmpty())
            continue;
        const std::string name = toUTF8(fieldName);
        // Only the first value of a name is read; any further values are ignored.
        const std::string value = toUTF8(values.front());
        if (const Field *field = fieldNamed(name))
            readField(self, *field, value);
        else if (!isPictureField(name))
            additional.insert_or_assign(name, value);
    }
    // The dictionary replaces the model's additional metadata as a whole rather than merging with
    // it, and a comment with no extra fields leaves the model's dictionary untouched.
    if (!additional.empty())
        self.setAdditionalMetadata(std::move(additional));
    // attachPicture drops a picture equal to one the model already holds.
    for (const TagLib::FLAC::Picture *picture : picturesOf(*tag))
        self.attachPicture(kmr::AttachedPictureFromFLACPicture(*picture));
}

namespace kmr {

namespace {

// Every value of the name is removed first, so a key that held several values ends up with one, or
// with none when the value is absent.
void SetXiphComment(TagLib::Ogg::XiphComment &tag, const std::string &key, const std::optional<std::string> &value) {
    tag.removeFields(utf8(key));
    if (value)
        tag.addField(utf8(key), utf8(*value), true);
}

void writePictures(const KMRAudioMetadata &metadata, TagLib::Ogg::XiphComment &tag, bool setAlbumArt) {
    if (!setAlbumArt) {
        tag.removeAllPictures();
        return;
    }
    // A copy of the comment's list shares its storage, which deletes the pictures with the last
    // owner: had the copy outlived a removal (which gives the comment storage of its own), it would
    // delete the comment's pictures. So the copy ends before anything changes.
    std::vector<TagLib::FLAC::Picture *> pictures;
    {
        const TagLib::List<TagLib::FLAC::Picture *> list = tag.pictureList();
        pictures.assign(list.begin(), list.end());
    }
    std::vector<const TagLib::FLAC::Picture *> kept;
    // Pictures the model holds, compared by bytes and type, are kept in comment order; the others
    // are removed from the comment and deleted.
    for (TagLib::FLAC::Picture *picture : pictures) {
        const TagLib::ByteVector bytes = picture->data();
        if (metadata.holdsAttachedPicture(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size(),
                                          static_cast<KMRAttachedPictureType>(picture->type())))
            kept.push_back(picture);
        else
            tag.removePicture(picture, true);
    }
    // Model pictures that no kept picture matches are appended after the kept ones, in the model's
    // order.
    for (const KMRAttachedPicturePtr &attached : metadata.attachedPictures()) {
        const bool inTag = std::any_of(kept.begin(), kept.end(), [&](const TagLib::FLAC::Picture *picture) {
            const TagLib::ByteVector bytes = picture->data();
            return attached->matches(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size(),
                                     static_cast<KMRAttachedPictureType>(picture->type()));
        });
        if (inTag)
            continue;
        // A picture that cannot be converted is skipped, leaving the comment without it.
        if (auto picture = ConvertAttachedPictureToFLACPicture(attached.get()))
            tag.addPicture(picture.release());
    }
}

} // namespace

// The reading is taken before any field changes, and fields are written before pictures.
void setXiphCommentFromMetadata(const KMRAudioMetadata *metadata, TagLib::Ogg::XiphComment *tag, bool setAlbumArt) {
    NSAssert(metadata != nullptr, "metadata != nil");
    NSAssert(tag != nullptr, "tag != nullptr");
    KMRAudioMetadata reading;
    addMetadataFromTagLibXiphComment(reading, tag);
    writeFields(reading, *metadata, [&](const std::string &name, const std::optional<std::string> &text) {
        SetXiphComment(*tag, name, text);
    });
    writePictures(*metadata, *tag, setAlbumArt);
}

std::unique_ptr<TagLib::FLAC::Picture> ConvertAttachedPictureToFLACPicture(const KMRAttachedPicture *attachedPicture) {
    NSAssert(attachedPicture != nullptr, "attachedPicture != nil");
    const foundation::Data &bytes = attachedPicture->imageData();
    const ImageInfo image = imageInfo(bytes);
    // A FLAC picture stores its data length in 32 bits, so larger data is refused, as is an image
    // that does not open.
    if (!image.opens || bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return nullptr;
    auto picture = std::make_unique<TagLib::FLAC::Picture>();
    picture->setData(toByteVector(bytes));
    // The picture type's number is carried over unchanged by the cast.
    picture->setType(static_cast<TagLib::FLAC::Picture::Type>(attachedPicture->pictureType()));
    if (const auto &description = attachedPicture->pictureDescription())
        picture->setDescription(utf8(*description));
    if (image.mimeType)
        picture->setMimeType(utf8(*image.mimeType));
    // Pixel size and depth are clamped to 0..INT_MAX, and unknown values become 0, e.g. an absent
    // depth writes 0.
    auto int32 = [](std::optional<std::int64_t> value) {
        return static_cast<int>(std::clamp<std::int64_t>(value.value_or(0), 0, std::numeric_limits<int>::max()));
    };
    picture->setWidth(int32(image.pixelWidth));
    picture->setHeight(int32(image.pixelHeight));
    picture->setColorDepth(int32(image.depth));
    return picture;
}

// An empty description becomes absent, so it is not stored as an empty string.
KMRAttachedPicturePtr AttachedPictureFromFLACPicture(const TagLib::FLAC::Picture &picture) {
    const TagLib::String description = picture.description();
    return std::make_shared<KMRAttachedPicture>(
        toData(picture.data()), static_cast<KMRAttachedPictureType>(picture.type()),
        description.isEmpty() ? std::nullopt : std::optional<std::string>(toUTF8(description)));
}

} // namespace kmr
