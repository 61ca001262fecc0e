#pragma once

#include "platform/foundation/URL.h"
#include "platform/foundation/URLResourceValues.h"

#include <functional>
#include <string>
#include <vector>

// Which files an import takes, shared by the importer and the folder watcher.

// The name extensions that the decoders read: those of the PCM decoders, then those of the DSD decoders,
// each set in its own order and as the decoders write them. Built afresh by every import, so that it
// follows the registries.
std::vector<std::string> supportedImportPathExtensions();

// Whether the lowercased name extension of the URL is exactly one of the entries (an entry written with
// capitals matches nothing).
bool hasSupportedPathExtension(const foundation::URL &url, const std::vector<std::string> &extensions);

using LXImportWalkBlock = std::function<void(const foundation::URL &url, const foundation::URLResourceValues &values)>;

// Walks everything below the folder and calls the block, on the calling thread, for each regular file
// with a supported extension, with what lstat(2) said of it. Hidden items (a name beginning with ".") are
// skipped with everything in them; symbolic links are neither followed nor taken as files. A folder that
// cannot be read is logged at info level ("Directory enumerator error for %{public}@: %{public}@") and
// the walk goes on; so is an item that cannot be examined ("Error retrieving properties for %{public}@:
// %{public}@"). Returns false, after logging "Error creating directory enumerator for: %{public}@" at
// error level, when the folder cannot be walked at all.
bool walkDirectoryForImport(const foundation::URL &folder, const std::vector<std::string> &extensions,
                            const LXImportWalkBlock &block);
