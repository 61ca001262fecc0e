/*
 * Editing actions of the playlist sidebar: removing the targeted playlists after an optional
 * confirmation sheet, creating a playlist, and creating or editing a smart playlist through the
 * editor sheet. Every database write runs as an asynchronous transaction on the library's
 * collection. A create queues the selection of its new row on the main queue from inside its
 * transaction, and the creates' failure handler clears that pending selection and presents the
 * error. The editor's completion handler packs its five values into a SmartPlaylistDefinition,
 * which binds them as parameters 1 to 5 of an insert or an update. Deferred blocks hold the
 * controller and editor weakly, so a closed sidebar drops their work.
 */
#include "ui/artists-playlists/LXPlaylistContainerOperations.h"
#include "ui/artists-playlists/LXPlaylistViewController.h"

#include "ui/editors/LXSmartPlaylistEditorViewController.h"

#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryCaching.h"
#include "library/LXLibraryUtilities.h"
#include "library/LXSmartPlaylist.h"

#include "platform/appkit/Alert.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ErrorFromException.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSPredicate.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/log/Logger.h"

#include <stdexcept>

using vantordb::Database;

namespace {

const oslog::Logger &log() {
    return oslog::Logger::defaultLog();
}

// Key in the standard user defaults: when true, deleteSelection removes at once without a sheet;
// it is set only when the suppression box is checked and the removal is confirmed.
constexpr const char *suppressPlaylistRemovalAlertsKey = "Suppress Playlist Removal Alerts";

// The editor's five values as the smart_playlist columns take them; the predicate as its keyed archive. Without
// a predicate, the stored archive that the editor could not show is written back as it was.
struct SmartPlaylistDefinition {
    std::string title;
    std::shared_ptr<const foundation::NSPredicate> predicate;
    std::optional<std::int64_t> maximumResults;
    std::optional<std::int64_t> selectionCriterion;
    std::optional<bool> automaticallyUpdates;
    // Read only when predicate is null; with a predicate, a fresh archive replaces it.
    std::optional<foundation::Data> keptArchive;

    // Archives the predicate before binding anything, so a failed archive throws runtime_error and
    // the statement is left unbound and unexecuted.
    void bind(vantordb::Statement &statement) const {
        std::optional<foundation::Data> archive = predicate ? std::nullopt : keptArchive;
        if (predicate) {
            foundation::NSErrorPtr error;
            archive = foundation::NSKeyedArchiver::archivedDataWithRootObject(*predicate, &error);
            if (!archive)
                throw std::runtime_error("Error archiving the smart playlist's predicate" +
                                         (error ? ": " + error->localizedDescription() : std::string()));
        }
        statement.bind(title, 1);
        statement.bind(archive, 2);
        statement.bind(maximumResults, 3);
        statement.bind(selectionCriterion, 4);
        // The flag goes in as an integer: true binds 1, false binds 0, and none binds null.
        statement.bind(automaticallyUpdates ? std::optional<std::int64_t>(*automaticallyUpdates ? 1 : 0) : std::nullopt,
                       5);
    }
};

using DefinitionWrite = std::function<void(LXPlaylistViewController &sidebar, SmartPlaylistDefinition definition)>;

// The editor as a sheet of the sidebar, for the record or a new smart playlist; OK hands its values to the
// write as one definition.
void presentEditor(LXPlaylistViewController &sidebar, std::optional<LXSmartPlaylist> record, DefinitionWrite write) {
    // The editor comes from the interface registry by name; when none comes back the error is
    // logged and nothing is presented, so the write never runs.
    const std::shared_ptr<LXSmartPlaylistEditorViewController> editor =
        appkit::InterfaceRegistry::shared().instantiate<LXSmartPlaylistEditorViewController>("LXSmartPlaylistEditor");
    if (!editor) {
        log().error("Missing %{public}@", std::string("LXSmartPlaylistEditor"));
        return;
    }
    editor->setLibrary(sidebar.library());
    const bool editing = record.has_value();
    editor->setSmartPlaylist(std::move(record));
    // When the view is already loaded, the record set just above is loaded into it at once; a new
    // smart playlist has no record to load.
    if (editing && editor->isViewLoaded())
        editor->loadSmartPlaylist(true);
    // shared_from_this requires the sidebar to be owned by a shared_ptr; the cast gives the
    // sidebar's own type for the weak pointer.
    std::weak_ptr<LXPlaylistViewController> weak =
        std::static_pointer_cast<LXPlaylistViewController>(sidebar.shared_from_this());
    std::weak_ptr<LXSmartPlaylistEditorViewController> weakEditor = editor;
    editor->setCompletionHandler([weak, weakEditor, write = std::move(write)](
                                     const std::string &title, std::shared_ptr<const foundation::NSPredicate> predicate,
                                     std::optional<std::int64_t> maximumResults,
                                     std::optional<std::int64_t> selectionCriterion,
                                     std::optional<bool> automaticallyUpdates) {
        const auto editor = weakEditor.lock();
        // The kept archive is read when OK is pressed; an editor that is already gone gives none.
        std::optional<foundation::Data> kept = editor ? editor->keptPredicateArchive() : std::nullopt;
        // A sidebar that has closed meanwhile skips the write.
        if (const auto self = weak.lock())
            write(*self, {title, std::move(predicate), maximumResults, selectionCriterion, automaticallyUpdates,
                          std::move(kept)});
    });
    sidebar.presentViewControllerAsSheet(editor);
}

// From a create transaction, before its commit: the rebuild that the commit's change brings selects the
// new row.
void selectAfterRebuild(const std::weak_ptr<LXPlaylistViewController> &weak, LXPlaylistContainer container) {
    // Queued on the main queue, this block runs only after the transaction body has returned; the
    // id goes to setInsertedPlaylist or setInsertedSmartPlaylist by the container's kind.
    dispatch::DispatchQueue::main()->async([weak, container] {
        const auto self = weak.lock();
        if (!self)
            return;
        if (container.kind == LXPlaylistContainer::Kind::playlist)
            self->setInsertedPlaylist(container.id);
        else
            self->setInsertedSmartPlaylist(container.id);
    });
}

} // namespace

// Builds the completion handler for the creates: success does nothing, while a failure clears both
// pending ids, not only the one this create set, and presents the error.
LXCollection::TransactionCompletionHandler
LXPlaylistViewController::presentingFailure(std::weak_ptr<LXPlaylistViewController> weak) {
    return [weak = std::move(weak)](const LXCollection::TransactionResult &result) {
        if (!result.isFailure())
            return;
        // The new row's id waits for a rebuild that shows it: a create that failed to commit leaves none, and
        // a later row given the same id must not be selected in its place.
        dispatch::DispatchQueue::main()->async([weak] {
            if (const auto self = weak.lock()) {
                self->insertedPlaylist_.reset();
                self->insertedSmartPlaylist_.reset();
            }
        });
        // presentTransactionError moves to the main queue itself, so this call may run on whatever
        // thread completes the transaction.
        if (const auto self = weak.lock())
            self->presentTransactionError(result.error());
    };
}

// Removes the targeted containers, asking first in a sheet unless the suppression default is set.
void LXPlaylistViewController::deleteSelection() {
    // The containers are taken now: while the alert is up the list may be rebuilt, and its index paths come
    // to name other rows.
    std::vector<LXPlaylistContainer> containers = targetContainers();
    if (containers.empty())
        return;
    // A playlist right-clicked outside the selection goes alone and leaves the selection as it is.
    const bool keepSelection = clickedOutsideSelection().has_value();
    if (foundation::UserDefaults::standardUserDefaults().boolForKey(suppressPlaylistRemovalAlertsKey)) {
        remove(containers, keepSelection);
        return;
    }
    appkit::Window *window = this->window();
    // Without a window no sheet can be shown, and nothing is removed.
    if (window == nullptr)
        return;
    std::shared_ptr<appkit::Alert> alert = appkit::Alert::make();
    alert->setMessageText(foundation::Bundle::localizedString(
        containers.size() == 1 ? "Do you want to remove the selected playlist from the library?"
                               : "Do you want to remove the selected playlists from the library?",
        ""));
    alert->setInformativeText(foundation::Bundle::localizedString("Any files on disk will not be affected.", ""));
    alert->addButtonWithTitle(foundation::Bundle::localizedString("Remove from Library", ""));
    alert->addButtonWithTitle("Cancel");
    alert->setShowsSuppressionButton(true);
    std::weak_ptr<LXPlaylistViewController> weak = weakSelf();
    // The alert is held weakly in its own handler, so reading the suppression box does not keep
    // the alert alive.
    std::weak_ptr<appkit::Alert> weakAlert = alert;
    alert->beginSheetModalForWindow(
        window, [weak, weakAlert, containers = std::move(containers), keepSelection](appkit::ModalResponse response) {
            const auto self = weak.lock();
            // Only the first button, Remove from Library, removes; Cancel, or a sidebar that has
            // since closed, does nothing.
            if (!self || response != appkit::ModalResponses::alertFirstButton)
                return;
            self->remove(containers, keepSelection);
            // The suppression box is saved only together with a confirmed removal; a box checked
            // and then cancelled is not stored.
            if (const auto alert = weakAlert.lock();
                alert && alert->suppressionButton()->state() == appkit::ControlStateValue::on)
                foundation::UserDefaults::standardUserDefaults().setBool(true, suppressPlaylistRemovalAlertsKey);
        });
}

// Removes the containers from the library's collection, then clears the grid's selection unless
// keepSelection is set.
void LXPlaylistViewController::remove(const std::vector<LXPlaylistContainer> &containers, bool keepSelection) {
    removePlaylistContainers(*library_->collection(), containers);
    if (collectionView_ && !keepSelection)
        collectionView_->setSelectionIndexPaths({});
}

// Presents the error on the main queue, as a sheet of the window when the view is loaded and has
// one, and otherwise without a window.
void LXPlaylistViewController::presentTransactionError(std::exception_ptr error) {
    std::weak_ptr<LXPlaylistViewController> weak = weakSelf();
    dispatch::DispatchQueue::main()->async([weak, error] {
        const auto self = weak.lock();
        if (!self)
            return;
        if (appkit::Window *window = self->isViewLoaded() ? self->window() : nullptr)
            self->appkit::Responder::presentError(foundation::errorFromException(error), window);
        else
            self->appkit::Responder::presentError(foundation::errorFromException(error));
    });
}

// Creates a playlist with makeNewPlaylist inside the transaction; with no new rowid it logs and
// rolls back, and otherwise it queues the new row's selection and commits.
void LXPlaylistViewController::newPlaylist(appkit::Object *) {
    std::weak_ptr<LXPlaylistViewController> weak = weakSelf();
    library_->collection()->performAsynchronousTransaction(
        nullptr,
        [weak](Database &db) {
            const std::optional<std::int64_t> playlist = makeNewPlaylist(db);
            if (!playlist) {
                log().error("Missing playlist rowid in newPlaylist");
                return Database::TransactionCompletion::rollback;
            }
            selectAfterRebuild(weak, LXPlaylistContainer::playlist(*playlist));
            return Database::TransactionCompletion::commit;
        },
        presentingFailure(weak));
}

void LXPlaylistViewController::newSmartPlaylist(appkit::Object *) {
    // Opens the editor with no record; OK inserts a smart_playlist row from the definition.
    presentEditor(*this, std::nullopt, [](LXPlaylistViewController &self, SmartPlaylistDefinition definition) {
        std::weak_ptr<LXPlaylistViewController> weak = self.weakSelf();
        self.library_->collection()->performAsynchronousTransaction(
            nullptr,
            [weak, definition = std::move(definition)](Database &db) {
                const std::shared_ptr<vantordb::Statement> insert =
                    db.prepare("INSERT INTO smart_playlist (title, predicate, maximum_results, selection_criterion, "
                               "automatically_updates) VALUES(?1,?2,?3,?4,?5);");
                definition.bind(*insert);
                insert->execute();
                const std::optional<std::int64_t> smartPlaylist = db.lastInsertRowid();
                // Without a rowid the insert still commits, but no entries are computed and no row
                // is selected.
                if (!smartPlaylist)
                    return Database::TransactionCompletion::commit;
                // The new smart playlist's entries are computed on the same database inside the
                // transaction, so they commit with its row.
                LXSmartPlaylist::updateEntries(*smartPlaylist, false, db);
                selectAfterRebuild(weak, LXPlaylistContainer::smartPlaylist(*smartPlaylist));
                return Database::TransactionCompletion::commit;
            },
            presentingFailure(weak));
    });
}

// Judges only the first target container, so a mixed selection that starts with a smart playlist
// counts.
bool LXPlaylistViewController::isSmartPlaylistSelected() const {
    const std::optional<LXPlaylistContainer> first = firstTargetContainer();
    return first && first->kind == LXPlaylistContainer::Kind::smartPlaylist;
}

void LXPlaylistViewController::editSmartPlaylist() {
    const std::optional<LXPlaylistContainer> first = firstTargetContainer();
    if (!first || first->kind != LXPlaylistContainer::Kind::smartPlaylist)
        return;
    // The record is read synchronously by the container's id; a row that no longer exists opens no
    // editor.
    const std::optional<LXSmartPlaylist> record = library_->databaseQueue()->sync([&](Database &db) {
        return smartPlaylistWithID(db, library_->selectSmartPlaylistForSmartPlaylistIDSQLKey, first->id);
    });
    if (!record)
        return;
    // The id is captured now, so a change of selection while the sheet is up still updates this
    // row.
    presentEditor(*this, record, [id = first->id](LXPlaylistViewController &self, SmartPlaylistDefinition definition) {
        std::weak_ptr<LXPlaylistViewController> weak = self.weakSelf();
        self.library_->collection()->performAsynchronousTransaction(
            nullptr,
            [id, definition = std::move(definition)](Database &db) {
                const std::shared_ptr<vantordb::Statement> update =
                    db.prepare("UPDATE smart_playlist SET title = ?1, predicate = ?2, maximum_results = ?3, "
                               "selection_criterion = ?4, automatically_updates = ?5 WHERE id = ?6;");
                definition.bind(*update);
                // The id follows the definition's five parameters as the sixth, the WHERE clause.
                update->bind(id, 6);
                update->execute();
                // Entries are recomputed in the same transaction, so they match the definition
                // just written.
                LXSmartPlaylist::updateEntries(id, false, db);
                return Database::TransactionCompletion::commit;
            },
            [weak](const LXCollection::TransactionResult &result) {
                if (result.isSuccess())
                    return;
                log().error("Error updating smart playlist: %{public}@", result.error());
                if (const auto self = weak.lock())
                    self->presentTransactionError(result.error());
            });
    });
}
