#include "engine/files/KMRMP3File.h"

#include "engine/decoding/KMRContentTypeMethods.h"
#include "engine/decoding/mpeg/MPEGFrameSync.h"
#include "engine/files/FileProperties.h"
#include "engine/files/KMRAudioMetadata+TagLibAPETag.h"
#include "engine/files/KMRAudioMetadata+TagLibID3v1Tag.h"
#include "engine/files/KMRAudioMetadata+TagLibID3v2Tag.h"
#include "engine/files/taglib/MPEGFile.h"
#include "engine/files/taglib/StreamInputSource.h"

#include <taglib/xingheader.h>

bool KMRMP3File::testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                                foundation::NSErrorPtr *error) {
    return TagLibAudioFile::testFileHandle(fileHandle, KMRMP3DetectionSize, true, &isMP3Header, formatIsSupported,
                                           error);
}

const kmr::FileFormat &KMRMP3File::format() const {
    static const kmr::FileFormat format{"MP3", "MPEG"};
    return format;
}

std::unique_ptr<TagLib::File> KMRMP3File::openFile(TagLib::IOStream *stream, bool readProperties) const {
    // TagLib looks for an ID3v2 tag, and then for the first frame, through the whole file a byte at a
    // time: minutes for a large file of anything else, such as a download that was preallocated and
    // never filled. The decoder's search reads a bounded part; a file in which it finds no frames past
    // the tags at the start, and which runs on past what it read, is none the decoder would play, and is
    // neither read nor written. A file that ends within that part is TagLib's to read, frames or not.
    kmr::tl::StreamInputSource inputSource(*stream);
    kmr::mpeg::StreamStart found;
    if (!kmr::mpeg::findStreamStart(inputSource, &found) || (found.firstFrame < 0 && !found.searchedToEnd))
        return nullptr;
    return std::make_unique<kmr::tl::MPEGFile>(stream, found, readProperties);
}

bool KMRMP3File::hasAudioStream(const TagLib::File &file) const {
    // TagLib takes no frame sync that 0xFF follows, and reckons the length of a layer I frame in bytes,
    // not in its slots of four, which differ at rates such as 44.1 kHz: it finds no frame of MPEG-1
    // layer I without CRCs, nor of layer I at most rates. The decoder's stream is one all the same.
    // Where the decoder finds none, as in a stream of a few frames, TagLib's stream counts only where its
    // frames fit what their headers state: header lookalikes in pixels or code chain as frames do.
    auto &mpegFile = const_cast<kmr::tl::MPEGFile &>(static_cast<const kmr::tl::MPEGFile &>(file));
    if (mpegFile.found().firstFrame >= 0)
        return true;
    return TagLibAudioFile::hasAudioStream(file) && mpegFile.firstFramesFit();
}

void KMRMP3File::addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const {
    const auto *audio = static_cast<const TagLib::MPEG::Properties *>(file.audioProperties());
    // Of a stream that TagLib does not find, the format that the decoder's search found.
    const kmr::mpeg::StreamStart &found = static_cast<kmr::tl::MPEGFile &>(file).found();
    if (audio->channels() == 0 && found.firstFrame >= 0) {
        properties.insert_or_assign(KMRAudioPropertiesKeyChannelCount, found.channels);
        properties.insert_or_assign(KMRAudioPropertiesKeySampleRate, static_cast<int>(found.sampleRate));
    }
    // The MPEG frames that a Xing or VBRI header counts, not sample frames.
    if (const TagLib::MPEG::XingHeader *header = audio->xingHeader()) {
        kmr::addFrameLength(properties, std::uint32_t(header->totalFrames()));
        return;
    }
    // Where TagLib passed over the info frame that starts the stream (its next frame is damaged), the
    // length and bit rate are the info frame's, as TagLib gives them where it finds one: the decoder
    // plays that length, not TagLib's estimate from a later frame.
    if (const auto info = static_cast<kmr::tl::MPEGFile &>(file).readInfoFrame()) {
        properties.insert_or_assign(KMRAudioPropertiesKeyDuration, info->lengthInMilliseconds / 1000.0);
        if (info->bitrate != 0)
            properties.insert_or_assign(KMRAudioPropertiesKeyBitrate, info->bitrate);
        kmr::addFrameLength(properties, info->frames);
    }
}

void KMRMP3File::readTags(TagLib::File &tagLibFile, KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::MPEG::File &>(tagLibFile);
    if (file.hasAPETag())
        addMetadataFromTagLibAPETag(metadata, file.APETag());
    if (file.hasID3v1Tag())
        addMetadataFromTagLibID3v1Tag(metadata, file.ID3v1Tag());
    if (file.hasID3v2Tag())
        addMetadataFromTagLibID3v2Tag(metadata, file.ID3v2Tag());
}

bool KMRMP3File::writeTags(TagLib::File &tagLibFile, const KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::MPEG::File &>(tagLibFile);
    if (!kmr::tagsAreWhole(file, file.hasID3v2Tag(), file.hasAPETag() ? file.APETag() : nullptr))
        return false;
    if (file.hasAPETag())
        kmr::setAPETagFromMetadata(&metadata, file.APETag(), true);
    if (file.hasID3v1Tag())
        kmr::setID3v1TagFromMetadata(&metadata, file.ID3v1Tag());
    kmr::setID3v2TagFromMetadata(&metadata, file.ID3v2Tag(true), true);
    return true;
}
