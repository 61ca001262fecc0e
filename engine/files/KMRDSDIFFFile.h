/*
 * Declares the DSDIFF format class for the registry's AudioFileClass::of: static methods give its
 * format constant, the "dff" extension, the "audio/dff" MIME type and a content test. Private
 * overrides are the hooks through which the writable TagLib base opens, measures, reads and writes
 * the file.
 */
#pragma once

#include "engine/files/TagLibAudioFile.h"

// Being inline, this array is one object in every translation unit, so the address the registry
// compares is the same everywhere.
inline constexpr char KMRAudioFileFormatNameDSDIFF[] = KMR_AUDIO_ENGINE_IDENTIFIER("File.DSDIFF");

// DSD Interchange File Format files: their DIIN chunk (title and artist) and their ID3v2 chunk.
class KMRDSDIFFFile final : public kmr::WritableTagLibAudioFile {
public:
    explicit KMRDSDIFFFile(foundation::URL url) : WritableTagLibAudioFile(std::move(url)) {}

    static KMRAudioFileFormatName formatName() { return KMRAudioFileFormatNameDSDIFF; }
    static std::set<std::string> supportedPathExtensions() { return {"dff"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/dff"}; }
    static bool testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                               foundation::NSErrorPtr *error);

private:
    const kmr::FileFormat &format() const override;
    std::unique_ptr<TagLib::File> openFile(TagLib::IOStream *stream, bool readProperties) const override;
    void addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const override;
    void readTags(TagLib::File &file, KMRAudioMetadata &metadata) const override;
    bool writeTags(TagLib::File &file, const KMRAudioMetadata &metadata) const override;
};
