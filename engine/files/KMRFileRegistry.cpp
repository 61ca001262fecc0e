/*
 * Keeps the format classes sorted by priority and chooses among them; every query walks a list of
 * pointers to their class records in that order. fileForURL lowercases the extension and any MIME
 * hint and may open one file handle for the classes' content tests. It then lets bestScoringClass
 * choose, closes the handle and makes a file object of the chosen class. audioFileWithURL adds
 * reading, and copyMetadata chains two reads, a copy and a write.
 */
#include "engine/files/KMRFileRegistry.h"

#include "engine/KMRAudioEngine.h"
#include "engine/decoding/KMRErrorWithLocalizedDescription.h"
#include "engine/files/KMRAudioFile.h"

#include <algorithm>

namespace kmr {

AudioFileRegistry::AudioFileRegistry(std::vector<KMRAudioFileSubclassInfo> entries) : entries_(std::move(entries)) {
    // stable_sort keeps entries of equal priority in list order.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const auto &a, const auto &b) { return a.priority > b.priority; });
    for (const auto &entry : entries_)
        classes_.push_back(&entry.klass);
}

std::set<std::string> AudioFileRegistry::supportedPathExtensions() const {
    std::set<std::string> extensions;
    for (const auto *klass : classes_)
        extensions.merge(klass->supportedPathExtensions());
    return extensions;
}

std::set<std::string> AudioFileRegistry::supportedMIMETypes() const {
    std::set<std::string> mimeTypes;
    for (const auto *klass : classes_)
        mimeTypes.merge(klass->supportedMIMETypes());
    return mimeTypes;
}

bool AudioFileRegistry::handlesPathsWithExtension(std::string_view extension) const {
    // Lowercased so that "FLAC" finds a class listing "flac".
    const std::string key = detail::lowercase(extension);
    return std::any_of(classes_.begin(), classes_.end(),
                       [&](const auto *klass) { return klass->supportedPathExtensions().contains(key); });
}

bool AudioFileRegistry::handlesMIMEType(std::string_view mimeType) const {
    const std::string key = detail::lowercase(mimeType);
    return std::any_of(classes_.begin(), classes_.end(),
                       [&](const auto *klass) { return klass->supportedMIMETypes().contains(key); });
}

std::shared_ptr<KMRAudioFile> AudioFileRegistry::fileForURL(const foundation::URL &url, bool detectContentType,
                                                            const std::optional<std::string> &mimeTypeHint,
                                                            foundation::NSErrorPtr *error) const {
    const oslog::Logger &log = log::audioFile();
    std::optional<std::string> extension;
    // An empty extension stays nullopt rather than becoming an empty string.
    if (const std::string pathExtension = url.pathExtension(); !pathExtension.empty())
        extension = detail::lowercase(pathExtension);
    std::optional<std::string> mimeType;
    if (mimeTypeHint)
        mimeType = detail::lowercase(*mimeTypeHint);

    std::shared_ptr<foundation::FileHandle> fileHandle;
    std::function<std::optional<KMRTernaryTruthValue>(const AudioFileClass &)> contentTest;
    // Without content detection, contentTest stays empty and no handle is opened.
    if (detectContentType) {
        foundation::NSErrorPtr openError;
        fileHandle = foundation::FileHandle::fileHandleForReadingFromURL(url, &openError);
        if (!fileHandle) {
            log.error("Error opening \"%{public}@\" for reading: %{public}@", url.lastPathComponent(), openError);
            if (error)
                *error = std::move(openError);
            return nullptr;
        }
        // Captures the handle, error and logger by reference; it is only called inside
        // bestScoringClass, before the handle is closed.
        contentTest = [&](const AudioFileClass &klass) -> std::optional<KMRTernaryTruthValue> {
            KMRTernaryTruthValue formatIsSupported = KMRTernaryTruthValueFalse;
            // A failing test gets the caller's error pointer, so an error may be set even when a
            // file object is still returned.
            if (!klass.testFileHandle(*fileHandle, &formatIsSupported, error)) {
                log.error("Error testing %{public}@ format support for %{public}@", klass.className(),
                          describeObject(typeid(foundation::FileHandle), fileHandle.get(), url));
                return std::nullopt;
            }
            return formatIsSupported;
        };
    }
    const std::optional<std::size_t> chosen = bestScoringClass(classes_, mimeType, extension, contentTest, log);
    // Closed whether or not a class was chosen, and before the file object is made.
    if (fileHandle)
        fileHandle->close();
    if (chosen)
        return classes_[*chosen]->make(url);

    log.debug("Unable to determine content type for \"%{public}@\"", url.lastPathComponent());
    if (error)
        *error = undeterminedTypeError(KMRAudioFileErrorDomain,
                                       static_cast<std::int64_t>(KMRAudioFileErrorCode::invalidFormat), url);
    return nullptr;
}

std::shared_ptr<KMRAudioFile> AudioFileRegistry::fileNamed(const foundation::URL &url,
                                                           KMRAudioFileFormatName formatName,
                                                           foundation::NSErrorPtr *error) const {
    for (const auto *klass : classes_) {
        // A pointer comparison: only the very constant matches, and the first class in priority
        // order wins.
        if (klass->formatName() == formatName)
            return klass->make(url);
    }
    log::audioFile().debug("KMRAudioFile unknown format: \"%{public}@\"", formatName);
    if (error)
        *error = foundation::NSError::make(KMRAudioFileErrorDomain,
                                           static_cast<std::int64_t>(KMRAudioFileErrorCode::unknownFormatName),
                                           {{foundation::NSURLErrorKey, url}});
    return nullptr;
}

std::shared_ptr<KMRAudioFile> AudioFileRegistry::audioFileWithURL(const foundation::URL &url,
                                                                  foundation::NSErrorPtr *error) const {
    std::shared_ptr<KMRAudioFile> file = fileForURL(url, true, std::nullopt, error);
    // Reading is only tried on a file object that was made; either failure returns null with the
    // callee's error.
    if (!file || !file->readPropertiesAndMetadata(error))
        return nullptr;
    return file;
}

bool AudioFileRegistry::copyMetadata(const foundation::URL &sourceURL, const foundation::URL &destinationURL,
                                     foundation::NSErrorPtr *error) const {
    const std::shared_ptr<KMRAudioFile> source = audioFileWithURL(sourceURL, error);
    if (!source)
        return false;
    const std::shared_ptr<KMRAudioFile> destination = audioFileWithURL(destinationURL, error);
    if (!destination)
        return false;
    // Values are copied before pictures, and both calls change only the destination's model until
    // writeMetadata writes it.
    destination->metadata()->copyMetadataFrom(*source->metadata());
    destination->metadata()->copyAttachedPicturesFrom(*source->metadata());
    return destination->writeMetadata(error);
}

} // namespace kmr
