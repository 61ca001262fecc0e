#pragma once

#include "ui/albums/LXAlbumDetailViewControllerSections.h"
#include "ui/albums/LXCollectionView.h"

#include "app/LXLibraryBrowsers.h"
#include "app/LXLibraryClient.h"
#include "app/LXPlayableCommands.h"
#include "library/LXTrackSummary.h"

#include "engine/player/KMRPlaybackValues.h"

#include "platform/appkit/DiffableDataSource.h"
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
#include <vector>

namespace appkit {
class CollectionView;
class InterfaceRegistry;
class Menu;
class MenuItem;
} // namespace appkit

class LXAlbumAlbumHeader;
class LXAlbumTrackItem;
class LXReplayGainAnalyzer;

// The right-hand pane of the album browser: the tracks of the albums selected in the grid (its
// representedObject, an array of album ids), one section per album under the album's header, each track an
// LXAlbumTrackItem, with one summary line above for all of them. The window library's selection table
// follows the rows selected here, and the selection commands act on it.
//
// Threads: snapshots are built on the library's queue (in its group) and applied on the controller's serial
// snapshot queue; completions that select rows run on the main queue. Everything else runs on the main
// thread, the player's notifications included (they arrive on its event thread and are handed on). Blocks
// queued elsewhere hold the controller weakly. Registered as "LXAlbumDetailView".
class LXAlbumDetailViewController : public appkit::ViewController,
                                    public LXLibraryClient,
                                    public LXAlbumDetail,
                                    public LXPlayableCommands,
                                    public LXCollectionViewDelegate,
                                    public appkit::CollectionViewPrefetching {
public:
    using Section = LXAlbumDetailSection;
    using DataSource = appkit::DiffableDataSource<Section, std::int64_t>;

    LXAlbumDetailViewController();
    ~LXAlbumDetailViewController() override;

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    // Set before the view loads and before the represented object is first set.
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;
    // A different array of album ids rebuilds the list and then restores the library's selection in it.
    // Before the view has loaded the value is only stored; viewDidLoad builds from it.
    void setRepresentedObject(foundation::Value value) override;

    const std::shared_ptr<DataSource> &dataSource() const { return dataSource_; }
    appkit::CollectionView *collectionView() const override { return collectionView_; }
    appkit::TextField *textField() const { return textField_; }
    const LXAlbumDetailStatementKeys &statementKeys() const { return keys_; }
    // The snapshot queue: every apply runs on it.
    std::shared_ptr<dispatch::DispatchQueue> queue() const override { return queue_; }

    // Selects the rows of the shown tracks among the ids (main thread); the same selection does nothing.
    void selectTracks(const std::vector<std::int64_t> &tracks, bool animate, bool scroll) override;

    // Play the shown albums (from the one selected track), play from the selected track, select the track
    // now playing.
    bool canPlayDefault() const override;
    bool canPlaySelection() const override;
    bool canSelectNowPlaying() const override;
    void playDefault(appkit::Object *sender) override;
    void playSelection(appkit::Object *sender) override;
    void selectNowPlaying(appkit::Object *sender) override;

    // Rebuilds the list from the represented object; the completion runs on the main queue after the apply,
    // or after a build that failed (it is logged).
    virtual void reloadSnapshot(bool animate, std::function<void()> completion = {});

    // Redraws the made rows of the tracks from the summary cache (reading a missing summary) and the player.
    virtual void reconfigureTrackItems(const std::vector<std::int64_t> &tracks);

    // Library and player changes (the observers call these).
    virtual void libraryDidChange(const foundation::Notification &notification);
    virtual void libraryFilterDidChange(const foundation::Notification &notification);
    virtual void nowPlayingDidChange(const foundation::Notification &notification);
    virtual void playbackStateDidChange(const foundation::Notification &notification);

    // Selection commands (the main menu's actions call these).
    virtual void deleteSelectedTracks();
    virtual void editMetadata();
    virtual void reloadMetadata();
    bool canEditMetadata();
    bool canReloadMetadata();

    // Menu validation by action, in a fixed order (some items are retitled).
    bool validateMenuItem(appkit::MenuItem &item) override;

    // CollectionViewDelegate.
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

    // CollectionViewPrefetching: reads the summaries the cache lacks, in one statement.
    void prefetchItems(appkit::CollectionView &view, const std::vector<appkit::IndexPath> &paths) override;

    // LXCollectionViewDelegate: type-select finds the first shown track whose title begins with the text, a
    // double-click plays the shown albums from the row, the contextual menu is the view's for a row.
    std::optional<appkit::IndexPath> typeSelect(LXCollectionView &view, const std::string &typedText) override;
    void doubleClickedItem(LXCollectionView &view, const appkit::IndexPath &path) override;
    std::shared_ptr<appkit::Menu> menuForItem(LXCollectionView &view,
                                              const std::optional<appkit::IndexPath> &path) override;

    // The represented object as album ids; nothing when it is not an array of integers.
    std::optional<std::vector<std::int64_t>> shownAlbums() const;
    // The selected rows' tracks, in display order.
    std::vector<std::int64_t> selectedTrackIDs();

protected:
    // The track of the row under the last press, while there is one.
    std::optional<std::int64_t> clickedTrack();
    bool isClickedTrackSelected();
    // A contextual command: on the selection when the clicked track is one of the selected, else on the
    // clicked track alone; nothing without a clicked track.
    void actOnClickedTrack(const std::function<void()> &onSelection,
                           const std::function<void(std::int64_t track)> &onTrack);

private:
    void configureCollectionView();
    void makeDataSource();
    void prepareStatements();
    // reloadSnapshot, then the redraw of the rows of updated tracks that the rebuild keeps.
    void rebuild(bool animate, std::function<void()> completion, std::vector<std::int64_t> updatedTracks);
    void buildSnapshot(std::vector<std::int64_t> albums, bool animate, std::function<void()> completion,
                       std::vector<std::int64_t> updatedTracks);
    void updateSummaryText(std::vector<std::int64_t> albums);
    void loadTrackSummary(std::int64_t track, const std::shared_ptr<LXAlbumTrackItem> &item);
    void selectLibrarySelection();
    void configureItem(LXAlbumTrackItem &item, const std::optional<LXTrackSummary> &summary, std::int64_t track);
    // Redraws the made headers whose section's summary differs from the one they show.
    void reconfigureHeaders();
    void configureHeader(LXAlbumAlbumHeader &header, const Section &section);
    // Replaces the library's selection with the view's, in display order.
    void selectionDidChange();
    void refreshTrackSummaries(std::vector<std::int64_t> tracks);
    // Refreshes the tracks' summaries and redraws their rows once the library's queue is idle.
    void refreshAndReconfigure(std::vector<std::int64_t> tracks);
    void registerActions();
    void registerCommandActions();
    // Each analysis gets an analyzer of its own whose errors reach the window.
    std::shared_ptr<LXReplayGainAnalyzer> makeAnalyzer();
    void createPlaylistWithSelection();
    void addSelectionToPlaylist(appkit::Object *sender);
    void addTrackToPlaylist(appkit::Object *sender);
    // Opens the editor on the listed tracks; with a starting track it steps through the shown albums' tracks.
    // A track source that cannot be loaded opens nothing after logging it, or, unlogged, opens without one.
    void openEditor(std::string trackIDs, std::optional<std::int64_t> startingTrack, bool logSourceErrors);
    void showTrackInFinder();

    std::weak_ptr<LXAlbumDetailViewController> weakSelf();

    std::shared_ptr<LXLibrary> library_;
    std::shared_ptr<DataSource> dataSource_;
    const LXAlbumDetailStatementKeys keys_;
    const std::shared_ptr<dispatch::DispatchQueue> queue_;
    const std::shared_ptr<dispatch::DispatchGroup> group_;
    QPointer<appkit::TextField> textField_;
    QPointer<LXCollectionView> collectionView_;

    // The library's selection follows the view's only while the view is shown: a rebuild that drops rows
    // while another view mode is shown must not replace that view's selection.
    bool shown_ = false;
    // The summary each album's header was last configured with.
    std::map<std::int64_t, LXArtistAlbumSummary> shownSummaries_;
    foundation::ObserverToken selectionObservation_;
    foundation::ObserverToken libraryObservation_;
    foundation::ObserverToken filterObservation_;
    foundation::ObserverToken nowPlayingObservation_;
    foundation::ObserverToken playbackStateObservation_;
};

// Registers the controller under "LXAlbumDetailView".
void registerAlbumDetailViewController(appkit::InterfaceRegistry &registry);
