/*
 * Reads the watch-folder list out of the user defaults and brings folder paths to one standardized
 * spelling, dropping folders that are spelled more than once.
 */
#include "import/LXWatchFolderPaths.h"

#include "platform/foundation/URL.h"

#include <algorithm>

std::vector<std::string> watchFolderPathsFromValue(const foundation::Value &value) {
    const foundation::Array *array = value.asArray();
    if (array == nullptr)
        return {};
    std::vector<std::string> paths;
    for (const foundation::Value &element : *array) {
        const std::string *path = element.asString();
        // A single non-string element rejects the whole value rather than being skipped: an array
        // holding "/a" and the number 3 yields no paths at all.
        if (path == nullptr)
            return {};
        paths.push_back(*path);
    }
    return paths;
}

std::vector<std::string> LXWatchFolderPaths(const foundation::UserDefaults &defaults) {
    return watchFolderPathsFromValue(defaults.objectForKey(LXWatchFolderPathsKey));
}

std::string standardizedWatchFolderPath(std::string_view path) {
    return foundation::URL::fileURL(path, true).standardizedURL().path();
}

std::vector<std::string> standardizedWatchFolderPaths(const std::vector<std::string> &paths) {
    std::vector<std::string> standardized;
    for (const std::string &path : paths) {
        std::string folder = standardizedWatchFolderPath(path);
        // Duplicates are compared after standardizing, so "/a/b/" and "/a/./b" count as one
        // folder; each path is searched for linearly, so n paths cost up to about n²/2
        // comparisons.
        if (std::find(standardized.begin(), standardized.end(), folder) == standardized.end())
            standardized.push_back(std::move(folder));
    }
    return standardized;
}
