/*
 * Holds the shared read and write paths of the TagLib format classes and the integrity checks
 * their writers run. A read opens a stream on the URL's path, has the subclass build its TagLib
 * file, rejects a file without an audio stream, then collects properties and tags and stores both
 * only at the end. A write runs the subclass's tag writers and TagLib's save, destroys the TagLib
 * file, then lets the stream commit or discard the result. At either stage an exception becomes a
 * logged internal error.
 */
#include "engine/files/TagLibAudioFile.h"

#include "engine/KMRAudioEngine.h"
#include "engine/decoding/KMRHeaderReading.h"
#include "engine/files/AddAudioPropertiesToDictionary.h"
#include "engine/files/taglib/FileStream.h"
#include "engine/files/taglib/TagIntegrity.h"
#include "platform/foundation/Assertion.h"
#include "platform/foundation/Bundle.h"

#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>

#include <algorithm>

namespace kmr {

namespace {

// Logs why a save is refused: the part named claims bytes that are not its own.
bool refuseDamaged(TagLib::File &file, const char *damaged) {
    // Always returns false, so a check can end with return refuseDamaged(...) or, as in
    // flacTagsAreWhole, with || refuseDamaged(...).
    kmr::log::audioFile().error("The %{public}s of \"%{public}s\" claims more than it holds; saving would damage "
                                "the file",
                                damaged, file.name());
    return false;
}

} // namespace

// find answers -1 when no "ID3" occurs, and std::max turns that into offset 0, so the ID3v2 check
// then starts at the file's beginning.
bool tagsAreWhole(TagLib::File &file, bool hasID3v2Tag, const TagLib::APE::Tag *apeTag) {
    // TagLib takes the first "ID3" it meets for the tag (an MPEG file's may follow leading junk), and
    // a save replaces the bytes the tag claims from there.
    if (hasID3v2Tag && !tl::ID3v2TagIsWhole(file, std::max(file.find("ID3"), 0L)))
        return refuseDamaged(file, "ID3v2 tag");
    if (apeTag && !tl::APETagIsWhole(*apeTag))
        return refuseDamaged(file, "APE tag");
    return true;
}

bool flacTagsAreWhole(TagLib::FLAC::File &file) {
    if (!tagsAreWhole(file, file.hasID3v2Tag(), nullptr))
        return false;
    const long id3v2Size = file.hasID3v2Tag() ? static_cast<long>(file.ID3v2Tag()->header()->completeTagSize()) : 0;
    return tl::FLACMetadataIsWhole(file, id3v2Size) || refuseDamaged(file, "last metadata block");
}

bool TagLibAudioFile::testFileHandle(foundation::FileHandle &fileHandle, std::size_t length, bool skipID3v2Tag,
                                     HeaderPredicate predicate, KMRTernaryTruthValue *formatIsSupported,
                                     foundation::NSErrorPtr *error) {
    NSParameterAssert(formatIsSupported != nullptr);
    const std::optional<foundation::Data> header = readHeaderOfLength(fileHandle, length, skipID3v2Tag, error);
    // An unreadable header returns false and leaves *formatIsSupported unwritten, with the error
    // already set by the header reader.
    if (!header)
        return false;
    *formatIsSupported = predicate(*header) ? KMRTernaryTruthValueTrue : KMRTernaryTruthValueFalse;
    return true;
}

bool TagLibAudioFile::answerUnknown(KMRTernaryTruthValue *formatIsSupported) {
    NSParameterAssert(formatIsSupported != nullptr);
    *formatIsSupported = KMRTernaryTruthValueUnknown;
    return true;
}

bool TagLibAudioFile::hasAudioStream(const TagLib::File &file) const {
    const TagLib::AudioProperties *properties = file.audioProperties();
    // For example, two channels at rate 0 pass only when the format's row sets hasSampleRate to
    // false; a null properties pointer or zero channels fail in every case.
    return properties && properties->channels() > 0 && (properties->sampleRate() > 0 || !format().hasSampleRate);
}

void TagLibAudioFile::failWithException(const std::exception &exception, const std::string &operation,
                                        foundation::NSErrorPtr *error) const {
    kmr::log::audioFile().error("Error " + operation + ": %{public}s", exception.what());
    if (error)
        *error = std::make_shared<foundation::NSError>(KMRAudioFileErrorDomain,
                                                       static_cast<std::int64_t>(KMRAudioFileErrorCode::internalError));
}

bool TagLibAudioFile::readPropertiesAndMetadata(foundation::NSErrorPtr *error) {
    const FileFormat &info = format();
    tl::FileStream stream(url().path(), true);
    if (!stream.isOpen()) {
        if (error)
            *error = genericOpenForReadingError();
        return false;
    }
    try {
        const std::unique_ptr<TagLib::File> file = openFile(&stream, true);
        // openFile may answer nullptr when the format's own test refuses the stream; all three
        // cases give the same invalid-format error.
        if (!file || !file->isValid() || !hasAudioStream(*file)) {
            if (error)
                *error = genericInvalidFormatError(foundation::Bundle::localizedString(info.displayName));
            return false;
        }
        foundation::Dictionary properties{{KMRAudioPropertiesKeyFormatName, std::string(info.formatName)}};
        // Extra properties run only when TagLib has audio properties, which is what lets the
        // format hooks cast them without a null test.
        if (const TagLib::AudioProperties *audioProperties = file->audioProperties()) {
            addAudioPropertiesToDictionary(audioProperties, &properties);
            addExtraProperties(*file, properties);
        }
        auto metadata = std::make_shared<KMRAudioMetadata>();
        readTags(*file, *metadata);
        // Properties and metadata are replaced only here, after every step has succeeded, so a
        // failed read leaves the earlier values in place.
        setProperties(std::make_shared<const KMRAudioProperties>(properties));
        setMetadata(std::move(metadata));
        return true;
    } catch (const std::exception &exception) {
        failWithException(exception, std::string("reading ") + info.displayName + " properties and metadata", error);
        return false;
    }
}

bool WritableTagLibAudioFile::writeMetadata(foundation::NSErrorPtr *error) {
    const FileFormat &info = format();
    tl::FileStream stream(url().path(), false);
    if (!stream.isOpen()) {
        if (error)
            *error = genericOpenForWritingError();
        return false;
    }
    try {
        // false: a write needs no audio properties, and hasAudioStream is not consulted.
        std::unique_ptr<TagLib::File> file = openFile(&stream, false);
        if (!file || !file->isValid()) {
            if (error)
                *error = genericInvalidFormatError(foundation::Bundle::localizedString(info.displayName));
            return false;
        }
        // A refusal from writeTags skips TagLib's save; either way, saved reaches finishSave
        // below.
        const bool saved = writeTags(*file, *metadata()) && file->save();
        // The TagLib file points at the stream, so it is destroyed before the stream finishes the
        // save.
        file.reset();
        // finishSave(false) fails as well, so a refused or failed save ends with the save error.
        if (!stream.finishSave(saved)) {
            if (error)
                *error = genericSaveError();
            return false;
        }
        return true;
    } catch (const std::exception &exception) {
        // The stream puts the file back as it was when it goes.
        failWithException(exception, std::string("writing ") + info.displayName + " metadata", error);
        return false;
    }
}

bool TagLibAudioFile::refuseWriting(const char *log, const char *recoverySuggestion,
                                    foundation::NSErrorPtr *error) const {
    // Always returns false, so the caller can return its result directly.
    kmr::log::audioFile().error(log);
    if (error)
        *error = saveErrorWithRecoverySuggestion(foundation::Bundle::localizedString(recoverySuggestion));
    return false;
}

} // namespace kmr
