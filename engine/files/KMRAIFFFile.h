/*
 * Declares the file class for AIFF and AIFF-C, with its format name, the .aiff and .aif
 * extensions, the audio/aiff MIME type and its header test. It builds on the writable TagLib base,
 * overriding the hooks for the format description, opening, extra properties and the reading and
 * writing of tags.
 */
#pragma once

#include "engine/files/TagLibAudioFile.h"

inline constexpr char KMRAudioFileFormatNameAIFF[] = KMR_AUDIO_ENGINE_IDENTIFIER("File.AIFF");

// AIFF and AIFF-C files: their ID3v2 chunk.
class KMRAIFFFile final : public kmr::WritableTagLibAudioFile {
public:
    // The URL goes to the base class; nothing is read until the base opens the file.
    explicit KMRAIFFFile(foundation::URL url) : WritableTagLibAudioFile(std::move(url)) {}

    static KMRAudioFileFormatName formatName() { return KMRAudioFileFormatNameAIFF; }
    static std::set<std::string> supportedPathExtensions() { return {"aiff", "aif"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/aiff"}; }
    static bool testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                               foundation::NSErrorPtr *error);

private:
    const kmr::FileFormat &format() const override;
    std::unique_ptr<TagLib::File> openFile(TagLib::IOStream *stream, bool readProperties) const override;
    void addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const override;
    void readTags(TagLib::File &file, KMRAudioMetadata &metadata) const override;
    bool writeTags(TagLib::File &file, const KMRAudioMetadata &metadata) const override;
};
