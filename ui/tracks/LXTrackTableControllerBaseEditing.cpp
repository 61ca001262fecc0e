#include "ui/tracks/LXTrackTableControllerBase.h"

#include "library/LXLibrary.h"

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

void LXTrackTableControllerBase::showTrackInFinderContextualAction() {
    (void)logger;
}
