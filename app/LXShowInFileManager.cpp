/*
 * Reads the track's url column on the library's database queue and turns it into a URL. It then
 * asks the workspace, on the main queue, to select the file, handing it a callback that shows the
 * folder-not-shown alert. The presenter is held weakly the whole way, so a controller that has
 * gone away only leaves the alert without a window.
 */
#include "app/LXShowInFileManager.h"

#include "library/LXLibrary.h"

#include "platform/appkit/Alert.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/Workspace.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/URL.h"
#include "platform/log/Logger.h"

#include <QWidget>

#include <optional>
#include <string>

using vantordb::Database;

namespace {

void presentFolderNotShown(const foundation::URL &file, const std::weak_ptr<appkit::ViewController> &presenter) {
    const std::shared_ptr<appkit::Alert> alert = appkit::Alert::make();
    alert->setMessageText(foundation::Bundle::localizedString("The folder could not be shown."));
    // The folder named is the file's URL with its last path component removed.
    alert->setInformativeText(foundation::Bundle::localizedString("No file manager could be started to show “") +
                              file.deletingLastPathComponent().path() + "”.");
    alert->addButtonWithTitle(foundation::Bundle::localizedString("OK"));
    // The presenter may be gone by now, and a controller whose view is not loaded gives no window
    // either; in both cases nullptr is passed as the window.
    const std::shared_ptr<appkit::ViewController> controller = presenter.lock();
    appkit::Window *window = controller && controller->isViewLoaded() ? controller->window() : nullptr;
    // The alert keeps itself until it is answered.
    alert->beginSheetModalForWindow(window, {});
}

} // namespace

void LXShowTrackInFileManager(const std::shared_ptr<LXLibrary> &library, std::int64_t track,
                              std::weak_ptr<appkit::ViewController> presenter) {
    // The query runs on the database queue inside the library's dispatch group. The second closure
    // gets the first one's answer wrapped in a Result, or the failure it ended with.
    library->databaseQueue()->async(
        library->dispatchGroup(), dispatch::DispatchQoS::default_,
        [track](Database &db) -> std::optional<std::string> {
            const std::shared_ptr<vantordb::Statement> statement =
                db.prepare("SELECT url FROM track WHERE rowid = ?1;");
            statement->bind(track, 1);
            const std::optional<vantordb::Row> row = statement->nextRow();
            return row ? row->optionalValue<std::string>(0) : std::nullopt;
        },
        [track, presenter = std::move(presenter)](const foundation::Result<std::optional<std::string>> &result) {
            if (result.isFailure()) {
                oslog::Logger::defaultLog().error("Error retrieving track %d URL: %{public}@", track, result.error());
                return;
            }
            // A missing row, a NULL url and a string that does not parse all end here quietly,
            // without an alert.
            const std::optional<foundation::URL> url =
                result.get() ? foundation::URL::fromString(*result.get()) : std::nullopt;
            if (!url)
                return;
            // The workspace and the alert live on the main thread.
            dispatch::DispatchQueue::main()->async([url = *url, presenter] {
                // presentFolderNotShown is handed to selectFile as its callback and keeps its own
                // copies of url and presenter.
                appkit::Workspace::shared().selectFile(url,
                                                       [url, presenter] { presentFolderNotShown(url, presenter); });
            });
        });
}
