#include "engine/files/KMRMusepackFile.h"

#include "engine/KMRAudioEngine.h"
#include "engine/decoding/KMRContentTypeMethods.h"
#include "engine/decoding/musepack/SV7Frames.h"
#include "engine/files/FileProperties.h"
#include "engine/files/KMRAudioMetadata+TagLibAPETag.h"
#include "engine/files/KMRAudioMetadata+TagLibID3v1Tag.h"

#include <mpc/mpcdec.h>
#include <taglib/mpcfile.h>

#include <cmath>
#include <optional>

namespace {

// The samples that the file's SV7 stream can hold at most (see sv7FrameCapacity), read where
// libmpcdec and TagLib find the stream: after the ID3v2 tag at the start, if any. Nothing when no
// SV7 header is there.
std::optional<std::uint64_t> SV7SampleCapacity(TagLib::File &file) {
    file.seek(0);
    const TagLib::ByteVector tag = file.readBlock(KMRID3v2HeaderSize);
    const foundation::Data tagData(std::vector<std::uint8_t>(tag.begin(), tag.end()));
    const auto position = static_cast<long>(isID3v2Header(tagData) ? id3v2TagTotalSize(tagData) : 0);
    file.seek(position);
    const TagLib::ByteVector header = file.readBlock(12);
    if (header.size() < 12 || !header.startsWith("MP+"))
        return std::nullopt;
    // The last band is in bits 24 to 29 of the second little-endian word after the magic.
    const unsigned maxBand = (header.toUInt(8, false) >> 24) & 0x3F;
    return kmr::musepack::sv7FrameCapacity(file.length() - position, maxBand) * MPC_FRAME_LENGTH;
}

} // namespace

bool KMRMusepackFile::testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                                     foundation::NSErrorPtr *error) {
    return TagLibAudioFile::testFileHandle(fileHandle, KMRMusepackDetectionSize, true, &isMusepackHeader,
                                           formatIsSupported, error);
}

const kmr::FileFormat &KMRMusepackFile::format() const {
    static const kmr::FileFormat format{"Musepack", "Musepack"};
    return format;
}

std::unique_ptr<TagLib::File> KMRMusepackFile::openFile(TagLib::IOStream *stream, bool readProperties) const {
    return std::make_unique<TagLib::MPC::File>(stream, readProperties, TagLib::AudioProperties::Average);
}

bool KMRMusepackFile::hasAudioStream(const TagLib::File &file) const {
    const auto *audio = static_cast<const TagLib::MPC::Properties *>(file.audioProperties());
    return TagLibAudioFile::hasAudioStream(file) && (audio->mpcVersion() == 7 || audio->mpcVersion() == 8);
}

void KMRMusepackFile::addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const {
    const auto *audio = static_cast<const TagLib::MPC::Properties *>(file.audioProperties());
    std::uint64_t frames = audio->sampleFrames();
    // An SV7 header states its frame count alone: a damaged one would give the track a length of
    // up to 2^32 samples. It is bounded, as the decoder bounds it, by what the file can hold.
    const std::optional<std::uint64_t> capacity =
        audio->mpcVersion() == 7 ? SV7SampleCapacity(file) : std::optional<std::uint64_t>();
    if (capacity && frames > *capacity && audio->sampleRate() > 0) {
        kmr::log::audioFile().error(
            "Error reading Musepack properties: %llu samples exceed the %llu that \"%{public}s\" "
            "can hold",
            static_cast<unsigned long long>(frames), static_cast<unsigned long long>(*capacity), file.name());
        frames = *capacity;
        properties.insert_or_assign(KMRAudioPropertiesKeyDuration,
                                    std::round(double(frames) * 1000 / audio->sampleRate()) / 1000);
    }
    kmr::addFrameLength(properties, frames);
}

void KMRMusepackFile::readTags(TagLib::File &tagLibFile, KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::MPC::File &>(tagLibFile);
    if (file.hasID3v1Tag())
        addMetadataFromTagLibID3v1Tag(metadata, file.ID3v1Tag());
    if (file.hasAPETag())
        addMetadataFromTagLibAPETag(metadata, file.APETag());
}

bool KMRMusepackFile::writeTags(TagLib::File &tagLibFile, const KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::MPC::File &>(tagLibFile);
    if (!kmr::tagsAreWhole(file, false, file.hasAPETag() ? file.APETag() : nullptr))
        return false;
    if (file.hasID3v1Tag())
        kmr::setID3v1TagFromMetadata(&metadata, file.ID3v1Tag());
    kmr::setAPETagFromMetadata(&metadata, file.APETag(true), true);
    return true;
}
