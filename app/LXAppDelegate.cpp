/*
 * Runs the application's start-up and its ongoing shell work. Construction fills in whatever the
 * Environment leaves unset. init builds the main menu and the action handlers.
 * applicationWillFinishLaunching prepares the support folder, opens the library (quitting with a
 * failure status if it cannot), and starts the remote commands, the MPRIS service and desktop
 * notifications. applicationDidFinishLaunching reopens the stored windows, or else makes one new
 * window. After that, each event leads to a throttled Touch Bar validation, and the
 * add-to-playlist submenu is rebuilt each time it needs updating.
 */
#include "app/LXAppDelegate.h"

#include "app/LXLibraryWindowController.h"
#include "app/LXMPRISBridge.h"
#include "app/LXMainMenu.h"
#include "app/LXPreferences.h"
#include "app/LXTouchBarItemValidation.h"
#include "app/LXUserDefaults.h"

#include "database/SQLiteError.h"
#include "database/SQLiteShims.h"
#include "database/VantorDB.h"
#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/dsd/KMRDSDDecoder.h"
#include "import/LXImporter.h"
#include "library/LXCollection.h"
#include "library/LXPlaylist.h"
#include "library/QKThrottler.h"
#include "playback/player/LXPlayerNotifications.h"

#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Control.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/OpenPanel.h"
#include "platform/appkit/TouchBar.h"
#include "platform/appkit/TouchBarItem.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ErrorFromException.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/URLResourceValues.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/log/Logger.h"
#include "platform/mediaplayer/MPRISService.h"
#include "platform/usernotifications/UNUserNotificationCenter.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <utility>

namespace {

// Seconds between throttled Touch Bar validations in applicationDidUpdate.
constexpr double touchBarValidationInterval = 0.2;

foundation::UserDefaults &defaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

const oslog::Logger &logger() {
    return oslog::Logger::defaultLog();
}

// The control that validation enables: a button item is its own; a custom item's view counts when it is
// a control.
struct ValidatedControl {
    // The item whose action is resolved and validated: the button item itself, or the custom item
    // that holds the control.
    const appkit::ValidatedUserInterfaceItem *item = nullptr;
    // The control's own target, passed to targetForAction together with the action.
    appkit::Object *target = nullptr;
    // Enables the button item itself, or for a custom item its view, which is the same object as
    // the control.
    std::function<void(bool)> setEnabled;
};

// Gives nullopt for any other kind of item, and for a custom item whose view is not a Control, so
// validateTouchBarItems skips those items.
std::optional<ValidatedControl> validatedControl(appkit::TouchBarItem &item) {
    if (auto *button = dynamic_cast<appkit::ButtonTouchBarItem *>(&item))
        return ValidatedControl{button, button->target(), [button](bool enabled) { button->setEnabled(enabled); }};
    if (auto *custom = dynamic_cast<appkit::CustomTouchBarItem *>(&item)) {
        QWidget *widget = custom->view();
        auto *control = dynamic_cast<appkit::Control *>(widget);
        if (control == nullptr)
            return std::nullopt;
        return ValidatedControl{custom, control->target(), [widget](bool enabled) { widget->setEnabled(enabled); }};
    }
    return std::nullopt;
}

} // namespace

LXAppDelegate::LXAppDelegate() : LXAppDelegate(Environment{}) {}

// Only unset members are filled in, so a test keeps whatever it supplies. mediaBus becomes a
// lambda, so each call yields a session-bus connection rather than one stored at construction.
LXAppDelegate::LXAppDelegate(Environment environment) : environment_(std::move(environment)) {
    if (environment_.collection == nullptr)
        environment_.collection = LXCollection::shared();
    if (!environment_.startSQLite)
        environment_.startSQLite = &LXAppDelegate::startSQLite;
    if (!environment_.mediaBus)
        environment_.mediaBus = [] { return QDBusConnection::sessionBus(); };
}

LXAppDelegate::~LXAppDelegate() = default;

LXAppDelegate *LXAppDelegate::shared() {
    return dynamic_cast<LXAppDelegate *>(appkit::Application::shared().delegate());
}

// URI configuration must come before VantorDB::initialize. A nonzero result throws an SQLiteError
// carrying that code, which applicationWillFinishLaunching catches like any failure to open.
void LXAppDelegate::startSQLite() {
    if (const int result = vantordb_sqlite3_config_uri(1); result != 0)
        throw vantordb::SQLiteError("vantordb_sqlite3_config_uri(1) failed", result);
    vantordb::VantorDB::initialize();
}

// The throttler must exist before the first applicationDidUpdate uses it. The registered defaults
// supply values for keys the user never set, such as the appearance read at launch. The two menu
// pointers are kept raw: menuNeedsUpdate recognises the submenu by comparing addresses.
void LXAppDelegate::init() {
    touchBarThrottler_ = QKThrottler::create(dispatch::DispatchQueue::main());
    defaults().registerDefaults(LXUserDefaults::registrationDictionary());

    LXMainMenu mainMenu = LXMainMenu::make(this);
    sortByMenuItem_ = mainMenu.sortByMenuItem.get();
    addSelectionToPlaylistSubmenu_ = mainMenu.addSelectionToPlaylistSubmenu.get();
    appkit::Application::shared().setMainMenu(mainMenu.menu);

    setActionHandler("newDocument:", [this](appkit::Object *sender) { newDocument(sender); });
    setActionHandler("openDocument:", [this](appkit::Object *) { showAddToLibraryPanel(); });
    setActionHandler("showPreferencesWindow:", [](appkit::Object *sender) { LXShowPreferencesWindow(sender); });
}

// Looked up once and cached; later calls return a reference to the same stored URL.
const foundation::URL &LXAppDelegate::applicationSupportDirectory() {
    // The platform's folder already ends in the bundle identifier.
    if (!applicationSupportDirectory_)
        applicationSupportDirectory_ = foundation::FileManager::applicationSupportDirectory();
    return *applicationSupportDirectory_;
}

const foundation::URL &LXAppDelegate::databaseURL() {
    // Cached like the folder: the library file's name appended to the support folder.
    if (!databaseURL_)
        databaseURL_ = applicationSupportDirectory().appendingPathComponent("Lyrafon Library.sqlite");
    return *databaseURL_;
}

// An existing directory needs nothing. An existing non-directory is only logged, and the launch
// goes on. A missing folder (ENOENT) is created, and if creating it fails, that error is shown.
// Any other lookup failure is shown, and the launch still goes on to open the library.
void LXAppDelegate::applicationWillFinishLaunching() {
    appkit::Application &application = appkit::Application::shared();
    const foundation::URL &folder = applicationSupportDirectory();
    foundation::NSErrorPtr error;
    if (std::optional<foundation::URLResourceValues> values = foundation::resourceValues(folder, &error)) {
        if (!values->isDirectory)
            logger().info("Application Support folder isn't a directory");
    } else if (error != nullptr && error->domain() == foundation::NSPOSIXErrorDomain && error->code() == ENOENT) {
        foundation::NSErrorPtr creationError;
        if (!foundation::FileManager::createDirectoryAtURL(folder, true, &creationError))
            application.presentError(creationError);
    } else {
        application.presentError(error);
    }

    // collectionOpen_ becomes true only when both the SQLite start and the open succeed;
    // applicationShouldTerminate checks it to skip waiting, optimising and storing window names.
    try {
        environment_.startSQLite();
        environment_.collection->open(databaseURL());
        collectionOpen_ = true;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        logger().error("Error initializing collection: %{public}@", failure);
        // Shown until the user dismisses it: the process ends right after the launch stops here, with a
        // status that tells whoever started it that it failed.
        appkit::Alert::alertWithError(foundation::errorFromException(failure))->runModal();
        application.setTerminationStatus(EXIT_FAILURE);
        application.terminate(this);
    }

    registerRemoteCommands();
    mprisBridge_ = std::make_shared<LXMPRISBridge>();
    // The bridge is shared between this delegate and the service; the service is reached through
    // the bus that environment_.mediaBus returns.
    mprisService_ = std::make_unique<mediaplayer::MPRISService>(environment_.mediaBus(), mprisBridge_);
    // The media controls show the main window's track, which changes apart from the playback state that the
    // window publishes: the last item of a sequence ends before the player has played out and stopped.
    nowPlayingObservation_ = foundation::NotificationCenter::defaultCenter().addObserver(
        LXPlayerNowPlayingChanged(), nullptr, [weak = weak_from_this()](const foundation::Notification &) {
            // The refresh is posted to the main queue. The weak capture makes it do nothing once
            // the delegate is gone or if the service was never made.
            dispatch::DispatchQueue::main()->async([weak] {
                if (const std::shared_ptr<LXAppDelegate> self = weak.lock(); self && self->mprisService_)
                    self->mprisService_->playerPropertiesChanged({"PlaybackStatus", "Metadata"});
            });
        });
    // The track notifications go to the desktop on the same bus. Made here, on the main thread, whose event
    // loop hears the server's closing signals, and after the program has kept SIGTERM from the bus's thread.
    usernotifications::UNUserNotificationCenter::setCurrentNotificationCenter(
        std::make_shared<usernotifications::UNUserNotificationCenter>(environment_.mediaBus()));
}

void LXAppDelegate::applicationDidFinishLaunching() {
    // Applies the stored appearance now, and again each time the "LXAppAppearance" default
    // changes, through the observation held in appAppearanceObservation_.
    applyAppAppearance(LXUserDefaults::LXAppAppearance());
    appAppearanceObservation_ = defaults().addObserverForKey(
        "LXAppAppearance", [](const foundation::Value &) { applyAppAppearance(LXUserDefaults::LXAppAppearance()); });

    // The stored list is used only if every entry is a string. For example, ["a", 3] gives
    // stored.size() 1 against names->size() 2, so no window is restored and a new one is made
    // instead.
    if (std::optional<foundation::Array> names = defaults().arrayForKey("open-lyrafon-library-windows")) {
        std::vector<std::string> stored;
        for (const foundation::Value &name : *names) {
            if (const std::string *text = name.asString())
                stored.push_back(*text);
        }
        if (stored.size() == names->size()) {
            for (const std::string &name : stored) {
                // Two windows of one name would share one archive of their state.
                if (isWindowNameOpen(name))
                    continue;
                // A window whose library cannot be made comes back null and is skipped; the
                // remaining names are still tried.
                if (std::shared_ptr<LXLibraryWindowController> controller = makeLibraryWindowController(name))
                    controller->showWindow(this);
            }
        }
    }
    // Covers no stored list, a rejected list, and every restore failing: one new window is tried.
    if (windowControllers_.empty())
        newDocument(this);
}

// origin_ starts at (0, 0). Each new window cascades from the point the previous one returned, so
// successive windows step across the screen. A failed make returns before origin_ moves.
void LXAppDelegate::newDocument(appkit::Object *sender) {
    std::shared_ptr<LXLibraryWindowController> controller = makeLibraryWindowController(std::nullopt);
    if (controller == nullptr)
        return;
    if (appkit::Window *window = controller->window())
        origin_ = window->cascadeTopLeftFromPoint(origin_);
    controller->showWindow(sender);
}

// Offers the extensions of both decoders, and folders too. The completion holds only weak
// references: if the delegate or the panel is gone by then, or the response is not OK, nothing is
// imported.
void LXAppDelegate::showAddToLibraryPanel() {
    auto panel = appkit::OpenPanel::make();
    panel->setTitle(foundation::Bundle::localizedString("Add to Library"));
    std::vector<std::string> types;
    for (const std::string &extension : KMRAudioDecoder::supportedPathExtensions())
        types.push_back(extension);
    for (const std::string &extension : KMRDSDDecoder::supportedPathExtensions())
        types.push_back(extension);
    panel->setAllowedFileTypes(std::move(types));
    panel->setAllowsMultipleSelection(true);
    panel->setCanChooseDirectories(true);
    std::weak_ptr<LXAppDelegate> weak = weak_from_this();
    std::weak_ptr<appkit::OpenPanel> weakPanel = panel;
    panel->begin([weak, weakPanel](appkit::ModalResponse response) {
        std::shared_ptr<LXAppDelegate> self = weak.lock();
        std::shared_ptr<appkit::OpenPanel> shown = weakPanel.lock();
        if (self != nullptr && shown != nullptr && response == appkit::ModalResponses::ok)
            self->importURLs(shown->urls());
    });
}

// Files handed to the application take the same import path as the panel.
void LXAppDelegate::openURLs(const std::vector<foundation::URL> &urls) {
    importURLs(urls);
}

// A null importer means the library is not open, for example after a failed launch; the URLs are
// then dropped and only a log line is left.
void LXAppDelegate::importURLs(const std::vector<foundation::URL> &urls) {
    const std::shared_ptr<LXImporter> &importer = environment_.collection->importer();
    if (importer == nullptr) {
        logger().error("Error importing files: the library is not open");
        return;
    }
    importer->importUserURLs(urls);
}

// The value comes from the defaults as an integer. system clears any explicit appearance. A value
// outside the three cases leaves the current appearance as it is.
void LXAppDelegate::applyAppAppearance(std::int64_t appearance) {
    appkit::Application &application = appkit::Application::shared();
    switch (static_cast<LXAppAppearance>(appearance)) {
    case LXAppAppearance::system: application.setAppearance(std::nullopt); break;
    case LXAppAppearance::dark: application.setAppearance(appkit::Appearance::darkAqua()); break;
    case LXAppAppearance::light: application.setAppearance(appkit::Appearance::aqua()); break;
    default: break;
    }
}

void LXAppDelegate::applicationDidUpdate() {
    // Every event ends here: a burst of them gives one validation at most every 0.2 s, the last one
    // always followed by one.
    touchBarThrottler_->throttle(touchBarValidationInterval, [] {
        // Starts from the main window's first responder and follows nextResponder to the end of
        // the chain, so the Touch Bar of each responder in it is validated.
        appkit::Window *window = appkit::Application::shared().mainWindow();
        if (window == nullptr)
            return;
        for (appkit::Responder *responder = window->firstResponder(); responder != nullptr;
             responder = responder->nextResponder())
            validateTouchBarItems(*responder);
    });
}

// For each visible item that has a control and a non-empty action, a target is resolved from the
// action, the control's target and the item. Without a target, the enabled state is left as it is.
// A target that is an LXTouchBarItemValidation decides from the whole item; any other uses the
// generic validateUserInterfaceItem.
void LXAppDelegate::validateTouchBarItems(appkit::Responder &responder) {
    std::shared_ptr<appkit::TouchBar> touchBar = responder.touchBar();
    if (touchBar == nullptr)
        return;
    appkit::Application &application = appkit::Application::shared();
    for (const std::string &identifier : touchBar->itemIdentifiers()) {
        std::shared_ptr<appkit::TouchBarItem> item = touchBar->itemForIdentifier(identifier);
        if (item == nullptr || !item->isVisible())
            continue;
        std::optional<ValidatedControl> control = validatedControl(*item);
        if (!control || control->item->action().empty())
            continue;
        appkit::Object *target = application.targetForAction(control->item->action(), control->target, item.get());
        if (target == nullptr)
            continue;
        if (auto *validation = dynamic_cast<LXTouchBarItemValidation *>(target))
            control->setEnabled(validation->validateTouchBarItem(*item));
        else
            control->setEnabled(target->validateUserInterfaceItem(*control->item));
    }
}

// Only the add-selection submenu is rebuilt. The sync call blocks the main thread until the
// database queue has read the playlists. Without a queue the list stays empty, so the submenu is
// cleared. Each item sends "addSelectionToPlaylist:" and carries the playlist's rowid as its
// represented object.
void LXAppDelegate::menuNeedsUpdate(appkit::Menu &menu) {
    if (&menu != addSelectionToPlaylistSubmenu_)
        return;
    std::vector<LXPlaylist> playlists;
    if (const auto &queue = environment_.collection->databaseQueue())
        queue->sync([&](vantordb::Database &db) { LXCollection::allPlaylistsSortedByTitle(db, playlists); });
    menu.removeAllItems();
    for (const LXPlaylist &playlist : playlists) {
        auto item = menu.addItemWithTitle(playlist.title, "addSelectionToPlaylist:");
        item->setRepresentedObject(foundation::Value(playlist.rowid));
    }
}
