/*
 * Declares the MP3 format class: the "mp3" extension, the "audio/mpeg" MIME type, a content test,
 * and the private overrides of the writable TagLib base. Among them, hasAudioStream lets a stream
 * found by the decoder's own search count where TagLib finds none.
 */
#pragma once

#include "engine/files/TagLibAudioFile.h"

// Inline, so the registry's address comparison sees one object across translation units.
inline constexpr char KMRAudioFileFormatNameMP3[] = KMR_AUDIO_ENGINE_IDENTIFIER("File.MP3");

// MPEG audio files: APE, ID3v1 and ID3v2 tags.
class KMRMP3File final : public kmr::WritableTagLibAudioFile {
public:
    explicit KMRMP3File(foundation::URL url) : WritableTagLibAudioFile(std::move(url)) {}

    static KMRAudioFileFormatName formatName() { return KMRAudioFileFormatNameMP3; }
    static std::set<std::string> supportedPathExtensions() { return {"mp3"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/mpeg"}; }
    static bool testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                               foundation::NSErrorPtr *error);

private:
    const kmr::FileFormat &format() const override;
    std::unique_ptr<TagLib::File> openFile(TagLib::IOStream *stream, bool readProperties) const override;
    bool hasAudioStream(const TagLib::File &file) const override;
    void addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const override;
    void readTags(TagLib::File &file, KMRAudioMetadata &metadata) const override;
    bool writeTags(TagLib::File &file, const KMRAudioMetadata &metadata) const override;
};
