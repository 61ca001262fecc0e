#include "app/LXAppDelegate.h"

#include "app/LXLibraryWindowController.h"

#include "platform/appkit/Window.h"

#include "import/LXFolderWatcher.h"
#include "import/LXImporter.h"
#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "playback/LXPlayerController.h"
#include "playback/activity/LXActivityTracker.h"
#include "playback/player/LXPlayer.h"

#include "platform/appkit/Alert.h"
#include "platform/appkit/Button.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchTime.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/log/Logger.h"

namespace {

constexpr appkit::ModalResponse finishResponse = appkit::ModalResponses::alertFirstButton;
constexpr appkit::ModalResponse quitResponse = appkit::ModalResponses::alertSecondButton;

bool isBusy(const LXCollection &collection) {
    if (LXActivityTracker::shared().count() > 0)
        return true;
    // Polled, never waited for: the importer may run for minutes.
    const std::shared_ptr<LXImporter> &importer = collection.importer();
    return importer != nullptr &&
           importer->dispatchGroup()->wait(dispatch::DispatchTime::now()) == dispatch::DispatchTimeoutResult::timedOut;
}

// Each statement on its own: the second runs even when the first failed.
void optimize(vantordb::Database &db) {
    for (const char *sql : {"INSERT INTO track_fts(track_fts) VALUES('optimize');", "PRAGMA optimize;"}) {
        try {
            db.execute(sql);
        } catch (...) {
        }
    }
}

} // namespace

appkit::TerminateReply LXAppDelegate::applicationShouldTerminate() {
    if (terminationAlert_ != nullptr) {
        // A second request to quit (a signal) while the user is asked counts as their "Quit".
        terminationAlert_->buttons().at(1)->performClick(nullptr);
        return appkit::TerminateReply::cancel;
    }
    // After a failed start there is nothing to wait for, nothing to optimise, and no window whose name
    // should replace the stored list.
    if (!collectionOpen_) {
        stopPlayersAndWatching();
        return appkit::TerminateReply::now;
    }

    if (isBusy(*environment_.collection)) {
        auto alert = appkit::Alert::make();
        alert->setAlertStyle(appkit::Alert::Style::warning);
        alert->setMessageText(
            foundation::Bundle::localizedString("There is currently an import or sync operation in progress."));
        alert->setInformativeText(foundation::Bundle::localizedString(
            "If you quit now it will be cancelled and the import or sync will be incomplete."));
        alert->addButtonWithTitle(foundation::Bundle::localizedString("Finish"));
        alert->addButtonWithTitle(foundation::Bundle::localizedString("Quit"));
        terminationAlert_ = alert;
        const appkit::ModalResponse response = alert->runModal();
        terminationAlert_.reset();
        const oslog::Logger &log = oslog::Logger::defaultLog();
        if (response == finishResponse) {
            log.info("Blocking application termination for activity in progress");
            return appkit::TerminateReply::cancel;
        }
        if (response != quitResponse) {
            log.debug("Unknown return from NSAlert.runModal() in applicationShouldTerminate(_:)");
            return appkit::TerminateReply::cancel;
        }
        log.info("User-confirmed termination despite activity in progress");
    }

    if (const auto &queue = environment_.collection->databaseQueue())
        queue->sync([](vantordb::Database &db) { optimize(db); });

    foundation::Array names;
    for (const auto &controller : windowControllers_)
        names.emplace_back(controller->windowFrameAutosaveName());
    foundation::UserDefaults::standardUserDefaults().setObject(foundation::Value(std::move(names)),
                                                               "open-lyrafon-library-windows");
    // No window closes on the way out: each keeps its state as its closing would have.
    for (const auto &controller : windowControllers_)
        archiveWindowState(*controller);

    stopPlayersAndWatching();
    return appkit::TerminateReply::now;
}

void LXAppDelegate::stopPlayersAndWatching() {
    // The process leaves right after this answer: nothing should be heard or written half-way after it.
    for (const auto &controller : windowControllers_)
        controller->library()->playerController()->player()->stop();
    if (const std::shared_ptr<LXFolderWatcher> &watcher = environment_.collection->folderWatcher())
        watcher->stop();
}
