#pragma once

#include "engine/KMRAudioEngine.h"
#include "engine/files/KMRAudioMetadata.h"
#include "engine/files/KMRAudioProperties.h"
#include "engine/files/KMRFileRegistry.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

inline constexpr char KMRAudioFileErrorDomain[] = KMR_AUDIO_ENGINE_IDENTIFIER("AudioFile");

enum class KMRAudioFileErrorCode : std::int64_t {
    internalError = 0,
    unknownFormatName = 1,
    inputOutput = 2,
    invalidFormat = 3,
};

// The base class, entry point and registry of the audio files: one subclass per container format
// reads a file's audio properties and tags into the format-neutral models and writes an edited
// metadata model back into the file. A caller never names a format class: it asks for the file at a
// URL and gets an object of the registered class that fits best.
//
// A subclass has a constructor from the URL, static members formatName (its constant name),
// supportedPathExtensions, supportedMIMETypes and testFileHandle (the content test, which reads
// through readHeaderOfLength), and an entry in the start-up list of KMRAudioFileRegistry.cpp. Its
// read opens the file itself and replaces the properties and metadata only when it succeeded; its
// write writes the metadata and changes neither model. It holds no open file between operations.
//
// A file object has no lock: one thread at a time uses it; different objects may be used on
// different threads at once.
class KMRAudioFile {
public:
    // The registered classes, highest priority first. Made once, on first use; making it also sets
    // TagLib's default text encoding of new ID3v2 frames to UTF-8 (process-wide state, set once and
    // only read afterwards, since files are written in parallel).
    static const kmr::AudioFileRegistry &registry();

    // The unions over the registered classes.
    static std::set<std::string> supportedPathExtensions();
    static std::set<std::string> supportedMIMETypes();
    // Case-insensitive.
    static bool handlesPathsWithExtension(std::string_view extension);
    static bool handlesMIMEType(std::string_view mimeType);

    // A file object for the URL, chosen by content, or by format selection with the given switch and
    // MIME type hint, or the class with the very format name constant given (see
    // kmr::AudioFileRegistry). Its properties and metadata are empty until it is read.
    static std::shared_ptr<KMRAudioFile> initWithURL(const foundation::URL &url,
                                                     foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRAudioFile> initWithURL(const foundation::URL &url, bool detectContentType,
                                                     const std::optional<std::string> &mimeTypeHint,
                                                     foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRAudioFile> initWithURL(const foundation::URL &url, KMRAudioFileFormatName formatName,
                                                     foundation::NSErrorPtr *error = nullptr);

    // The file object chosen by content, read; nothing with the error.
    static std::shared_ptr<KMRAudioFile> audioFileWithURL(const foundation::URL &url,
                                                          foundation::NSErrorPtr *error = nullptr);
    // Reads both files, copies every key of every kind and the pictures of the source into the
    // destination's metadata and writes the destination.
    static bool copyMetadataFromURL(const foundation::URL &sourceURL, const foundation::URL &destinationURL,
                                    foundation::NSErrorPtr *error = nullptr);

    virtual ~KMRAudioFile() = default;
    KMRAudioFile(const KMRAudioFile &) = delete;
    KMRAudioFile &operator=(const KMRAudioFile &) = delete;

    const foundation::URL &url() const noexcept { return url_; }
    const std::shared_ptr<const KMRAudioProperties> &properties() const noexcept { return properties_; }
    void setProperties(std::shared_ptr<const KMRAudioProperties> properties);
    // The caller edits the metadata in place before writing.
    const std::shared_ptr<KMRAudioMetadata> &metadata() const noexcept { return metadata_; }
    void setMetadata(std::shared_ptr<KMRAudioMetadata> metadata);

    // Opens the file and replaces the properties and metadata with what it read; on failure both stay
    // as they were.
    virtual bool readPropertiesAndMetadata(foundation::NSErrorPtr *error = nullptr) = 0;
    // Writes the metadata (keys and pictures) into the file's tags.
    virtual bool writeMetadata(foundation::NSErrorPtr *error = nullptr) = 0;

    // "<KMRFLACFile 0x...: "file name">".
    std::string description() const;

protected:
    // With empty properties and metadata.
    explicit KMRAudioFile(foundation::URL url);

    // Errors of the domain about the file, with its URL and a recovery suggestion: invalidFormat
    // "The file “%@” is not a valid %@ file." (the format's display name); inputOutput "could not be
    // opened for reading", "could not be opened for writing" and "could not be saved".
    foundation::NSErrorPtr genericInvalidFormatError(const std::string &formatName) const;
    foundation::NSErrorPtr genericOpenForReadingError() const;
    foundation::NSErrorPtr genericOpenForWritingError() const;
    foundation::NSErrorPtr saveErrorWithRecoverySuggestion(const std::string &recoverySuggestion) const;
    foundation::NSErrorPtr genericSaveError() const;

private:
    foundation::NSErrorPtr fileError(KMRAudioFileErrorCode code, std::string_view description,
                                     std::string_view recoverySuggestion,
                                     const std::string *formatName = nullptr) const;

    const foundation::URL url_;
    std::shared_ptr<const KMRAudioProperties> properties_;
    std::shared_ptr<KMRAudioMetadata> metadata_;
};
