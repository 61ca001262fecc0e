#pragma once

#include "platform/foundation/DirectoryEnumerator.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"

#include <memory>
#include <optional>

namespace foundation {

class FileManager {
public:
    // The application's data folder, as a directory URL: "$XDG_DATA_HOME/<bundle identifier>/", or
    // "$HOME/.local/share/<bundle identifier>/" when XDG_DATA_HOME is unset, empty or not an absolute
    // path (the XDG base directory rules). Without HOME the user database's home folder serves;
    // without either, throws std::runtime_error. The folder is not created here.
    static URL applicationSupportDirectory();

    // The application's configuration folder, as a directory URL: "$XDG_CONFIG_HOME/<bundle identifier>/",
    // or "$HOME/.config/<bundle identifier>/" under the same rules. Not created here.
    static URL applicationConfigurationDirectory();

    // The folder for temporary files, as a directory URL: $TMPDIR when it is an absolute path,
    // otherwise /tmp.
    static URL temporaryDirectory();

    // Moves the file or folder at the URL into the user's trash: the freedesktop Trash of the data
    // folder ($XDG_DATA_HOME/Trash, or ~/.local/share/Trash), the item under files/ with a name of its
    // own there and the record of where it came from under info/. Where it cannot go there (no home
    // folder, the Trash on another file system), the item is deleted instead. resultingItemURL, when
    // given, receives the item's URL in the Trash, or nothing when it was deleted. A failure gives a
    // POSIX error with the URL.
    // A walk of everything below the folder at the URL (see DirectoryEnumerator); the errors of the walk go
    // to the handler. Null for a URL that is not a file URL. The resource values of every item are read as
    // it is listed, so there are no keys to name.
    static std::unique_ptr<DirectoryEnumerator> enumeratorAtURL(const URL &url, DirectoryEnumerationOptions options,
                                                                DirectoryEnumerator::ErrorHandler errorHandler);

    static bool trashItemAtURL(const URL &url, std::optional<URL> *resultingItemURL = nullptr,
                               NSErrorPtr *error = nullptr);

    // Makes the folder at the URL (mode 0755 before the umask). With intermediate folders, the missing
    // folders above it are made too and an existing folder counts as made; without, the parent must exist
    // and the folder must not. A failure gives a POSIX error with the URL.
    static bool createDirectoryAtURL(const URL &url, bool withIntermediateDirectories, NSErrorPtr *error = nullptr);
};

} // namespace foundation
