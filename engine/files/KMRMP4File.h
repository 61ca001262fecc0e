/*
 * Declares the MPEG-4 audio file type: its format name, the m4a, m4r and mp4 extensions, one MIME
 * type, and a static content test. All of these are usable before any object exists. An object is
 * built from a URL. The private overrides are the steps the writable TagLib base calls to open,
 * describe, read and write the file.
 */
#pragma once

#include "engine/files/TagLibAudioFile.h"

// The registry name of this type, built by the engine's identifier macro and returned by
// formatName.
inline constexpr char KMRAudioFileFormatNameMP4[] = KMR_AUDIO_ENGINE_IDENTIFIER("File.MP4");

// MPEG-4 audio files: their item list. Saving refuses when TagLib would drop an item it could not read.
class KMRMP4File final : public kmr::WritableTagLibAudioFile {
public:
    // Takes the URL by value and moves it into the base.
    explicit KMRMP4File(foundation::URL url) : WritableTagLibAudioFile(std::move(url)) {}

    static KMRAudioFileFormatName formatName() { return KMRAudioFileFormatNameMP4; }
    // Extensions are given without the dot; each call builds a new set.
    static std::set<std::string> supportedPathExtensions() { return {"m4a", "m4r", "mp4"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/mpeg-4"}; }
    static bool testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                               foundation::NSErrorPtr *error);

private:
    const kmr::FileFormat &format() const override;
    std::unique_ptr<TagLib::File> openFile(TagLib::IOStream *stream, bool readProperties) const override;
    void addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const override;
    void readTags(TagLib::File &file, KMRAudioMetadata &metadata) const override;
    bool writeTags(TagLib::File &file, const KMRAudioMetadata &metadata) const override;
};
