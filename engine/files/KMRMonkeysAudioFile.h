/*
 * Declares the Monkey's Audio file type: its format name, the ape extension, two MIME types, and a
 * static content test usable before construction. Objects are built from a URL. The private
 * overrides open the file, add properties, and read and write its ID3v1 and APE tags for the
 * writable TagLib base.
 */
#pragma once

#include "engine/files/TagLibAudioFile.h"

// The registry name of this type, built by the engine's identifier macro.
inline constexpr char KMRAudioFileFormatNameMonkeysAudio[] = KMR_AUDIO_ENGINE_IDENTIFIER("File.MonkeysAudio");

// Monkey's Audio files: ID3v1 and APE tags.
class KMRMonkeysAudioFile final : public kmr::WritableTagLibAudioFile {
public:
    explicit KMRMonkeysAudioFile(foundation::URL url) : WritableTagLibAudioFile(std::move(url)) {}

    static KMRAudioFileFormatName formatName() { return KMRAudioFileFormatNameMonkeysAudio; }
    static std::set<std::string> supportedPathExtensions() { return {"ape"}; }
    // Both the plain and the x- form of the MIME type are accepted.
    static std::set<std::string> supportedMIMETypes() { return {"audio/monkeys-audio", "audio/x-monkeys-audio"}; }
    static bool testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                               foundation::NSErrorPtr *error);

private:
    const kmr::FileFormat &format() const override;
    std::unique_ptr<TagLib::File> openFile(TagLib::IOStream *stream, bool readProperties) const override;
    void addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const override;
    void readTags(TagLib::File &file, KMRAudioMetadata &metadata) const override;
    bool writeTags(TagLib::File &file, const KMRAudioMetadata &metadata) const override;
};
