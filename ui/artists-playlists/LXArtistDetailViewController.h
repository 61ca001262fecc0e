#pragma once

#include "ui/artists-playlists/LXArtistAlbumHeader.h"
#include "ui/artists-playlists/LXArtistDetailData.h"
#include "ui/albums/LXCollectionView.h"

#include "app/LXLibraryBrowsers.h"
#include "app/LXLibraryClient.h"
#include "app/LXPlayableCommands.h"

#include "platform/appkit/CollectionView.h"
#include "platform/appkit/CollectionViewDelegate.h"
#include "platform/appkit/DiffableDataSource.h"
#include "platform/appkit/IndexPath.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewController.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class LXLibrary;
class LXTrackMetadataEditorViewController;

namespace appkit {
class CollectionView;
class MenuItem;
class TextField;
} // namespace appkit

// The artist browser's detail: for the artists of its represented object (an array of artist ids, in their
// order; repeats shown once) the tracks of the window's filtered collection, one section per artist and
// album under an album header, and a summary line above. Sections are built on the library's queue from
// the detail's snapshot queue and applied there; the main thread replays them.
//
// The window library's selection table always holds the view's whole selection in display order: every
// change of the view's selection, by the user or by code (a restore, a now-playing selection, items that a
// rebuild dropped), replaces it. The commands that read the table are queued behind those writes. Main
// thread only, apart from what runs on the queues.
class LXArtistDetailViewController : public appkit::ViewController,
                                     public LXLibraryClient,
                                     public LXArtistDetail,
                                     public LXPlayableCommands,
                                     public LXCollectionViewDelegate,
                                     public appkit::CollectionViewPrefetching {
public:
    struct Section {
        std::int64_t artist = 0;
        std::int64_t album = 0;
        // Rides along for the header; not part of the identity.
        LXArtistAlbumSummary summary;

        bool operator==(const Section &other) const { return artist == other.artist && album == other.album; }
        std::string description() const;
    };
    struct SectionHash {
        std::size_t operator()(const Section &section) const noexcept;
    };
    using DataSource = appkit::DiffableDataSource<Section, std::int64_t>;
    using Snapshot = appkit::Snapshot<Section, std::int64_t>;

    static constexpr const char *interfaceName = "LXArtistDetailView";
    static constexpr const char *suppressRemovalAlertsKey = "Suppress Track Removal Alerts";

    LXArtistDetailViewController();
    ~LXArtistDetailViewController() override;

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

    // LXArtistDetail.
    std::shared_ptr<dispatch::DispatchQueue> queue() const override { return queue_; }
    appkit::CollectionView *collectionView() const override { return collectionView_; }
    void selectTracks(const std::vector<std::int64_t> &tracks, bool animated, bool scroll) override;

    const std::shared_ptr<DataSource> &dataSource() const { return dataSource_; }
    appkit::TextField *textField() const { return textField_; }
    const LXArtistDetailStatements &statements() const { return statements_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;
    void setRepresentedObject(foundation::Value value) override;

    // The shown artists, or none when the represented object is not an array of artist ids.
    std::optional<std::vector<std::int64_t>> representedArtists() const;

    // Rebuilds the summary line and the sections; the completion runs on the main thread once they show.
    void reloadSnapshot(bool animate, std::function<void()> completion = {});
    void refreshTrackItems(const std::vector<std::int64_t> &tracks);
    virtual void libraryDidChange(const foundation::Notification &notification);
    void libraryFilterDidChange();
    void playbackStateDidChange();
    void nowPlayingDidChange(const foundation::Notification &notification);
    // Reads the library's selected tracks and selects the shown ones.
    void restoreLibrarySelection();

    // The track of an index path; the selected tracks in display order; the clicked track.
    std::optional<std::int64_t> trackAt(const appkit::IndexPath &path) const;
    std::vector<std::int64_t> selectedTracks();
    std::optional<appkit::IndexPath> clickedIndexPath() const;
    bool clickedIsSelected();

    // LXPlayableCommands and the other commands with their rules.
    bool canPlayDefault() const override;
    bool canPlaySelection() const override;
    bool canSelectNowPlaying() const override;
    void playDefault(appkit::Object *sender) override;
    void playSelection(appkit::Object *sender) override;
    void selectNowPlaying(appkit::Object *sender) override;
    bool canEditMetadata() const;
    bool canReloadMetadata() const;
    bool canPlayTrack() const;
    bool canAddTrackToPlaylist() const { return clickedIndexPath().has_value(); }
    bool canDeleteTrack() const { return clickedIndexPath().has_value(); }
    std::size_t selectionCount() const;

    void deleteSelectedTracks();
    void editSelectedTracksMetadata();
    void reloadSelectedTracksMetadata();
    void createPlaylistWithSelection(appkit::Object *sender);
    void addSelectionToPlaylist(appkit::Object *sender);
    void analyzeReplayGain(int which);
    void playTrackContextualAction(appkit::Object *sender);
    void addTrackToPlaylistContextualAction(appkit::Object *sender);
    void editTrackMetadataContextualAction(appkit::Object *sender);
    void reloadTrackMetadataContextualAction(appkit::Object *sender);
    void showTrackInFinderContextualAction(appkit::Object *sender);
    void deleteTrackContextualAction(appkit::Object *sender);

    bool validateMenuItem(appkit::MenuItem &item) override;

    // The collection view's delegate duties.
    std::optional<appkit::IndexPath> typeSelect(const std::string &text);
    void doubleClickedItem(const appkit::IndexPath &path);
    std::shared_ptr<appkit::Menu> menuForItem(const std::optional<appkit::IndexPath> &path);
    std::optional<appkit::IndexPath> typeSelect(LXCollectionView &, const std::string &text) override {
        return typeSelect(text);
    }
    void doubleClickedItem(LXCollectionView &, const appkit::IndexPath &path) override { doubleClickedItem(path); }
    std::shared_ptr<appkit::Menu> menuForItem(LXCollectionView &,
                                              const std::optional<appkit::IndexPath> &path) override {
        return menuForItem(path);
    }
    bool canDragItems(appkit::CollectionView &view, const std::set<appkit::IndexPath> &paths,
                      const appkit::Event &event) override;
    std::optional<appkit::PasteboardItem> pasteboardWriterForItem(appkit::CollectionView &view,
                                                                  const appkit::IndexPath &path) override;
    void draggingSessionWillBegin(appkit::CollectionView &view, appkit::DraggingSession &session, QPointF screenPoint,
                                  const std::set<appkit::IndexPath> &paths) override;
    appkit::DragOperation validateDrop(appkit::CollectionView &view, const appkit::DraggingInfo &info,
                                       appkit::IndexPath &proposedPath,
                                       appkit::CollectionViewDropOperation &proposedOperation) override;
    bool acceptDrop(appkit::CollectionView &view, const appkit::DraggingInfo &info, const appkit::IndexPath &path,
                    appkit::CollectionViewDropOperation operation) override;
    void prefetchItems(appkit::CollectionView &view, const std::vector<appkit::IndexPath> &paths) override;

private:
    void registerActions();
    void configureCollectionView();
    void makeDataSource();
    std::shared_ptr<appkit::CollectionViewItem> makeItem(appkit::CollectionView &view, const appkit::IndexPath &path,
                                                         std::int64_t track);
    appkit::CollectionViewElement *makeHeader(appkit::CollectionView &view, const std::string &kind,
                                              const appkit::IndexPath &path);
    void selectionChanged();
    // Headers that a rebuild keeps are not made again: those whose summary changed are configured anew.
    void reconfigureHeaders();
    bool isNowPlaying(std::int64_t track) const;
    // Queues the re-reading of the tracks' summaries, then refreshes their items once the library is idle.
    void rereadSummaries(std::vector<std::int64_t> tracks, bool refresh);
    // Runs `submit` on the collection's side after the selection writes queued before.
    void afterSelectionWrites(std::function<void()> submit);
    void openEditor(std::string trackIDs, std::optional<std::int64_t> startingTrack);

    std::shared_ptr<LXLibrary> library_;
    std::shared_ptr<DataSource> dataSource_;
    LXArtistDetailStatements statements_;
    std::shared_ptr<dispatch::DispatchQueue> queue_;
    std::shared_ptr<dispatch::DispatchGroup> group_ = dispatch::DispatchGroup::create();
    QPointer<LXCollectionView> collectionView_;
    QPointer<appkit::TextField> textField_;
    // What each made header was last configured with, by artist and album.
    std::map<std::pair<std::int64_t, std::int64_t>, LXArtistAlbumSummary> shownSummaries_;
    // Counts the reloads asked for, so that a build's summary line lands only while no later reload (a
    // clear, above all) has been asked for.
    std::uint64_t reloads_ = 0;
    foundation::ObserverToken selectionObservation_;
    std::vector<foundation::ObserverToken> libraryObservations_;
    std::vector<foundation::ObserverToken> playerObservations_;
};

namespace std {
template <>
struct hash<LXArtistDetailViewController::Section> : LXArtistDetailViewController::SectionHash {};
} // namespace std
