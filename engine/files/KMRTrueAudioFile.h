/*
 * Declares the True Audio format class, a writable TagLib file whose static members describe and
 * detect the format without an instance and whose private overrides are the hooks the base class
 * runs for each read and write.
 */
#pragma once

#include "engine/files/TagLibAudioFile.h"

inline constexpr char KMRAudioFileFormatNameTrueAudio[] = KMR_AUDIO_ENGINE_IDENTIFIER("File.TrueAudio");

// True Audio files: ID3v1 and ID3v2 tags.
class KMRTrueAudioFile final : public kmr::WritableTagLibAudioFile {
public:
    // The URL is taken by value and moved into the base class.
    explicit KMRTrueAudioFile(foundation::URL url) : WritableTagLibAudioFile(std::move(url)) {}

    static KMRAudioFileFormatName formatName() { return KMRAudioFileFormatNameTrueAudio; }
    static std::set<std::string> supportedPathExtensions() { return {"tta"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/x-tta"}; }
    // The answer goes through formatIsSupported; the return value only tells whether the header
    // could be read.
    static bool testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                               foundation::NSErrorPtr *error);

private:
    const kmr::FileFormat &format() const override;
    std::unique_ptr<TagLib::File> openFile(TagLib::IOStream *stream, bool readProperties) const override;
    void addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const override;
    void readTags(TagLib::File &file, KMRAudioMetadata &metadata) const override;
    bool writeTags(TagLib::File &file, const KMRAudioMetadata &metadata) const override;
};
