#include "engine/decoding/KMRErrorWithLocalizedDescription.h"

std::optional<std::string> KMRURLDisplayName(const std::optional<foundation::URL> &url) {
    if (!url)
        return std::nullopt;
    // The platform has no localized names of files: the name on disk is what the user sees.
    return url->lastPathComponent();
}
