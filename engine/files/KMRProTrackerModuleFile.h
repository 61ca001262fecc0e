/*
 * Declares the ProTracker module type: its format name, the mod extension, two MIME types, a
 * static test that answers unknown, and a writeMetadata override that refuses. It derives from
 * TagLibAudioFile rather than the writable base, so only opening and tag reading are supplied
 * privately.
 */
#pragma once

#include "engine/files/TagLibAudioFile.h"

// The registry name of this type, built by the engine's identifier macro.
inline constexpr char KMRAudioFileFormatNameProTrackerModule[] = KMR_AUDIO_ENGINE_IDENTIFIER("File.ProTrackerModule");

// ProTracker modules: their generic tag; never written.
class KMRProTrackerModuleFile final : public kmr::TagLibAudioFile {
public:
    // Takes the URL by value and moves it into TagLibAudioFile.
    explicit KMRProTrackerModuleFile(foundation::URL url) : TagLibAudioFile(std::move(url)) {}

    static KMRAudioFileFormatName formatName() { return KMRAudioFileFormatNameProTrackerModule; }
    static std::set<std::string> supportedPathExtensions() { return {"mod"}; }
    // Both the plain and the x- form of the MIME type are accepted.
    static std::set<std::string> supportedMIMETypes() { return {"audio/mod", "audio/x-mod"}; }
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
