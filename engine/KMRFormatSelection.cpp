/*
 * Holds the non-template parts of format selection: class names for logs, lower-casing of hints,
 * the points a content test's answer is worth, and the error made when no class wins.
 */
#include "engine/KMRFormatSelection.h"

#include "engine/KMRAudioEngine.h"

#include "engine/decoding/KMRErrorWithLocalizedDescription.h"
#include "platform/foundation/Bundle.h"

#include <cctype>

namespace kmr {

std::string FormatClassInfo::className() const {
    return kmr::className(*type);
}

namespace detail {

std::string lowercase(std::string_view text) {
    std::string lower(text);
    // Casting to unsigned char first keeps bytes above 0x7F out of the negative values tolower
    // cannot take.
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

int contentTestPoints(KMRTernaryTruthValue answer, const oslog::Logger &log) {
    switch (answer) {
    case KMRTernaryTruthValueFalse: return 0;
    // A recognising test outweighs both hints together: a class that lists the MIME type and
    // extension but whose test cannot tell scores 40 + 20 + 10 = 70, below the 75 of a class
    // recognised by content alone.
    case KMRTernaryTruthValueTrue: return 75;
    case KMRTernaryTruthValueUnknown: return 10;
    // Reached only for a value outside the three enumerators.
    default: log.fault("Unknown KMRTernaryTruthValue %li", answer); return 0;
    }
}

} // namespace detail

foundation::NSErrorPtr undeterminedTypeError(const std::string &domain, std::int64_t code,
                                             const std::optional<foundation::URL> &url) {
    using foundation::Bundle;
    foundation::Dictionary userInfo{
        {foundation::NSLocalizedRecoverySuggestionErrorKey,
         Bundle::localizedString("The file's extension may be missing or may not match the file's type.")}};
    // Without a URL there is no NSURLErrorKey entry and the message has no placeholder.
    if (!url)
        return KMRErrorWithLocalizedDescription(
            domain, code, Bundle::localizedString("The type of the file could not be determined."),
            std::move(userInfo));
    userInfo.emplace(foundation::NSURLErrorKey, *url);
    // The %@ placeholder is filled with the URL's display name, and the URL itself is stored under
    // NSURLErrorKey.
    return KMRErrorWithLocalizedDescription(
        domain, code, Bundle::localizedString("The type of the file \u201C%@\u201D could not be determined."),
        std::move(userInfo), KMRURLDisplayName(url));
}

} // namespace kmr
