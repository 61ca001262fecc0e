/*
 * Decides which files an import takes and finds them below a folder. The extension list joins the
 * two decoder registries' lists. A URL matches when its ASCII-lowercased extension equals an
 * entry. The walk skips package contents and hidden items, logs and passes over anything it cannot
 * read, and hands each matching regular file to the caller's block. It fails only when no
 * enumerator can be made.
 */
#include "import/LXImportWalk.h"

#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/dsd/KMRDSDDecoder.h"

#include "platform/foundation/FileManager.h"
#include "platform/log/Logger.h"

#include <algorithm>
#include <optional>

std::vector<std::string> supportedImportPathExtensions() {
    std::vector<std::string> extensions;
    for (const std::string &extension : KMRAudioDecoder::supportedPathExtensions()) {
        extensions.push_back(extension);
    }
    for (const std::string &extension : KMRDSDDecoder::supportedPathExtensions()) {
        extensions.push_back(extension);
    }
    return extensions;
}

bool hasSupportedPathExtension(const foundation::URL &url, const std::vector<std::string> &extensions) {
    std::string extension = url.pathExtension();
    // Only ASCII A–Z are folded, byte by byte, so "FLAC" becomes "flac" while any non-ASCII byte
    // stays as it is; the comparison with the entries is then exact.
    std::ranges::transform(extension, extension.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return std::ranges::find(extensions, extension) != extensions.end();
}

bool walkDirectoryForImport(const foundation::URL &folder, const std::vector<std::string> &extensions,
                            const LXImportWalkBlock &block) {
    const oslog::Logger &log = oslog::Logger::defaultLog();
    const auto enumerator = foundation::FileManager::enumeratorAtURL(
        folder,
        foundation::DirectoryEnumerationOptions::skipsPackageDescendants |
            foundation::DirectoryEnumerationOptions::skipsHiddenFiles,
        [&log](const foundation::URL &url, const foundation::NSErrorPtr &error) {
            log.info("Directory enumerator error for %{public}@: %{public}@", url.path(), error);
            // Returning true tells the enumerator to go on past the item it could not read instead
            // of ending the whole walk.
            return true;
        });
    if (!enumerator) {
        log.error("Error creating directory enumerator for: %{public}@", folder.path());
        return false;
    }
    while (const std::optional<foundation::URL> url = enumerator->nextObject()) {
        foundation::NSErrorPtr error;
        const std::optional<foundation::URLResourceValues> values = enumerator->resourceValues(&error);
        if (!values) {
            log.info("Error retrieving properties for %{public}@: %{public}@", url->path(), error);
            continue;
        }
        if (values->isRegularFile && hasSupportedPathExtension(*url, extensions)) {
            block(*url, *values);
        }
    }
    return true;
}
