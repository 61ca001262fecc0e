#include "ui/tracks/LXTrackTableControllerBase.h"

#include "library/LXLibrary.h"

#include "platform/appkit/Workspace.h"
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
    collection->databaseQueue()->async(
        nullptr, dispatch::DispatchQoS::default_,
        [trackIDs = std::to_string(*track)](Database &db) { return LXCollection::trackURLs(trackIDs, db); },
        [collection, presenter = errorPresenter()](const foundation::Result<LXCollection::TrackURLs> &result) {
            LXCollection::reloadMetadataCompleted(result, collection, presenter);
        });
}

void LXTrackTableControllerBase::editSelectedTrackMetadata() {}

void LXTrackTableControllerBase::editTrackMetadataContextualAction() {}

// The URL is read on the library's queue, in its group; the file manager is asked on the main queue, which
// owns the desktop's bus connection.
void LXTrackTableControllerBase::showTrackInFinderContextualAction() {
    if (!canShowTrackInFinder()) {
        return;
    }
    const std::optional<std::int64_t> track = trackOfRow(clickedRow());
    if (!track) {
        return;
    }
    library_->databaseQueue()->async(
        library_->dispatchGroup(), dispatch::DispatchQoS::default_,
        [track = *track](Database &db) -> std::optional<std::string> {
            const std::shared_ptr<vantordb::Statement> statement =
                db.prepare("SELECT url FROM track WHERE rowid = ?1;");
            statement->bind(track, 1);
            const std::optional<vantordb::Row> row = statement->nextRow();
            if (!row) {
                return std::nullopt;
            }
            const vantordb::DatabaseValue url = (*row)[0];
            return url.text() != nullptr ? std::optional<std::string>(*url.text()) : std::nullopt;
        },
        [track = *track](const foundation::Result<std::optional<std::string>> &result) {
            if (result.isFailure()) {
                logger().error("Error retrieving track %d URL: %{public}@", track, result.error());
                return;
            }
            const std::optional<foundation::URL> url =
                result.get() ? foundation::URL::fromString(*result.get()) : std::nullopt;
            if (url) {
                dispatch::DispatchQueue::main()->async([url = *url] { appkit::Workspace::shared().selectFile(url); });
            }
        });
}
