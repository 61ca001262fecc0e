/*
 * Supplies the non-template parts of decoder selection and the localized format errors that the
 * decoder families share. selectClass gathers the scoring inputs, hands them to bestScoringClass
 * and turns a miss into the family's error. Those inputs are the lower-cased extension and MIME
 * type, plus a content test when the source can seek. classNamed finds a class by the identity of
 * its name constant, and DecoderRegistry builds the decoder from the index either one returns.
 */
#include "engine/decoding/KMRDecoderRegistry.h"

#include "engine/KMRAudioEngine.h"
#include "engine/decoding/KMRErrorWithLocalizedDescription.h"

namespace kmr {

foundation::NSErrorPtr formatError(const char *domain, std::int64_t code, const std::optional<foundation::URL> &url,
                                   std::string_view withURL, std::string_view withoutURL, const std::string &formatName,
                                   const std::string &recoverySuggestion) {
    foundation::Dictionary userInfo{{foundation::NSLocalizedRecoverySuggestionErrorKey, recoverySuggestion}};
    // Without a URL, the description has one placeholder, filled with the format name. With a URL,
    // the URL also goes into the user info and its display name fills the first placeholder.
    if (!url)
        return KMRErrorWithLocalizedDescription(domain, code, withoutURL, std::move(userInfo), formatName);
    userInfo.emplace(foundation::NSURLErrorKey, *url);
    return KMRErrorWithLocalizedDescription(domain, code, withURL, std::move(userInfo), KMRURLDisplayName(url),
                                            formatName);
}

foundation::NSErrorPtr invalidFormatError(const char *domain, const std::optional<foundation::URL> &url,
                                          const std::string &formatName, const std::string &recoverySuggestion) {
    return formatError(domain, 1, url, "The file \u201C%@\u201D is not a valid %@ file.",
                       "The file is not a valid %@ file.", formatName, recoverySuggestion);
}

namespace detail {

std::optional<std::size_t> selectClass(const std::vector<const DecoderClassInfo *> &classes,
                                       const DecoderFamily &family, KMRInputSource &inputSource, bool detectContentType,
                                       const std::optional<std::string> &mimeTypeHint, foundation::NSErrorPtr *error) {
    const oslog::Logger &log = family.log();
    std::optional<std::string> extension;
    // With no URL, or a URL without an extension, the extension stays unset, so only the MIME type
    // and the content can score.
    if (inputSource.url() && !inputSource.url()->pathExtension().empty())
        extension = lowercase(inputSource.url()->pathExtension());
    std::optional<std::string> mimeType;
    if (mimeTypeHint)
        mimeType = lowercase(*mimeTypeHint);

    bool testContent = false;
    if (detectContentType) {
        if (!inputSource.isOpen() && !inputSource.open(error))
            return std::nullopt;
        // A non-seekable source is judged by extension and MIME type only, after a logged error;
        // it stays open.
        testContent = inputSource.supportsSeeking();
        if (!testContent)
            log.error("Unable to detect content type for non-seekable input source %{public}@",
                      inputSource.description());
    }

    std::function<std::optional<KMRTernaryTruthValue>(const DecoderClassInfo &)> contentTest;
    if (testContent) {
        contentTest = [&](const DecoderClassInfo &klass) -> std::optional<KMRTernaryTruthValue> {
            KMRTernaryTruthValue formatIsSupported = KMRTernaryTruthValueFalse;
            // A failed test stores its error through the shared pointer and gives no value for
            // that class. If no class is then chosen, that error is overwritten by the
            // undetermined-type error below.
            if (!klass.testInputSource(inputSource, &formatIsSupported, error)) {
                log.error("Error testing %{public}@ format support for %{public}@", klass.className(),
                          inputSource.description());
                return std::nullopt;
            }
            return formatIsSupported;
        };
    }
    if (auto chosen = bestScoringClass(classes, mimeType, extension, contentTest, log))
        return chosen;

    log.debug("Unable to determine content type for %{public}@", inputSource.description());
    if (error)
        *error = undeterminedTypeError(family.errorDomain, 1, inputSource.url());
    return std::nullopt;
}

std::optional<std::size_t> classNamed(const std::vector<const DecoderClassInfo *> &classes, const DecoderFamily &family,
                                      KMRAudioDecoderName decoderName, foundation::NSErrorPtr *error) {
    for (std::size_t index = 0; index < classes.size(); ++index) {
        // Compares pointers, not text, so an equal string at another address does not match; the
        // first match in priority order wins.
        if (classes[index]->decoderName() == decoderName)
            return index;
    }
    family.log().error(family.unknownDecoderMessage, decoderName);
    if (error)
        *error = foundation::NSError::make(family.errorDomain, 0);
    return std::nullopt;
}

} // namespace detail

} // namespace kmr
