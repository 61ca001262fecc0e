/*
 * Declares the Shorten file type: its format name, the shn extension, one MIME type, a static
 * header test, and a writeMetadata that refuses. It derives from TagLibAudioFile rather than the
 * writable base. The private overrides supply opening through the engine's ShortenFile and reading
 * its tag.
 */
#pragma once

#include "engine/files/TagLibAudioFile.h"

// The registry name of this type, built by the engine's identifier macro.
inline constexpr char KMRAudioFileFormatNameShorten[] = KMR_AUDIO_ENGINE_IDENTIFIER("File.Shorten");

// Shorten files: the properties of the stream header; no tags, never written.
class KMRShortenFile final : public kmr::TagLibAudioFile {
public:
    // Takes the URL by value and moves it into TagLibAudioFile.
    explicit KMRShortenFile(foundation::URL url) : TagLibAudioFile(std::move(url)) {}

    static KMRAudioFileFormatName formatName() { return KMRAudioFileFormatNameShorten; }
    static std::set<std::string> supportedPathExtensions() { return {"shn"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/x-shorten"}; }
    static bool testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                               foundation::NSErrorPtr *error);

    // Refuses, leaving the file untouched.
    bool writeMetadata(foundation::NSErrorPtr *error = nullptr) override;

private:
    const kmr::FileFormat &format() const override;
    std::unique_ptr<TagLib::File> openFile(TagLib::IOStream *stream, bool readProperties) const override;
    void readTags(TagLib::File &file, KMRAudioMetadata &metadata) const override;
};
