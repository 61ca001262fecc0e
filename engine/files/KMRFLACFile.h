/*
 * Declares the FLAC format class: the "flac" extension, the "audio/flac" MIME type, a content
 * test, and private overrides through which the writable TagLib base opens, measures, reads and
 * writes FLAC files.
 */
#pragma once

#include "engine/files/TagLibAudioFile.h"

// Inline, so the address the registry compares is one object across translation units.
inline constexpr char KMRAudioFileFormatNameFLAC[] = KMR_AUDIO_ENGINE_IDENTIFIER("File.FLAC");

// FLAC files: ID3v1, ID3v2 and the Vorbis comment, and the pictures in picture blocks of their own.
class KMRFLACFile final : public kmr::WritableTagLibAudioFile {
public:
    explicit KMRFLACFile(foundation::URL url) : WritableTagLibAudioFile(std::move(url)) {}

    static KMRAudioFileFormatName formatName() { return KMRAudioFileFormatNameFLAC; }
    static std::set<std::string> supportedPathExtensions() { return {"flac"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/flac"}; }
    static bool testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                               foundation::NSErrorPtr *error);

private:
    const kmr::FileFormat &format() const override;
    std::unique_ptr<TagLib::File> openFile(TagLib::IOStream *stream, bool readProperties) const override;
    void addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const override;
    void readTags(TagLib::File &file, KMRAudioMetadata &metadata) const override;
    bool writeTags(TagLib::File &file, const KMRAudioMetadata &metadata) const override;
};
