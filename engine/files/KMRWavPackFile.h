/*
 * Declares the WavPack format class, a writable TagLib file whose static members describe and
 * detect the format without an instance and whose private overrides are the hooks the base class
 * runs for each read and write.
 */
#pragma once

#include "engine/files/TagLibAudioFile.h"

inline constexpr char KMRAudioFileFormatNameWavPack[] = KMR_AUDIO_ENGINE_IDENTIFIER("File.WavPack");

// WavPack files: ID3v1 and APE tags.
class KMRWavPackFile final : public kmr::WritableTagLibAudioFile {
public:
    explicit KMRWavPackFile(foundation::URL url) : WritableTagLibAudioFile(std::move(url)) {}

    static KMRAudioFileFormatName formatName() { return KMRAudioFileFormatNameWavPack; }
    static std::set<std::string> supportedPathExtensions() { return {"wv"}; }
    // Either of the two MIME types names this one format.
    static std::set<std::string> supportedMIMETypes() { return {"audio/wavpack", "audio/x-wavpack"}; }
    // The answer goes through formatIsSupported; false means only that the header could not be
    // read.
    static bool testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                               foundation::NSErrorPtr *error);

private:
    const kmr::FileFormat &format() const override;
    std::unique_ptr<TagLib::File> openFile(TagLib::IOStream *stream, bool readProperties) const override;
    void addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const override;
    void readTags(TagLib::File &file, KMRAudioMetadata &metadata) const override;
    bool writeTags(TagLib::File &file, const KMRAudioMetadata &metadata) const override;
};
