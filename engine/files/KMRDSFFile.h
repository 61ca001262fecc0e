/*
 * Declares the DSF format class. Its static methods (format constant, "dsf" extension, "audio/dsf"
 * MIME type, content test) are read by the registry through AudioFileClass::of. Its private
 * overrides of the writable TagLib base are defined in KMRDSFFile.cpp.
 */
#pragma once

#include "engine/files/TagLibAudioFile.h"

// Inline, so its address, by which the registry matches format names, is one across translation
// units.
inline constexpr char KMRAudioFileFormatNameDSF[] = KMR_AUDIO_ENGINE_IDENTIFIER("File.DSF");

// DSD Stream Files: their ID3v2 tag.
class KMRDSFFile final : public kmr::WritableTagLibAudioFile {
public:
    explicit KMRDSFFile(foundation::URL url) : WritableTagLibAudioFile(std::move(url)) {}

    static KMRAudioFileFormatName formatName() { return KMRAudioFileFormatNameDSF; }
    static std::set<std::string> supportedPathExtensions() { return {"dsf"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/dsf"}; }
    static bool testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                               foundation::NSErrorPtr *error);

private:
    const kmr::FileFormat &format() const override;
    std::unique_ptr<TagLib::File> openFile(TagLib::IOStream *stream, bool readProperties) const override;
    void addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const override;
    void readTags(TagLib::File &file, KMRAudioMetadata &metadata) const override;
    bool writeTags(TagLib::File &file, const KMRAudioMetadata &metadata) const override;
};
