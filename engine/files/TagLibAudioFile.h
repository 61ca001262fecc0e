#pragma once

#include "engine/decoding/KMRTernaryTruthValue.h"
#include "engine/decoding/PCMDecoderSupport.h"
#include "engine/files/KMRAudioFile.h"

#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/tfile.h>

#include <memory>

namespace kmr {

// Whether the file's ID3v2 tag (with hasID3v2Tag), where TagLib found it, and its APE tag (when
// given) hold exactly what they claim; logs and answers false when saving would take bytes that are
// not theirs.
bool tagsAreWhole(TagLib::File &file, bool hasID3v2Tag, const TagLib::APE::Tag *apeTag);
// The same for a FLAC file's ID3v2 tag and its metadata blocks: the last block must end where the
// first frame begins.
bool flacTagsAreWhole(TagLib::FLAC::File &file);

// A row of the table of formats.
struct FileFormat {
    // "Format Name" of the properties ("FLAC", "MP3").
    const char *formatName;
    // The format in the invalid-format error and the exception logs ("FLAC", "MPEG").
    const char *displayName;
    // Whether TagLib gives the format's files a sample rate; a tracker module's has none (its audio is
    // rendered at the player's rate).
    bool hasSampleRate = true;
};

// The shape that the twenty format classes share. Every read and write opens the file on a stream
// of its own (kmr::tl::FileStream: a write completes or changes nothing), builds the format's TagLib
// file on it with the average properties read style, runs the format's tag readers or writers, and
// closes the file before it returns. A format class supplies its table row, its TagLib file and what
// differs in reading and writing.
//
// Exceptions of the standard family, raised by TagLib or a mapping, end the operation with an error
// log and code 0 (internalError) of the audio-file domain; a write is then undone.
class TagLibAudioFile : public KMRAudioFile {
public:
    // Replaces the properties (the format name, TagLib's properties, the format's extra ones) and
    // the metadata (the format's tags, read in its order) when the read succeeds. A file in which
    // TagLib finds no audio stream (no channels, or no sample rate where the format has one: a WAVE
    // file without its format chunk, an MPEG file without a frame) fails with the invalid-format
    // error, as one it rejects: taken for a file without tags, a damaged file would erase what the
    // library knows of its track.
    bool readPropertiesAndMetadata(foundation::NSErrorPtr *error = nullptr) final;

protected:
    using KMRAudioFile::KMRAudioFile;

    // The content test of most formats: the predicate over the first `length` bytes of the file
    // (after a leading ID3v2 tag with skipID3v2Tag). False, with the header reader's error, when
    // they cannot be read.
    static bool testFileHandle(foundation::FileHandle &fileHandle, std::size_t length, bool skipID3v2Tag,
                               HeaderPredicate predicate, KMRTernaryTruthValue *formatIsSupported,
                               foundation::NSErrorPtr *error);
    // The content test of the formats without one: unknown, without reading.
    static bool answerUnknown(KMRTernaryTruthValue *formatIsSupported);

    virtual const FileFormat &format() const = 0;
    // The format's TagLib file on the stream, reading its audio properties or not; nothing when a test
    // of the format's own refuses the stream before TagLib reads it (the invalid-format error).
    virtual std::unique_ptr<TagLib::File> openFile(TagLib::IOStream *stream, bool readProperties) const = 0;
    // Whether TagLib found an audio stream in the file: properties with channels, and a sample rate
    // where the format has one. A format whose TagLib properties make up values for a header they do
    // not recognise checks that header too.
    virtual bool hasAudioStream(const TagLib::File &file) const;
    // After TagLib's properties: the format's bit depth and frame length, or a closer format name.
    virtual void addExtraProperties(TagLib::File &, foundation::Dictionary &) const {}
    virtual void readTags(TagLib::File &file, KMRAudioMetadata &metadata) const = 0;

    // The write of a format whose tags are never written: logs `log` and fails with the save error
    // of the recovery suggestion, leaving the file untouched.
    bool refuseWriting(const char *log, const char *recoverySuggestion, foundation::NSErrorPtr *error) const;
    // Logs the exception as "Error <operation>: <what>" and gives code 0.
    void failWithException(const std::exception &exception, const std::string &operation,
                           foundation::NSErrorPtr *error) const;
};

// A format class whose tags are written.
class WritableTagLibAudioFile : public TagLibAudioFile {
public:
    // Runs the format's tag writers and saves. Fails with the open-for-writing error when the file
    // cannot be opened at all, the save error when the save fails (a file that may be read but not
    // written included) or the format refuses it, the invalid-format error for a file TagLib
    // rejects.
    bool writeMetadata(foundation::NSErrorPtr *error = nullptr) final;

protected:
    using TagLibAudioFile::TagLibAudioFile;

    // Runs the format's tag writers; false refuses the save (having logged why).
    virtual bool writeTags(TagLib::File &file, const KMRAudioMetadata &metadata) const = 0;
};

} // namespace kmr
