#pragma once

#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

#include <string>
#include <vector>

// The user default that lists the watch folders: an array of folder paths without a trailing slash.
inline constexpr char LXWatchFolderPathsKey[] = "LXWatchFolderPaths";

// The value as a list of paths: an array whose elements are all strings; anything else (none included) is
// an empty list.
std::vector<std::string> watchFolderPathsFromValue(const foundation::Value &value);

// The watch folders the defaults hold.
std::vector<std::string> LXWatchFolderPaths(const foundation::UserDefaults &defaults);
