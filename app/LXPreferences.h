#pragma once

#include "platform/appkit/TabViewController.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/WindowController.h"
#include "platform/foundation/URL.h"

#include <QIcon>

#include <memory>
#include <string>
#include <vector>

class LXCollection;
class QAbstractItemView;
class QLabel;

namespace appkit {
class Button;
class PathControl;
} // namespace appkit

// The preferences: a tab view controller in one window with the General, ReplayGain and Updates panes. The
// panes keep no setting of their own: each reads its user-defaults keys when it loads and writes a key as
// soon as its control changes; whoever acts on a setting observes its key. Main thread only.

class LXGeneralPreferencesViewController : public appkit::ViewController {
public:
    // One row of the watch-folder list. Two are equal when their URLs are.
    struct WatchFolder {
        foundation::URL url;
        QIcon icon;
        std::string displayName;

        // The row of the folder at the URL, its path standardized (import/LXWatchFolderPaths.h).
        static WatchFolder make(const foundation::URL &url);
        bool operator==(const WatchFolder &other) const { return url == other.url; }
    };

    LXGeneralPreferencesViewController();
    ~LXGeneralPreferencesViewController() override;

    // The collection whose folder watcher refresh asks: LXCollection::shared() unless set.
    void setCollection(std::shared_ptr<LXCollection> collection) { collection_ = std::move(collection); }

    // The file manager's order of display names: case-insensitive, digit runs by value.
    static bool precedes(const WatchFolder &a, const WatchFolder &b);
    // Sorts by display name, keeping the order of equal names.
    static void sortWatchFolders(std::vector<WatchFolder> &folders);

    const std::vector<WatchFolder> &watchFolders() const { return watchFolders_; }
    QAbstractItemView *watchFolderTable() const { return watchFolderTable_; }
    appkit::PathControl *pathControl() const { return pathControl_; }
    appkit::Button *addButton() const { return addButton_; }
    appkit::Button *removeButton() const { return removeButton_; }
    appkit::Button *refreshButton() const { return refreshButton_; }
    appkit::Button *systemAppearanceButton() const { return systemAppearanceButton_; }
    appkit::Button *darkAppearanceButton() const { return darkAppearanceButton_; }
    appkit::Button *lightAppearanceButton() const { return lightAppearanceButton_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;

    // Writes the sending button's tag (0 system, 1 dark, 2 light) to LXAppAppearance.
    void setAppearance(appkit::Object *sender);
    // Asks for one folder in a sheet and adds it unless listed; the list is saved after any OK.
    void addWatchFolder(appkit::Object *sender);
    void removeSelectedWatchFolder(appkit::Object *sender);
    // Asks the folder watcher to read the selected folder afresh.
    void refreshSelectedWatchFolder(appkit::Object *sender);
    void selectionDidChange();
    // Stores the listed folders' paths, in the list's order, under LXWatchFolderPaths.
    void saveWatchFolderPaths();

private:
    class Model;
    int selectedRow() const;
    void reloadTable();

    std::vector<WatchFolder> watchFolders_;
    std::unique_ptr<Model> model_;
    std::shared_ptr<LXCollection> collection_;
    QAbstractItemView *watchFolderTable_ = nullptr;
    appkit::PathControl *pathControl_ = nullptr;
    appkit::Button *addButton_ = nullptr;
    appkit::Button *removeButton_ = nullptr;
    appkit::Button *refreshButton_ = nullptr;
    appkit::Button *systemAppearanceButton_ = nullptr;
    appkit::Button *darkAppearanceButton_ = nullptr;
    appkit::Button *lightAppearanceButton_ = nullptr;
};

class LXReplayGainPreferencesViewController : public appkit::ViewController {
public:
    LXReplayGainPreferencesViewController();

    appkit::Button *useTrackGainButton() const { return useTrackGainButton_; }
    appkit::Button *useAlbumGainButton() const { return useAlbumGainButton_; }
    appkit::Button *hardLimitButton() const { return hardLimitButton_; }
    appkit::Button *reduceGainButton() const { return reduceGainButton_; }

    // Builds the two radio pairs and sets them from the keys; a stored value outside 0 and 1 leaves its pair
    // as built (track gain, hard limit).
    void loadView() override;
    void preferredGainAction(appkit::Object *sender);
    void clippingPreventionAction(appkit::Object *sender);

private:
    appkit::Button *useTrackGainButton_ = nullptr;
    appkit::Button *useAlbumGainButton_ = nullptr;
    appkit::Button *hardLimitButton_ = nullptr;
    appkit::Button *reduceGainButton_ = nullptr;
};

// Linux installs updates through its packages; there is no update framework, so the pane's updater stays
// none and it says how the application is updated.
class LXUpdatesPreferencesViewController : public appkit::ViewController {
public:
    static constexpr const char *updatesText =
        "Lyrafon is updated with your system's packages or by building a newer version.";

    LXUpdatesPreferencesViewController();

    const std::shared_ptr<appkit::Object> &updater() const { return updater_; }
    void setUpdater(std::shared_ptr<appkit::Object> updater) { updater_ = std::move(updater); }

    void loadView() override;

private:
    std::shared_ptr<appkit::Object> updater_;
};

class LXPreferencesTabViewController : public appkit::TabViewController {
public:
    // With the General, ReplayGain and Updates tabs.
    LXPreferencesTabViewController();

    // The updates pane gets the application's updater (none on Linux) before it is inserted.
    void insertTabViewItem(std::shared_ptr<appkit::TabViewItem> item, int index) override;
};

// The preferences window: made the first time it is asked for, shown again afterwards.
class LXPreferencesWindowController : public appkit::WindowController {
public:
    static const std::shared_ptr<LXPreferencesWindowController> &shared();

    LXPreferencesWindowController();
    void loadWindow() override;
    // Centres the window, which is loaded when it is first shown: afterwards it stays where the user puts it.
    void windowDidLoad() override;
    std::shared_ptr<LXPreferencesTabViewController> tabViewController() const { return tabViewController_; }

private:
    std::shared_ptr<LXPreferencesTabViewController> tabViewController_;
};

// The "showPreferencesWindow:" action of the main menu's "Preferences…" item.
void LXShowPreferencesWindow(appkit::Object *sender);
