/*
 * Declares the Ogg FLAC file type: its format name, the oga extension, one MIME type with a codecs
 * parameter, and a static content test that needs no object. The private overrides give the
 * writable TagLib base the steps for opening the file, reporting bit depth, and reading and
 * writing the comment.
 */
#pragma once

#include "engine/files/TagLibAudioFile.h"

// The registry name of this type, built by the engine's identifier macro.
inline constexpr char KMRAudioFileFormatNameOggFLAC[] = KMR_AUDIO_ENGINE_IDENTIFIER("File.OggFLAC");

// FLAC streams in Ogg: their Vorbis comment, pictures included.
class KMROggFLACFile final : public kmr::WritableTagLibAudioFile {
public:
    explicit KMROggFLACFile(foundation::URL url) : WritableTagLibAudioFile(std::move(url)) {}

    static KMRAudioFileFormatName formatName() { return KMRAudioFileFormatNameOggFLAC; }
    // This type claims only the oga extension.
    static std::set<std::string> supportedPathExtensions() { return {"oga"}; }
    // The codecs parameter narrows the Ogg MIME type to FLAC content.
    static std::set<std::string> supportedMIMETypes() { return {"audio/ogg; codecs=flac"}; }
    static bool testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                               foundation::NSErrorPtr *error);

private:
    const kmr::FileFormat &format() const override;
    std::unique_ptr<TagLib::File> openFile(TagLib::IOStream *stream, bool readProperties) const override;
    void addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const override;
    void readTags(TagLib::File &file, KMRAudioMetadata &metadata) const override;
    bool writeTags(TagLib::File &file, const KMRAudioMetadata &metadata) const override;
};
