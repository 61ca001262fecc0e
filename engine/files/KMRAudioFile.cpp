/*
 * Backs the audio file base class. The static entry points forward to registry() for extensions,
 * MIME types, opening by URL or format name, and copying metadata. Each instance holds a URL,
 * properties and metadata. The error helpers build localized errors in KMRAudioFileErrorDomain,
 * with the URL and a recovery suggestion in the user info.
 */
#include "engine/files/KMRAudioFile.h"

#include "engine/KMRErrorDescriptions.h"
#include "engine/decoding/KMRErrorWithLocalizedDescription.h"
#include "platform/foundation/Assertion.h"
#include "platform/foundation/Bundle.h"

namespace {

// The comma operator makes this initializer true, so the codes' descriptions are installed during
// static initialization of this file.
[[maybe_unused]] const bool descriptionsInstalled =
    (kmr::installErrorDescriptions(KMRAudioFileErrorDomain,
                                   {
                                       {0, "An internal error occurred."},
                                       {1, "The requested format is unavailable."},
                                       {2, "An input/output error occurred."},
                                       {3, "The file's format is invalid, unknown, or unsupported."},
                                   }),
     true);

constexpr char kMayHaveMoved[] =
    "The file may have been renamed, moved, deleted, or you may not have appropriate permissions.";
constexpr char kExtensionMayNotMatch[] = "The file's extension may not match the file's type.";

} // namespace

std::set<std::string> KMRAudioFile::supportedPathExtensions() {
    return registry().supportedPathExtensions();
}

std::set<std::string> KMRAudioFile::supportedMIMETypes() {
    return registry().supportedMIMETypes();
}

bool KMRAudioFile::handlesPathsWithExtension(std::string_view extension) {
    return registry().handlesPathsWithExtension(extension);
}

bool KMRAudioFile::handlesMIMEType(std::string_view mimeType) {
    return registry().handlesMIMEType(mimeType);
}

std::shared_ptr<KMRAudioFile> KMRAudioFile::initWithURL(const foundation::URL &url, foundation::NSErrorPtr *error) {
    // Defaults to detecting the content type, with no MIME type hint.
    return initWithURL(url, true, std::nullopt, error);
}

std::shared_ptr<KMRAudioFile> KMRAudioFile::initWithURL(const foundation::URL &url, bool detectContentType,
                                                        const std::optional<std::string> &mimeTypeHint,
                                                        foundation::NSErrorPtr *error) {
    return registry().fileForURL(url, detectContentType, mimeTypeHint, error);
}

std::shared_ptr<KMRAudioFile> KMRAudioFile::initWithURL(const foundation::URL &url, KMRAudioFileFormatName formatName,
                                                        foundation::NSErrorPtr *error) {
    return registry().fileNamed(url, formatName, error);
}

std::shared_ptr<KMRAudioFile> KMRAudioFile::audioFileWithURL(const foundation::URL &url,
                                                             foundation::NSErrorPtr *error) {
    return registry().audioFileWithURL(url, error);
}

bool KMRAudioFile::copyMetadataFromURL(const foundation::URL &sourceURL, const foundation::URL &destinationURL,
                                       foundation::NSErrorPtr *error) {
    return registry().copyMetadata(sourceURL, destinationURL, error);
}

// Starts with empty properties and metadata, and the setters assert non-null, so the getters never
// hand out null.
KMRAudioFile::KMRAudioFile(foundation::URL url)
    : url_(std::move(url)), properties_(std::make_shared<const KMRAudioProperties>()),
      metadata_(std::make_shared<KMRAudioMetadata>()) {}

void KMRAudioFile::setProperties(std::shared_ptr<const KMRAudioProperties> properties) {
    NSParameterAssert(properties != nullptr);
    properties_ = std::move(properties);
}

void KMRAudioFile::setMetadata(std::shared_ptr<KMRAudioMetadata> metadata) {
    NSParameterAssert(metadata != nullptr);
    metadata_ = std::move(metadata);
}

std::string KMRAudioFile::description() const {
    return kmr::describeObject(typeid(*this), this, url_);
}

// The description and recovery suggestion are localized; the file's display name, and the format
// name when given, follow as the arguments for the description's %@ placeholders.
foundation::NSErrorPtr KMRAudioFile::fileError(KMRAudioFileErrorCode code, std::string_view description,
                                               std::string_view recoverySuggestion,
                                               const std::string *formatName) const {
    using foundation::Bundle;
    foundation::Dictionary userInfo{
        {foundation::NSLocalizedRecoverySuggestionErrorKey, Bundle::localizedString(recoverySuggestion)},
        {foundation::NSURLErrorKey, url_},
    };
    const std::string format = Bundle::localizedString(description);
    if (formatName)
        return KMRErrorWithLocalizedDescription(KMRAudioFileErrorDomain, static_cast<std::int64_t>(code), format,
                                                std::move(userInfo), KMRURLDisplayName(url_), *formatName);
    return KMRErrorWithLocalizedDescription(KMRAudioFileErrorDomain, static_cast<std::int64_t>(code), format,
                                            std::move(userInfo), KMRURLDisplayName(url_));
}

foundation::NSErrorPtr KMRAudioFile::genericInvalidFormatError(const std::string &formatName) const {
    // Two placeholders: the display name, then the format name.
    return fileError(KMRAudioFileErrorCode::invalidFormat, "The file \u201C%@\u201D is not a valid %@ file.",
                     kExtensionMayNotMatch, &formatName);
}

foundation::NSErrorPtr KMRAudioFile::genericOpenForReadingError() const {
    // One placeholder, the display name; the suggestion points at a moved, deleted or unreadable
    // file.
    return fileError(KMRAudioFileErrorCode::inputOutput, "The file \u201C%@\u201D could not be opened for reading.",
                     kMayHaveMoved);
}

foundation::NSErrorPtr KMRAudioFile::genericOpenForWritingError() const {
    return fileError(KMRAudioFileErrorCode::inputOutput, "The file \u201C%@\u201D could not be opened for writing.",
                     kMayHaveMoved);
}

// Lets callers give their own suggestion for the same "could not be saved" message.
foundation::NSErrorPtr KMRAudioFile::saveErrorWithRecoverySuggestion(const std::string &recoverySuggestion) const {
    return fileError(KMRAudioFileErrorCode::inputOutput, "The file \u201C%@\u201D could not be saved.",
                     recoverySuggestion);
}

foundation::NSErrorPtr KMRAudioFile::genericSaveError() const {
    // The generic save error suggests that the extension may not match the file's type.
    return saveErrorWithRecoverySuggestion(kExtensionMayNotMatch);
}
