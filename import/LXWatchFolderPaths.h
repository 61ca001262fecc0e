#pragma once

#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

#include <string>
#include <string_view>
#include <vector>

// The user default that lists the watch folders: an array of folder paths without a trailing slash.
inline constexpr char LXWatchFolderPathsKey[] = "LXWatchFolderPaths";

// The value as a list of paths: an array whose elements are all strings; anything else (none included) is
// an empty list.
std::vector<std::string> watchFolderPathsFromValue(const foundation::Value &value);

// The watch folders the defaults hold.
std::vector<std::string> LXWatchFolderPaths(const foundation::UserDefaults &defaults);

// A watch folder's path as it is stored, listed and watched: absolute, with its "." and ".." segments resolved
// and its empty ones dropped, lexically (symbolic links are not followed). Every spelling of a folder is then
// one path, and its files are named as the importer names the files that the user hands over.
std::string standardizedWatchFolderPath(std::string_view path);

// The paths standardized, in their order; a folder spelled more than once is kept where it first comes.
std::vector<std::string> standardizedWatchFolderPaths(const std::vector<std::string> &paths);
