/*
 * Declares the Ogg Opus file type: its format name, the opus extension, a MIME type with a codecs
 * parameter, and a static test callable before construction. Its private overrides give the
 * writable TagLib base the steps for opening the file and handling its comment. It adds no
 * properties of its own.
 */
#pragma once

#include "engine/files/TagLibAudioFile.h"

// The registry name of this type, built by the engine's identifier macro.
inline constexpr char KMRAudioFileFormatNameOggOpus[] = KMR_AUDIO_ENGINE_IDENTIFIER("File.OggOpus");

// Opus streams in Ogg: their comment, pictures included.
class KMROggOpusFile final : public kmr::WritableTagLibAudioFile {
public:
    explicit KMROggOpusFile(foundation::URL url) : WritableTagLibAudioFile(std::move(url)) {}

    static KMRAudioFileFormatName formatName() { return KMRAudioFileFormatNameOggOpus; }
    static std::set<std::string> supportedPathExtensions() { return {"opus"}; }
    // The codecs parameter narrows the Ogg MIME type to Opus content.
    static std::set<std::string> supportedMIMETypes() { return {"audio/ogg; codecs=opus"}; }
    static bool testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                               foundation::NSErrorPtr *error);

private:
    const kmr::FileFormat &format() const override;
    std::unique_ptr<TagLib::File> openFile(TagLib::IOStream *stream, bool readProperties) const override;
    void readTags(TagLib::File &file, KMRAudioMetadata &metadata) const override;
    bool writeTags(TagLib::File &file, const KMRAudioMetadata &metadata) const override;
};
