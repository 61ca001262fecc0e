#pragma once

#include "engine/files/TagLibAudioFile.h"

inline constexpr char KMRAudioFileFormatNameExtendedModule[] = KMR_AUDIO_ENGINE_IDENTIFIER("File.ExtendedModule");

// Extended Module files (tracker modules): their generic tag; never written.
class KMRExtendedModuleFile final : public kmr::TagLibAudioFile {
public:
    explicit KMRExtendedModuleFile(foundation::URL url) : TagLibAudioFile(std::move(url)) {}

    static KMRAudioFileFormatName formatName() { return KMRAudioFileFormatNameExtendedModule; }
    static std::set<std::string> supportedPathExtensions() { return {"xm"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/xm"}; }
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
