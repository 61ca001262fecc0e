/*
 * Connects FLAC files to the writable TagLib base. Reads use the project's FLACReadingFile and
 * writes use TagLib's own FLAC::File; readTags and writeTags treat both as FLAC::File. Reading
 * gathers ID3v1, ID3v2 and the Xiph comment into one metadata model and attaches each picture
 * block. Writing first checks that the tags are whole, then updates the tags present and always
 * the comment. Last, it reconciles the picture blocks with the model's pictures.
 */
#include "engine/files/KMRFLACFile.h"

#include "engine/decoding/KMRContentTypeMethods.h"
#include "engine/files/FileProperties.h"
#include "engine/files/KMRAudioMetadata+TagLibID3v1Tag.h"
#include "engine/files/KMRAudioMetadata+TagLibID3v2Tag.h"
#include "engine/files/KMRAudioMetadata+TagLibXiphComment.h"
#include "engine/files/taglib/FLACReadingFile.h"

#include <algorithm>

#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>

bool KMRFLACFile::testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                                 foundation::NSErrorPtr *error) {
    return TagLibAudioFile::testFileHandle(fileHandle, KMRFLACDetectionSize, true, &isFLACHeader, formatIsSupported,
                                           error);
}

const kmr::FileFormat &KMRFLACFile::format() const {
    static const kmr::FileFormat format{"FLAC", "FLAC"};
    return format;
}

std::unique_ptr<TagLib::File> KMRFLACFile::openFile(TagLib::IOStream *stream, bool readProperties) const {
    // A read goes past damaged metadata blocks; a write needs every block as TagLib reads it.
    if (readProperties)
        return std::make_unique<kmr::tl::FLACReadingFile>(stream);
    // The third argument, false, tells TagLib not to read audio properties, which a write does not
    // need.
    return std::make_unique<TagLib::FLAC::File>(stream, TagLib::ID3v2::FrameFactory::instance(), false,
                                                TagLib::AudioProperties::Average);
}

void KMRFLACFile::addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const {
    const auto *audio = static_cast<const TagLib::FLAC::Properties *>(file.audioProperties());
    kmr::addBitDepth(properties, audio->bitsPerSample());
    kmr::addFrameLength(properties, std::uint64_t(audio->sampleFrames()));
}

void KMRFLACFile::readTags(TagLib::File &tagLibFile, KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::FLAC::File &>(tagLibFile);
    // Tags go into the same model in this order: ID3v1, ID3v2, the Xiph comment, then every
    // picture block.
    if (file.hasID3v1Tag())
        addMetadataFromTagLibID3v1Tag(metadata, file.ID3v1Tag());
    if (file.hasID3v2Tag())
        addMetadataFromTagLibID3v2Tag(metadata, file.ID3v2Tag());
    if (file.hasXiphComment())
        addMetadataFromTagLibXiphComment(metadata, file.xiphComment());
    for (const TagLib::FLAC::Picture *picture : file.pictureList())
        metadata.attachPicture(kmr::AttachedPictureFromFLACPicture(*picture));
}

bool KMRFLACFile::writeTags(TagLib::File &tagLibFile, const KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::FLAC::File &>(tagLibFile);
    // When the tags are not whole, nothing is changed and the write reports false.
    if (!kmr::flacTagsAreWhole(file))
        return false;
    if (file.hasID3v1Tag())
        kmr::setID3v1TagFromMetadata(&metadata, file.ID3v1Tag());
    // The pictures live in picture blocks alone: the ID3v2 tag and the comment keep none.
    if (file.hasID3v2Tag())
        kmr::setID3v2TagFromMetadata(&metadata, file.ID3v2Tag(), false);
    // TagLib's save writes a comment whether or not the file had one.
    kmr::setXiphCommentFromMetadata(&metadata, file.xiphComment(true), false);

    // Blocks whose picture the model still holds stay as they are; the model's other pictures,
    // from any tag, become new blocks.
    std::vector<const TagLib::FLAC::Picture *> kept;
    // Example: blocks A and C exist and the model holds A and B. A is kept, C is removed and freed
    // (the true argument), and the next loop adds B as a new block.
    for (TagLib::FLAC::Picture *block : file.pictureList()) {
        const TagLib::ByteVector data = block->data();
        if (metadata.holdsAttachedPicture(reinterpret_cast<const std::uint8_t *>(data.data()), data.size(),
                                          static_cast<KMRAttachedPictureType>(block->type())))
            kept.push_back(block);
        else
            file.removePicture(block, true);
    }
    for (const KMRAttachedPicturePtr &picture : metadata.attachedPictures()) {
        // Matches by data bytes and picture type, as holdsAttachedPicture did above, so a kept
        // block is not added a second time.
        const bool inABlock = std::any_of(kept.begin(), kept.end(), [&](const TagLib::FLAC::Picture *block) {
            const TagLib::ByteVector data = block->data();
            return picture->matches(reinterpret_cast<const std::uint8_t *>(data.data()), data.size(),
                                    static_cast<KMRAttachedPictureType>(block->type()));
        });
        if (inABlock)
            continue;
        // A picture that cannot be converted yields null and is skipped; addPicture takes
        // ownership of the released block.
        if (std::unique_ptr<TagLib::FLAC::Picture> block = kmr::ConvertAttachedPictureToFLACPicture(picture.get()))
            file.addPicture(block.release());
    }
    return true;
}
