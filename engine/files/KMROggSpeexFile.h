/*
 * Declares the Ogg Speex file type: its format name, the spx extension, a MIME type with a codecs
 * parameter, and a static test usable without an object. The private overrides give the writable
 * TagLib base the steps for opening the file and reading and writing its comment, with no extra
 * properties.
 */
#pragma once

#include "engine/files/TagLibAudioFile.h"

// The registry name of this type, built by the engine's identifier macro.
inline constexpr char KMRAudioFileFormatNameOggSpeex[] = KMR_AUDIO_ENGINE_IDENTIFIER("File.OggSpeex");

// Speex streams in Ogg: their comment, pictures included.
class KMROggSpeexFile final : public kmr::WritableTagLibAudioFile {
public:
    explicit KMROggSpeexFile(foundation::URL url) : WritableTagLibAudioFile(std::move(url)) {}

    static KMRAudioFileFormatName formatName() { return KMRAudioFileFormatNameOggSpeex; }
    static std::set<std::string> supportedPathExtensions() { return {"spx"}; }
    // The codecs parameter narrows the Ogg MIME type to Speex content.
    static std::set<std::string> supportedMIMETypes() { return {"audio/ogg; codecs=speex"}; }
    static bool testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                               foundation::NSErrorPtr *error);

private:
    const kmr::FileFormat &format() const override;
    std::unique_ptr<TagLib::File> openFile(TagLib::IOStream *stream, bool readProperties) const override;
    void readTags(TagLib::File &file, KMRAudioMetadata &metadata) const override;
    bool writeTags(TagLib::File &file, const KMRAudioMetadata &metadata) const override;
};
