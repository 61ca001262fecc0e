/*
 * Declares the Scream Tracker 3 module type: its format name, the s3m extension, one MIME type, a
 * static test answering unknown, and a refusing writeMetadata. It derives from TagLibAudioFile,
 * not the writable base, so the private overrides cover only opening and tag reading.
 */
#pragma once

#include "engine/files/TagLibAudioFile.h"

// The registry name of this type, built by the engine's identifier macro.
inline constexpr char KMRAudioFileFormatNameScreamTracker3Module[] =
    KMR_AUDIO_ENGINE_IDENTIFIER("File.ScreamTracker3Module");

// Scream Tracker 3 modules: their generic tag; never written.
class KMRScreamTracker3ModuleFile final : public kmr::TagLibAudioFile {
public:
    // Takes the URL by value and moves it into TagLibAudioFile.
    explicit KMRScreamTracker3ModuleFile(foundation::URL url) : TagLibAudioFile(std::move(url)) {}

    static KMRAudioFileFormatName formatName() { return KMRAudioFileFormatNameScreamTracker3Module; }
    static std::set<std::string> supportedPathExtensions() { return {"s3m"}; }
    // This type claims a single MIME type.
    static std::set<std::string> supportedMIMETypes() { return {"audio/s3m"}; }
    // Modules have no content test: unknown, without reading.
    static bool testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                               foundation::NSErrorPtr *error);

    // Refuses, leaving the file untouched.
    bool writeMetadata(foundation::NSErrorPtr *error = nullptr) override;

private:
    const kmr::FileFormat &format() const override;
    std::unique_ptr<TagLib::File> openFile(TagLib::IOStream *stream, bool readProperties) const override;
    void readTags(TagLib::File &file, KMRAudioMetadata &metadata) const override;
};
