#include "engine/decoding/KMRDecoderRegistry.h"

#include "engine/KMRAudioEngine.h"
#include "engine/decoding/KMRErrorWithLocalizedDescription.h"

#include <cctype>

namespace kmr {

std::string DecoderClassInfo::className() const {
    return kmr::className(*type);
}

foundation::NSErrorPtr formatError(const char *domain, std::int64_t code, const std::optional<foundation::URL> &url,
                                   std::string_view withURL, std::string_view withoutURL, const std::string &formatName,
                                   const std::string &recoverySuggestion) {
    foundation::Dictionary userInfo{{foundation::NSLocalizedRecoverySuggestionErrorKey, recoverySuggestion}};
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

namespace {

// The points a content test's answer is worth.
int contentScore(const DecoderClassInfo &klass, KMRInputSource &inputSource, const oslog::Logger &log,
                 foundation::NSErrorPtr *error) {
    KMRTernaryTruthValue formatIsSupported = KMRTernaryTruthValueFalse;
    if (!klass.testInputSource(inputSource, &formatIsSupported, error)) {
        log.error("Error testing %{public}@ format support for %{public}@", klass.className(),
                  inputSource.description());
        return 0;
    }
    switch (formatIsSupported) {
    case KMRTernaryTruthValueFalse: return 0;
    case KMRTernaryTruthValueTrue: return 75;
    case KMRTernaryTruthValueUnknown: return 10;
    default: log.fault("Unknown KMRTernaryTruthValue %li", formatIsSupported); return 0;
    }
}

} // namespace

std::string lowercase(std::string_view text) {
    std::string lower(text);
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::optional<std::size_t> selectClass(const std::vector<const DecoderClassInfo *> &classes,
                                       const DecoderFamily &family, KMRInputSource &inputSource, bool detectContentType,
                                       const std::optional<std::string> &mimeTypeHint, foundation::NSErrorPtr *error) {
    const oslog::Logger &log = family.log();
    std::optional<std::string> extension;
    if (inputSource.url() && !inputSource.url()->pathExtension().empty())
        extension = lowercase(inputSource.url()->pathExtension());
    std::optional<std::string> mimeType;
    if (mimeTypeHint)
        mimeType = lowercase(*mimeTypeHint);

    bool testContent = false;
    if (detectContentType) {
        if (!inputSource.isOpen() && !inputSource.open(error))
            return std::nullopt;
        testContent = inputSource.supportsSeeking();
        if (!testContent)
            log.error("Unable to detect content type for non-seekable input source %{public}@",
                      inputSource.description());
    }

    int bestScore = 10;
    std::optional<std::size_t> chosen;
    for (std::size_t index = 0; index < classes.size(); ++index) {
        const DecoderClassInfo &klass = *classes[index];
        int score = 0;
        if (mimeType && klass.supportedMIMETypes().contains(*mimeType))
            score += 40;
        if (extension && klass.supportedPathExtensions().contains(*extension))
            score += 20;
        if (testContent)
            score += contentScore(klass, inputSource, log, error);
        if (score > bestScore) {
            bestScore = score;
            chosen = index;
        }
    }
    if (chosen)
        return chosen;

    log.debug("Unable to determine content type for %{public}@", inputSource.description());
    if (error) {
        foundation::Dictionary userInfo{{foundation::NSLocalizedRecoverySuggestionErrorKey,
                                         "The file's extension may be missing or may not match the file's type."}};
        if (const auto &url = inputSource.url()) {
            userInfo.emplace(foundation::NSURLErrorKey, *url);
            *error = KMRErrorWithLocalizedDescription(family.errorDomain, 1,
                                                      "The type of the file \u201C%@\u201D could not be determined.",
                                                      std::move(userInfo), KMRURLDisplayName(url));
        } else {
            *error = KMRErrorWithLocalizedDescription(
                family.errorDomain, 1, "The type of the file could not be determined.", std::move(userInfo));
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> classNamed(const std::vector<const DecoderClassInfo *> &classes, const DecoderFamily &family,
                                      KMRAudioDecoderName decoderName, foundation::NSErrorPtr *error) {
    for (std::size_t index = 0; index < classes.size(); ++index) {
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
