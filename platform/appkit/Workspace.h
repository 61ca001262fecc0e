#pragma once

#include "platform/foundation/URL.h"

#include <QDBusConnection>

#include <functional>
#include <optional>

namespace appkit {

// The desktop's workspace (NSWorkspace), as far as the application uses it: showing a file in the file
// manager. Main thread only.
class Workspace {
public:
    static Workspace &shared();

    // Shows the file in the desktop's file manager, selected in its folder: asks the file manager on the bus
    // (org.freedesktop.FileManager1.ShowItems) and, when none answers there, opens the folder with the
    // desktop's handler for it (QDesktopServices). The request goes out without waiting for an answer, so a
    // slow or hung file manager never holds the main thread. Only file: URLs are shown; for any other URL
    // it logs the refusal and answers false; otherwise true. When the folder cannot be opened either (no
    // file manager could be started), `failed` runs on the main thread, later when the bus was asked first.
    bool selectFile(const foundation::URL &url, std::function<void()> failed = {});

    // The bus on which the file manager is asked; the session bus unless one is set.
    void setConnection(std::optional<QDBusConnection> connection);

    // A seam for tests: while a handler is set, selectFile hands it the file: URL instead of asking the
    // desktop. An empty function removes it.
    using SelectFileHandler = std::function<void(const foundation::URL &url)>;
    void setSelectFileHandler(SelectFileHandler handler);

    static constexpr const char *fileManagerService = "org.freedesktop.FileManager1";
    static constexpr const char *fileManagerPath = "/org/freedesktop/FileManager1";
    static constexpr const char *fileManagerInterface = "org.freedesktop.FileManager1";

private:
    Workspace() = default;
    QDBusConnection connection() const;

    std::optional<QDBusConnection> connection_;
    SelectFileHandler selectFileHandler_;
};

} // namespace appkit
