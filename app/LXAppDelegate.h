#pragma once

#include "app/LXRemoteCommand.h"

#include "platform/appkit/ApplicationDelegate.h"
#include "platform/appkit/MenuDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/mediaplayer/MPRemoteCommand.h"
#include "platform/mediaplayer/MPRemoteCommandEvent.h"

#include <QDBusConnection>
#include <QPoint>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LXCollection;
class LXLibraryWindowController;
class LXMPRISBridge;
class QKThrottler;

namespace appkit {
class Alert;
class Menu;
class MenuItem;
class Window;
} // namespace appkit

namespace mediaplayer {
class MPRISService;
}

// The application's delegate and the root of the shell: it opens the library, reopens the windows of the
// last quit (each with its own library and player), hands files given to the application to the importer,
// answers the media keys and desktop media controls through the main window, keeps the Touch Bar's
// enabled states and the add-to-playlist menu current, and decides whether the application may quit.
// Main thread only.
class LXAppDelegate : public appkit::ApplicationDelegate,
                      public appkit::MenuDelegate,
                      public std::enable_shared_from_this<LXAppDelegate> {
public:
    // What a test replaces; the application uses the defaults.
    struct Environment {
        // The collection that the windows show; LXCollection::shared() by default.
        std::shared_ptr<LXCollection> collection;
        // Turns on URI file names and starts SQLite with its automatic extensions (startSQLite by default);
        // throws on failure. SQLite can be configured once per process.
        std::function<void()> startSQLite;
        // The bus on which the desktop's media controls find the application; the session bus by default.
        std::function<QDBusConnection()> mediaBus;
    };

    LXAppDelegate();
    explicit LXAppDelegate(Environment environment);
    ~LXAppDelegate() override;

    // The delegate of the running application, if it is an LXAppDelegate.
    static LXAppDelegate *shared();

    static void startSQLite();

    // appkit::ApplicationDelegate.
    void init() override;
    void applicationWillFinishLaunching() override;
    void openURLs(const std::vector<foundation::URL> &urls) override;
    void applicationDidFinishLaunching() override;
    appkit::TerminateReply applicationShouldTerminate() override;
    void applicationDidUpdate() override;

    // appkit::MenuDelegate: rebuilds the add-selection-to-playlist submenu.
    void menuNeedsUpdate(appkit::Menu &menu) override;

    // The per-user folder of the application, and the library file in it.
    virtual const foundation::URL &applicationSupportDirectory();
    virtual const foundation::URL &databaseURL();

    // "newDocument:": one new library window, cascaded and shown.
    virtual void newDocument(appkit::Object *sender);
    // "openDocument:": the "Add to Library" panel.
    void showAddToLibraryPanel();

    // Makes, configures and registers one library window under the name (the first free generated name
    // without one); null when its library cannot be made.
    virtual std::shared_ptr<LXLibraryWindowController> makeLibraryWindowController(std::optional<std::string> name);
    void windowWillClose(const foundation::Notification &notification);
    // The window of that identifier: an open one, else one made under that name.
    static void
    restoreWindowWithIdentifier(const std::string &identifier,
                                const std::function<void(appkit::Window *, foundation::NSErrorPtr)> &completion);

    const std::vector<std::shared_ptr<LXLibraryWindowController>> &windowControllers() const noexcept {
        return windowControllers_;
    }
    appkit::MenuItem *sortByMenuItem() const noexcept { return sortByMenuItem_; }
    appkit::Menu *addSelectionToPlaylistSubmenu() const noexcept { return addSelectionToPlaylistSubmenu_; }
    mediaplayer::MPRISService *mprisService() const noexcept { return mprisService_.get(); }

    static void applyAppAppearance(std::int64_t appearance);
    // Brings the Touch Bar items of the responder's Touch Bar up to date.
    static void validateTouchBarItems(appkit::Responder &responder);

    // Remote commands: registered once per process; each goes to the main window's content controller.
    static mediaplayer::MPRemoteCommand &remoteCommandForKind(LXRemoteCommand kind);
    static void registerRemoteCommands();
    static mediaplayer::MPRemoteCommandHandlerStatus
    dispatchRemoteCommand(LXRemoteCommand kind, const mediaplayer::MPRemoteCommandEvent &event);

private:
    void importURLs(const std::vector<foundation::URL> &urls);
    bool isWindowNameOpen(const std::string &name) const;
    // Archives the window's state under its name, as its closing does.
    static void archiveWindowState(LXLibraryWindowController &controller);
    void stopPlayersAndWatching();

    Environment environment_;
    appkit::MenuItem *sortByMenuItem_ = nullptr;
    appkit::Menu *addSelectionToPlaylistSubmenu_ = nullptr;
    std::vector<std::shared_ptr<LXLibraryWindowController>> windowControllers_;
    std::optional<foundation::URL> applicationSupportDirectory_;
    std::optional<foundation::URL> databaseURL_;
    std::shared_ptr<QKThrottler> touchBarThrottler_;
    QPoint origin_;
    foundation::ObserverToken appAppearanceObservation_;
    std::map<const LXLibraryWindowController *, foundation::ObserverToken> windowObservations_;
    // The quit alert while it waits for the user: a second quit (a signal) answers it.
    std::shared_ptr<appkit::Alert> terminationAlert_;
    std::shared_ptr<LXMPRISBridge> mprisBridge_;
    std::unique_ptr<mediaplayer::MPRISService> mprisService_;
    // Ends before the service goes.
    foundation::ObserverToken nowPlayingObservation_;
    bool collectionOpen_ = false;
};
