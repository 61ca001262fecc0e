#pragma once

#include "platform/foundation/URL.h"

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
};

} // namespace foundation
