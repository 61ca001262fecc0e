#pragma once

#include "engine/files/TagLibAudioFile.h"

inline constexpr char KMRAudioFileFormatNameMusepack[] = KMR_AUDIO_ENGINE_IDENTIFIER("File.Musepack");

// Musepack files (stream versions 7 and 8): ID3v1 and APE tags.
class KMRMusepackFile final : public kmr::WritableTagLibAudioFile {
public:
    explicit KMRMusepackFile(foundation::URL url) : WritableTagLibAudioFile(std::move(url)) {}

    static KMRAudioFileFormatName formatName() { return KMRAudioFileFormatNameMusepack; }
    static std::set<std::string> supportedPathExtensions() { return {"mpc"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/musepack", "audio/x-musepack"}; }
    static bool testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                               foundation::NSErrorPtr *error);

private:
    const kmr::FileFormat &format() const override;
    std::unique_ptr<TagLib::File> openFile(TagLib::IOStream *stream, bool readProperties) const override;
    // TagLib gives any header it does not recognise (an empty file's included) the two channels and
    // 44,100 Hz of the old stream versions: the stream must be of version 7 or 8.
    bool hasAudioStream(const TagLib::File &file) const override;
    void addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const override;
    void readTags(TagLib::File &file, KMRAudioMetadata &metadata) const override;
    bool writeTags(TagLib::File &file, const KMRAudioMetadata &metadata) const override;
};
