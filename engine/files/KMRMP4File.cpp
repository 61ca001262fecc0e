/*
 * Fits MPEG-4 audio into the writable TagLib file base. The static test checks the header, and
 * openFile opens a TagLib MP4 file. The overrides report bit depth and codec, and map the item
 * list to and from KMRAudioMetadata. Before writing, writeTags walks the ilst atom of the file
 * itself and compares each item with the tag TagLib parsed. If an item is missing from that tag,
 * or a cover item holds more pictures than TagLib read, the save is logged and refused. Without
 * this, TagLib would rewrite the list without that item.
 */
#include "engine/files/KMRMP4File.h"

#include "engine/KMRAudioEngine.h"
#include "engine/decoding/KMRContentTypeMethods.h"
#include "engine/files/FileProperties.h"
#include "engine/files/KMRAudioMetadata+TagLibMP4Tag.h"

#include <taglib/mp4atom.h>
#include <taglib/mp4file.h>

#include <optional>
#include <string>

// Delegates to the base test with the MPEG-4 detection size, false for the flag and isMPEG4Header
// as the content check. The result and formatIsSupported come from there.
bool KMRMP4File::testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                                foundation::NSErrorPtr *error) {
    return TagLibAudioFile::testFileHandle(fileHandle, KMRMPEG4DetectionSize, false, &isMPEG4Header, formatIsSupported,
                                           error);
}

// A function-local static, built once on first call, so the returned reference stays valid for the
// rest of the program.
const kmr::FileFormat &KMRMP4File::format() const {
    static const kmr::FileFormat format{"MP4", "MPEG-4"};
    return format;
}

std::unique_ptr<TagLib::File> KMRMP4File::openFile(TagLib::IOStream *stream, bool readProperties) const {
    // Properties are read with TagLib's Average accuracy. The caller owns the returned file, which
    // reads through stream.
    return std::make_unique<TagLib::MP4::File>(stream, readProperties, TagLib::AudioProperties::Average);
}

void KMRMP4File::readTags(TagLib::File &tagLibFile, KMRAudioMetadata &metadata) const {
    // The cast holds only for a file created by openFile above, which always makes an MP4::File.
    auto &file = static_cast<TagLib::MP4::File &>(tagLibFile);
    // A file with no tag adds nothing to metadata.
    if (const TagLib::MP4::Tag *tag = file.tag())
        addMetadataFromTagLibMP4Tag(metadata, tag);
}

void KMRMP4File::addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const {
    // openFile makes an MP4 file, so its properties are MP4::Properties. The pointer is used
    // directly, so the file must have been opened with properties read.
    const auto *audio = static_cast<const TagLib::MP4::Properties *>(file.audioProperties());
    kmr::addBitDepth(properties, audio->bitsPerSample());
    // Only AAC and ALAC set a format name; any other codec leaves the key as it was.
    switch (audio->codec()) {
    case TagLib::MP4::Properties::AAC: properties.insert_or_assign(KMRAudioPropertiesKeyFormatName, "AAC"); break;
    case TagLib::MP4::Properties::ALAC:
        properties.insert_or_assign(KMRAudioPropertiesKeyFormatName, "Apple Lossless");
        break;
    default: break;
    }
}

namespace {

// The item of the file's "ilst" that TagLib read no item for (or fewer covers than the file holds),
// and would therefore drop on saving; nothing when TagLib holds them all.
std::optional<std::string> ItemTagLibWouldLose(TagLib::MP4::File &file, const TagLib::MP4::Tag &tag) {
    // Parses the atom tree straight from the file, apart from whatever TagLib's tag kept.
    TagLib::MP4::Atoms atoms(&file);
    TagLib::MP4::Atom *ilst = atoms.find("moov", "udta", "meta", "ilst");
    // With no item list there is nothing that could be lost.
    if (!ilst)
        return std::nullopt;
    for (const TagLib::MP4::Atom *item : ilst->children) {
        // Each item atom starts with an 8-byte header (32-bit size, 4-byte type); an atom shorter
        // than that has no content to check.
        if (item->length < 8)
            continue;
        // Reads the item's body, its child atoms, by skipping the item's own header.
        file.seek(item->offset + 8);
        const TagLib::ByteVector content = file.readBlock(static_cast<unsigned long>(item->length - 8));
        // The item's own atoms: "mean" and "name" of a free-form item, one "data" per value.
        TagLib::String mean, name;
        unsigned int values = 0;
        // Walks the child atoms; each needs a full 8-byte header inside content.
        for (unsigned int position = 0; position + 8 <= content.size();) {
            // The size is big-endian and counts the child's own header.
            const unsigned int length = content.toUInt(position, true);
            // A size below 8, or one running past the body, ends the walk, so later children are
            // not counted. Example: in a 40-byte body, a child at 32 claiming 16 bytes finds only
            // 8 left, and the walk stops.
            if (length < 8 || length > content.size() - position)
                break;
            const TagLib::ByteVector kind = content.mid(position + 4, 4);
            // A mean or name atom has 4 version and flag bytes after its header, so its text
            // starts at 12 and runs length - 12 bytes. Example: length 28 gives 16 bytes of UTF-8.
            if (length >= 12 && (kind == "mean" || kind == "name"))
                (kind == "mean" ? mean : name) =
                    TagLib::String(content.mid(position + 12, length - 12), TagLib::String::UTF8);
            else if (kind == "data")
                ++values;
            // Moves to the next sibling by the size just checked.
            position += length;
        }
        // A free-form item is keyed "----:" + mean + ":" + name; an item lacking either atom gets
        // an empty part there. Other items use their 4-byte atom type, read as Latin-1.
        const TagLib::String key =
            item->name == "----" ? "----:" + mean + ":" + name : TagLib::String(item->name, TagLib::String::Latin1);
        // Any key the tag holds passes, except "covr" when the tag has fewer covers than data
        // atoms. Example: 3 data atoms against 2 parsed covers fails. The first failing key in
        // file order is returned as UTF-8.
        if (!tag.contains(key) || (key == "covr" && tag.item(key).toCoverArtList().size() < values))
            return key.to8Bit(true);
    }
    // Every item in the list has a counterpart in the tag.
    return std::nullopt;
}

} // namespace

bool KMRMP4File::writeTags(TagLib::File &tagLibFile, const KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::MP4::File &>(tagLibFile);
    TagLib::MP4::Tag *tag = file.tag();
    // TagLib rewrites the whole item list from what it could read.
    if (const std::optional<std::string> lost = ItemTagLibWouldLose(file, *tag)) {
        // The log names the item's key; returning false refuses the save.
        kmr::log::audioFile().error("MP4 item %{public}@ would be lost", *lost);
        return false;
    }
    // Reached only when every item of the file's list is held by the tag.
    kmr::setMP4TagFromMetadata(&metadata, tag, true);
    return true;
}
