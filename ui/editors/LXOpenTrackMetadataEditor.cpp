/*
 * Opens the track metadata editor in two hops. First, the shared metadata and artwork of the
 * listed tracks are read on the collection's database queue. Then the result is carried to the
 * main queue, where the editor is made, filled and presented. The presenting view is held only
 * through a QPointer and the library only through a weak_ptr, so if either goes away between the
 * hops the opening ends without a word. A closed collection, a failed read and an unregistered
 * editor name are logged to the default log and open nothing.
 */
#include "ui/editors/LXOpenTrackMetadataEditor.h"

#include "ui/editors/LXTrackMetadataEditorViewController.h"

#include "library/LXCollection.h"
#include "library/LXLibrary.h"

#include "database/DatabaseQueue.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/ViewController.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/log/Logger.h"

#include <QPointer>
#include <QWidget>

#include <stdexcept>

namespace {

// Both a closed collection and a failed read reach this one log line, each as an exception_ptr.
void logReadError(std::exception_ptr error) {
    oslog::Logger::defaultLog().error("Error reading metadata and artwork: %{public}@", error);
}

} // namespace

void openTrackMetadataEditor(appkit::ViewController &presenting, const std::shared_ptr<LXLibrary> &library,
                             std::string trackIDs, LXTrackMetadataEditorWillPresent willPresent) {
    // An empty id list or a null library returns before any queue work, with nothing logged.
    if (trackIDs.empty() || !library) {
        return;
    }
    const std::shared_ptr<vantordb::DatabaseQueue> &queue = library->collection()->databaseQueue();
    if (!queue) {
        // A missing queue is reported as a runtime_error, so it logs the same way as a failed
        // read.
        logReadError(std::make_exception_ptr(std::runtime_error("The collection is not open")));
        return;
    }
    // The window may close while the read runs: its view going away cancels the opening, and the queued
    // blocks hold nothing of the library.
    QPointer<QWidget> presentingView = presenting.view();
    std::weak_ptr<LXLibrary> weakLibrary = library;
    // The reader block runs on the database queue with the Database and keeps its own copy of the
    // id list. The completion copies the list too and later moves its copy into the main-queue
    // block.
    queue->async(
        [trackIDs](vantordb::Database &db) { return LXCollection::commonMetadata(trackIDs, db); },
        [presentingView, weakLibrary, trackIDs,
         willPresent = std::move(willPresent)](const foundation::Result<LXCollection::CommonMetadata> &result) mutable {
            // The completion touches no widgets; it logs a failure or hops to the main queue.
            if (result.isFailure()) {
                logReadError(result.error());
                return;
            }
            // All widget work happens in this main-queue block. It holds its own CommonMetadata
            // taken from the result, so the metadata and artwork can be moved into the editor.
            dispatch::DispatchQueue::main()->async([presentingView, weakLibrary, trackIDs = std::move(trackIDs),
                                                    willPresent = std::move(willPresent),
                                                    common = result.get()]() mutable {
                // A null QPointer means the presenting view is gone. Otherwise the view's
                // controller is looked up again, because the reference passed in may no longer be
                // live.
                appkit::ViewController *controller =
                    presentingView ? appkit::ViewController::controllerOfView(presentingView) : nullptr;
                std::shared_ptr<LXLibrary> library = weakLibrary.lock();
                if (!controller || !library) {
                    return;
                }
                // The editor is made by its registered name, and a null result means that name is
                // not registered.
                auto editor = appkit::InterfaceRegistry::shared().instantiate<LXTrackMetadataEditorViewController>(
                    LXTrackMetadataEditorViewController::interfaceName);
                if (!editor) {
                    oslog::Logger::defaultLog().error("Error opening the track metadata editor: \"%{public}@\" is "
                                                      "not registered",
                                                      std::string(LXTrackMetadataEditorViewController::interfaceName));
                    return;
                }
                // All four setters run before willPresent, so the callback sees a fully filled
                // editor.
                editor->setLibrary(std::move(library));
                editor->setMetadata(std::move(common.metadata));
                editor->setArtwork(std::move(common.artwork));
                editor->setTrackIDsSQLFragment(std::move(trackIDs));
                // An empty willPresent is skipped. A false answer drops the filled editor without
                // presenting it.
                if (willPresent && !willPresent(*editor)) {
                    return;
                }
                controller->presentViewControllerAsSheet(editor);
            });
        });
}
