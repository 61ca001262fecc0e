#include "import/LXWatchFolderPaths.h"

std::vector<std::string> watchFolderPathsFromValue(const foundation::Value &value) {
    const foundation::Array *array = value.asArray();
    if (array == nullptr)
        return {};
    std::vector<std::string> paths;
    for (const foundation::Value &element : *array) {
        const std::string *path = element.asString();
        if (path == nullptr)
            return {};
        paths.push_back(*path);
    }
    return paths;
}

std::vector<std::string> LXWatchFolderPaths(const foundation::UserDefaults &defaults) {
    return watchFolderPathsFromValue(defaults.objectForKey(LXWatchFolderPathsKey));
}
