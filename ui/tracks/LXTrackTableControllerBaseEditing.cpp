/*
 * Track-table actions that reload metadata, open the metadata editor, and show a track in the file
 * manager. A contextual action covers the whole selection when the clicked row is part of it.
 * Otherwise it covers only the clicked row's track. Reads run as a query and completion on the
 * library's database queue. The editor is opened on the main queue, through a weak reference, so a
 * controller that is gone opens nothing.
 */
#include "ui/tracks/LXTrackTableControllerBase.h"

#include "ui/editors/LXOpenTrackMetadataEditor.h"
#include "ui/editors/LXTrackMetadataEditorViewController.h"

#include "app/LXShowInFileManager.h"
#include "library/LXLibrary.h"
#include "library/LXTrackLibrary.h"
#include "library/sources/LXSingleTrackTrackSource.h"
#include "library/sources/LXTrackLibraryTrackSource.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/URL.h"

#include <string>

namespace {

using Database = vantordb::Database;

const oslog::Logger &logger() {
    return oslog::Logger::defaultLog();
}

} // namespace

void LXTrackTableControllerBase::reloadSelectedTrackMetadata() {
    if (!hasSelection()) {
        return;
    }
    // The query turns the selected ids into track URLs. The completion captures the collection and
    // the error presenter by value and never touches the controller.
    library_->reloadMetadataForSelectedTracks<LXCollection::TrackURLs>(
        [](const std::string &trackIDs, Database &db) { return LXCollection::trackURLs(trackIDs, db); },
        [collection = library_->collection(),
         presenter = errorPresenter()](const foundation::Result<LXCollection::TrackURLs> &result) {
            LXCollection::reloadMetadataCompleted(result, collection, presenter);
        });
}

void LXTrackTableControllerBase::reloadTrackMetadataContextualAction() {
    if (!canReloadTrackMetadata()) {
        return;
    }
    if (selectionContainsClickedRow()) {
        reloadSelectedTrackMetadata();
        return;
    }
    const std::optional<std::int64_t> track = trackOfRow(clickedRow());
    if (!track) {
        return;
    }
    const std::shared_ptr<LXCollection> &collection = library_->collection();
    // Same query and completion as the selection path, but for one id string, e.g. track 42 gives
    // "42". It runs on the collection's database queue at default QoS.
    collection->databaseQueue()->async(
        nullptr, dispatch::DispatchQoS::default_,
        [trackIDs = std::to_string(*track)](Database &db) { return LXCollection::trackURLs(trackIDs, db); },
        [collection, presenter = errorPresenter()](const foundation::Result<LXCollection::TrackURLs> &result) {
            LXCollection::reloadMetadataCompleted(result, collection, presenter);
        });
}

// The editor is bound to the ids that the read found selected: the selection may change before it opens,
// and its edits must not go to the tracks selected by then.
void LXTrackTableControllerBase::editSelectedTrackMetadata() {
    if (!hasSelection()) {
        return;
    }
    library_->metadataForSelectedTracks<std::string>(
        [](const std::string &trackIDs, Database &) { return trackIDs; },
        [weak = weak_from_this()](const foundation::Result<std::string> &result) {
            if (result.isFailure()) {
                logger().error("Error reading metadata and artwork: %{public}@", result.error());
                return;
            }
            dispatch::DispatchQueue::main()->async([weak, trackIDs = result.get()] {
                if (const std::shared_ptr<appkit::ViewController> strong = weak.lock()) {
                    // The static_cast relies on the weak pointer referring to this controller.
                    static_cast<LXTrackTableControllerBase &>(*strong).openMetadataEditor(trackIDs, std::nullopt);
                }
            });
        });
}

void LXTrackTableControllerBase::editTrackMetadataContextualAction() {
    if (!canEditTrackMetadata()) {
        return;
    }
    if (selectionContainsClickedRow()) {
        editSelectedTrackMetadata();
        return;
    }
    if (const std::optional<std::int64_t> track = trackOfRow(clickedRow())) {
        // The clicked track is passed both as its id string and as clickedTrack, so the editor
        // gets a single-track source.
        openMetadataEditor(std::to_string(*track), *track);
    }
}

std::shared_ptr<LXTrackSource> LXTrackTableControllerBase::trackSourceStartingAt(std::int64_t track) {
    // The editor can step from this track through the track library's order.
    return std::make_shared<LXTrackLibraryTrackSource>(library_->trackLibrary(), track);
}

// One selected track steps through the table's order; a clicked track outside the selection is edited alone.
void LXTrackTableControllerBase::openMetadataEditor(std::string trackIDs, std::optional<std::int64_t> clickedTrack) {
    std::shared_ptr<LXTrackSource> source;
    if (clickedTrack) {
        // The clicked track gets a source holding just that track, with no container.
        source =
            std::make_shared<LXSingleTrackTrackSource>(LXPlayableItem{*clickedTrack, LXTrackContainerType::none()});
    } else if (!trackIDs.empty() && trackIDs.find(',') == std::string::npos) {
        source = trackSourceStartingAt(std::stoll(trackIDs));
    }
    openTrackMetadataEditor(*this, library_, std::move(trackIDs),
                            [source](LXTrackMetadataEditorViewController &editor) {
                                // With a null source, the editor keeps its own track source.
                                if (source) {
                                    editor.setTrackSource(source);
                                }
                                return true;
                            });
}

void LXTrackTableControllerBase::showTrackInFinderContextualAction() {
    if (!canShowTrackInFinder()) {
        return;
    }
    if (const std::optional<std::int64_t> track = trackOfRow(clickedRow())) {
        showTrackInFinder(*track);
    }
}

void LXTrackTableControllerBase::showSelectedTrackInFinder() {
    if (!canShowSelectedTrackInFinder()) {
        return;
    }
    // Only the first row in the selection's order is shown.
    if (const std::optional<std::int64_t> track = trackOfRow(*selectedRows().begin())) {
        showTrackInFinder(*track);
    }
}

// The URL is read on the library's queue, in its group; the file manager is asked on the main queue, which
// owns the desktop's bus connection.
void LXTrackTableControllerBase::showTrackInFinder(std::int64_t track) {
    // The helper gets a weak reference to the controller, not an owning one.
    LXShowTrackInFileManager(library_, track, weak_from_this());
}
