/*
 * Builds the library window's content: a stacked page area above a bottom bar holding the status
 * bar and the activity spinner, plus one child per display mode made from the interface registry
 * in the order of browserClassNames, so a mode is also the index of its child.
 * setWindowDisplayMode picks the child, updates the toolbar's segmented control and hands off to
 * displayLibraryContentViewController, which swaps pages and moves the focus. Selection requests
 * go through afterQueuedWork, which hops through a pane's own serial queue and then the main
 * queue, so a selection lands after any reload queued earlier.
 * showPlaySequenceOriginAndSelectNowPlaying maps the player's play sequence origin to a mode and
 * to the select call that runs once the switch completes.
 */
#include "app/LXLibraryViewController.h"

#include "app/LXLibraryBrowsers.h"
#include "app/LXValueSender.h"

#include "library/LXLibrary.h"
#include "library/LXSinglePlaylistLibrary.h"
#include "library/LXTrack.h"
#include "playback/LXPlayerController.h"
#include "playback/activity/LXActivityTracker.h"
#include "playback/player/LXPlayer.h"

#include "platform/appkit/ActionRouter.h"
#include "platform/appkit/Animation.h"
#include "platform/appkit/BusyIndicator.h"
#include "platform/appkit/CollectionView.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/SegmentedControl.h"
#include "platform/appkit/SplitViewController.h"
#include "platform/appkit/TableView.h"
#include "platform/appkit/Toolbar.h"
#include "platform/appkit/ToolbarItem.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/log/Logger.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Each mode is also the index of its browser in children() and browserClassNames(), and the
// segment index of the toolbar's view mode control.
constexpr std::int64_t albumsMode = 0;
constexpr std::int64_t tracksMode = 1;
constexpr std::int64_t artistsMode = 2;
constexpr std::int64_t playlistsMode = 3;

// Key of the display mode in the window's restorable state.
constexpr const char *windowDisplayModeKey = "windowDisplayMode";
// The widget property that remembers whether a pane held the focus when its browser was last shown.
constexpr const char *hadFocusProperty = "lyrafonHadFocus";

const oslog::Logger &log() {
    return oslog::Logger::defaultLog();
}

// Legal modes are 0 to 3 inclusive; -1 or 4 is rejected.
bool isLegalMode(std::int64_t mode) {
    return mode >= albumsMode && mode <= playlistsMode;
}

// True when the widget is the ancestor itself or lies anywhere below it; false when either is
// null, so a null focus widget counts as inside no pane.
bool contains(const QWidget *ancestor, const QWidget *widget) {
    return widget != nullptr && ancestor != nullptr && (widget == ancestor || ancestor->isAncestorOf(widget));
}

// Depth first over the children in order; on equal depth the first one found wins.
QWidget *deepestSubview(QWidget *view, int &depth) {
    // Example: a view with children A (a leaf) and B (holding C): A gives depth 1, B gives 2, so C
    // is returned with depth 2.
    QWidget *deepest = view;
    int deepestDepth = 0;
    for (QObject *object : view->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        // Skips non-widget children and top-level windows parented here, which are not part of
        // this view's tree on screen.
        if (child == nullptr || child->isWindow())
            continue;
        int childDepth = 0;
        QWidget *found = deepestSubview(child, childDepth);
        // Strictly greater, so the earlier child keeps the place on a tie.
        if (childDepth + 1 > deepestDepth) {
            deepest = found;
            deepestDepth = childDepth + 1;
        }
    }
    // A view with no widget children returns itself with depth 0.
    depth = deepestDepth;
    return deepest;
}

// The nearest widget at or above the view that paints its whole rectangle, else the top of the search.
QWidget *opaqueAncestor(QWidget *view, QWidget *top) {
    for (QWidget *widget = view; widget != nullptr; widget = widget->parentWidget()) {
        // Stopping at top keeps the climb inside the page even when no widget on the way is
        // opaque.
        if (widget->autoFillBackground() || widget->testAttribute(Qt::WA_OpaquePaintEvent) || widget == top)
            return widget;
    }
    // Reached only when the view is null or top is not among its ancestors.
    return top;
}

} // namespace

const std::vector<std::string> &LXLibraryViewController::browserClassNames() {
    // Index i must stay the browser of mode i; viewDidLoad creates the children in this order.
    static const std::vector<std::string> names = {
        "LXAlbumAndDetailSplitViewController",
        "LXTrackViewController",
        "LXArtistAndDetailSplitViewController",
        "LXPlaylistAndDetailSplitViewController",
    };
    return names;
}

LXLibraryViewController::LXLibraryViewController() : appkit::ViewController("LXLibraryView") {
    // The actions are registered here, before any view exists.
    registerActions();
}

LXLibraryViewController::~LXLibraryViewController() = default;

void LXLibraryViewController::loadView() {
    // The content area holds one page per browser shown so far; the bottom bar is a row below it, so the
    // content never reaches under it.
    auto *view = new QWidget;
    auto *column = new QVBoxLayout(view);
    // No margins or spacing, so the page and the bar meet edge to edge and fill the whole view.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    content_ = new QStackedWidget(view);
    // Stretch 1 gives the page all spare height; the bar, added with stretch 0, keeps its natural
    // height.
    column->addWidget(content_, 1);
    bottomBar_ = new QWidget(view);
    auto *row = new QHBoxLayout(bottomBar_);
    row->setContentsMargins(8, 2, 8, 2);
    progressIndicator_ = new appkit::BusyIndicator(bottomBar_);
    row->addWidget(progressIndicator_, 0, Qt::AlignVCenter);
    column->addWidget(bottomBar_, 0);
    setView(view);
}

void LXLibraryViewController::viewDidLoad() {
    // The menus are built before the browsers are created.
    makeTrackMenus();
    const appkit::InterfaceRegistry &registry = appkit::InterfaceRegistry::shared();
    // Every name gets a child: an unregistered one is replaced by a plain view controller, so the
    // child indices still line up with the modes.
    for (const std::string &name : browserClassNames()) {
        std::shared_ptr<appkit::ViewController> child = registry.instantiate<appkit::ViewController>(name);
        if (child == nullptr)
            child = std::make_shared<appkit::ViewController>();
        else if (auto *client = dynamic_cast<LXLibraryClient *>(child.get()))
            client->setLibrary(library_);
        addChild(std::move(child));
    }
    // The status bar is optional; when it is not registered the bottom bar holds only the spinner.
    // It is added after the four browsers, at child index 4.
    if (std::shared_ptr<appkit::ViewController> statusBar =
            registry.instantiate<appkit::ViewController>(statusBarClassName)) {
        if (auto *client = dynamic_cast<LXLibraryClient *>(statusBar.get()))
            client->setLibrary(library_);
        addChild(statusBar);
        auto *row = static_cast<QHBoxLayout *>(bottomBar_->layout());
        // Inserted at index 0 with stretch 1, left of the spinner, so the status bar takes the
        // bar's spare width.
        row->insertWidget(0, statusBar->view(), 1);
    }
}

void LXLibraryViewController::viewWillAppear() {
    // First appearance shows the restored or default mode; animated is true, but with nothing
    // displayed yet the switch happens at once.
    if (displayed_ == nullptr)
        setWindowDisplayMode(windowDisplayMode_, true);
    // Dropping the old tokens first keeps repeated appearances from stacking observers.
    activityObservations_.clear();
    const LXActivityTracker *tracker = &LXActivityTracker::shared();
    // Weak, so the observer blocks do not keep the controller alive; once it is gone the queued
    // block does nothing.
    std::weak_ptr<appkit::ViewController> weak = weak_from_this();
    for (const std::string *name : {&LXActivityStarted(), &LXActivityComplete()}) {
        activityObservations_.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
            *name, tracker, [weak](const foundation::Notification &) {
                // Any thread: the count is read here, the spinner touched on the main queue.
                const bool busy = LXActivityTracker::shared().count() > 0;
                dispatch::DispatchQueue::main()->async([weak, busy] {
                    if (auto self = std::static_pointer_cast<LXLibraryViewController>(weak.lock());
                        self != nullptr && self->progressIndicator_ != nullptr) {
                        busy ? self->progressIndicator_->startAnimation() : self->progressIndicator_->stopAnimation();
                    }
                });
            }));
    }
    // An activity that started before the window appeared is shown too.
    activityDidChange();
}

void LXLibraryViewController::viewWillDisappear() {
    // Stops following activity; the spinner stays in whatever state it was last set to.
    activityObservations_.clear();
}

void LXLibraryViewController::activityDidChange() {
    // Same check as the observers, run synchronously on the main thread; does nothing before the
    // view has loaded.
    if (progressIndicator_ == nullptr)
        return;
    if (LXActivityTracker::shared().count() > 0)
        progressIndicator_->startAnimation();
    else
        progressIndicator_->stopAnimation();
}

void LXLibraryViewController::encodeRestorableStateWithCoder(foundation::NSKeyedArchiver &coder) {
    coder.encodeInt64(windowDisplayMode_, windowDisplayModeKey);
}

void LXLibraryViewController::restoreStateWithCoder(const foundation::NSKeyedUnarchiver &coder) {
    // A coder without the key leaves the current mode untouched.
    if (!coder.containsValueForKey(windowDisplayModeKey))
        return;
    const std::int64_t mode = coder.decodeInt64(windowDisplayModeKey);
    // An out-of-range mode is logged and ignored, so setWindowDisplayMode never receives it from
    // here.
    if (!isLegalMode(mode)) {
        log().error("Illegal window display mode: %d", mode);
        return;
    }
    windowDisplayMode_ = mode;
}

void LXLibraryViewController::setWindowDisplayMode(std::int64_t mode, bool animated, Completion completion) {
    if (!isLegalMode(mode)) {
        log().error("Illegal window display mode: %d", mode);
        return;
    }
    // Loads the view so viewDidLoad has created the children before the index lookup below.
    view();
    const std::shared_ptr<appkit::ViewController> &child = children().at(static_cast<std::size_t>(mode));
    // Already showing this browser: the completion runs at once and nothing else changes.
    if (displayed_ == child) {
        if (completion)
            completion();
        return;
    }
    // The mode is recorded before the switch starts, so state encoded during the fade already
    // carries it.
    windowDisplayMode_ = mode;
    if (appkit::Window *window = this->window(); window != nullptr && window->toolbar() != nullptr) {
        for (const std::shared_ptr<appkit::ToolbarItem> &item : window->toolbar()->items()) {
            // Keeps the toolbar's segmented control in step when the mode changes from a menu or
            // from code; only the first matching item is updated.
            if (item->itemIdentifier() == viewModeToolbarItemIdentifier) {
                if (auto *control = dynamic_cast<appkit::SegmentedControl *>(item->view()))
                    control->setSelectedSegment(static_cast<int>(mode));
                break;
            }
        }
    }
    displayLibraryContentViewController(child, animated, std::move(completion));
}

void LXLibraryViewController::displayLibraryContentViewController(const std::shared_ptr<appkit::ViewController> &child,
                                                                  bool animated, Completion completion) {
    // Null or already displayed: returns without calling the completion.
    if (child == nullptr || (displayed_ != nullptr && displayed_ == child))
        return;
    view();
    QWidget *childView = child->view();
    appkit::Window *window = this->window();
    // Switching pages takes the focus from a view of the old page; remember which pane had it, for the
    // next time that browser is shown.
    QWidget *focused = QApplication::focusWidget();
    // The window being its own first responder means no view holds the focus, so the new page
    // should take it.
    bool focusTakenAway = window != nullptr && window->firstResponder() == window;
    if (displayed_ != nullptr && displayed_->isViewLoaded()) {
        QWidget *old = displayed_->view();
        // The focus is inside the page being hidden, so it must move to the new page.
        if (contains(old, focused))
            focusTakenAway = true;
        // Marks the focused widget and each of its ancestors in the old page true and every other
        // descendant false; isFirstResponder reads these marks later.
        for (QWidget *widget : old->findChildren<QWidget *>())
            widget->setProperty(hadFocusProperty, contains(widget, focused));
    }
    // Pages are added the first time they are shown and kept in the stack afterwards.
    if (content_->indexOf(childView) < 0)
        content_->addWidget(childView);
    // Cross-fades only when replacing a page; the very first page appears directly.
    if (displayed_ != nullptr) {
        auto change = [content = content_, childView] { content->setCurrentWidget(childView); };
        // The finished flag of the transition is ignored; the completion runs either way.
        auto done = [completion = std::move(completion)](bool) {
            if (completion)
                completion();
        };
        if (animated)
            appkit::Animation::transition(content_, appkit::Animation::Transition::fade, change, done);
        else {
            change();
            done(true);
        }
    } else {
        content_->setCurrentWidget(childView);
        if (completion)
            completion();
    }
    // Set right after the transition starts, before the fade ends, so the focus below targets the
    // new child.
    displayed_ = child;
    // Moves the focus only when the window has a focus to place: it was taken from the old page or
    // nothing held it.
    if (window != nullptr && (focusTakenAway || window->firstResponder() == window))
        focus(child);
}

bool LXLibraryViewController::isFirstResponder(const QWidget *pane) {
    if (pane == nullptr)
        return false;
    // A visible pane holding the live focus counts at once; otherwise the mark from its last
    // switch away decides, and an unmarked pane reads false.
    if (pane->isVisible() && contains(pane, QApplication::focusWidget()))
        return true;
    return pane->property(hadFocusProperty).toBool();
}

void LXLibraryViewController::makeFirstResponder(QWidget *widget) {
    appkit::Window *window = this->window();
    if (window == nullptr || widget == nullptr)
        return;
    // The nearest responder at or above the widget takes the focus; with none, the focus stays
    // where it is.
    if (appkit::Responder *responder = appkit::ActionRouter::responderAtOrAbove(widget))
        window->makeFirstResponder(responder);
}

void LXLibraryViewController::focus(const std::shared_ptr<appkit::ViewController> &child) {
    // A child missing from children() gives the count of children, which matches no browser mode
    // and falls through to the generic search at the end.
    const auto index = std::find(children().begin(), children().end(), child) - children().begin();
    if (index == albumsMode || index == artistsMode) {
        // The grid, unless the detail had the focus when this browser was last shown.
        appkit::CollectionView *listView = nullptr;
        appkit::CollectionView *detailView = nullptr;
        if (index == albumsMode) {
            auto list = std::dynamic_pointer_cast<LXAlbumListing>(pane(index, 0));
            auto detail = std::dynamic_pointer_cast<LXAlbumDetail>(pane(index, 1));
            listView = list != nullptr ? list->collectionView() : nullptr;
            detailView = detail != nullptr ? detail->collectionView() : nullptr;
        } else {
            auto list = std::dynamic_pointer_cast<LXArtistListing>(pane(index, 0));
            auto detail = std::dynamic_pointer_cast<LXArtistDetail>(pane(index, 1));
            listView = list != nullptr ? list->collectionView() : nullptr;
            detailView = detail != nullptr ? detail->collectionView() : nullptr;
        }
        if (listView == nullptr)
            return;
        // The grid is preferred; the detail gets the focus only when the grid lacks it and the
        // detail had it last time.
        if (!isFirstResponder(listView) && isFirstResponder(detailView))
            makeFirstResponder(detailView);
        else
            makeFirstResponder(listView);
        return;
    }
    if (index == playlistsMode) {
        auto list = std::dynamic_pointer_cast<LXPlaylistListing>(pane(index, 0));
        if (list == nullptr || list->collectionView() == nullptr)
            return;
        appkit::CollectionView *listView = list->collectionView();
        // A playlist detail only makes sense to focus while a playlist or smart playlist is
        // selected in the list.
        const bool hasSelection = !listView->selectionIndexPaths().empty();
        const std::shared_ptr<appkit::ViewController> detail = pane(index, 1);
        // The list keeps the focus if it had it; otherwise the detail's table, whichever kind is
        // shown, when there is a selection; otherwise the list.
        if (isFirstResponder(listView))
            makeFirstResponder(listView);
        else if (auto playlistDetail = std::dynamic_pointer_cast<LXPlaylistDetail>(detail);
                 playlistDetail != nullptr && hasSelection)
            makeFirstResponder(playlistDetail->tableView());
        else if (auto smartDetail = std::dynamic_pointer_cast<LXSmartPlaylistDetail>(detail);
                 smartDetail != nullptr && hasSelection)
            makeFirstResponder(smartDetail->tableView());
        else
            makeFirstResponder(listView);
        return;
    }
    // Tracks browser, or a placeholder page: look for a responder from the deepest widget upward.
    QWidget *childView = child->view();
    int depth = 0;
    // A scroll area's viewport stands for the view that scrolls it: the responder is the nearest above.
    for (QWidget *target = opaqueAncestor(deepestSubview(childView, depth), childView); target != nullptr;
         target = target == childView ? nullptr : target->parentWidget()) {
        if (auto *responder = dynamic_cast<appkit::Responder *>(target)) {
            if (responder->acceptsFirstResponder())
                this->window()->makeFirstResponder(responder);
            return;
        }
    }
}

std::shared_ptr<appkit::ViewController> LXLibraryViewController::browser(std::int64_t mode) const {
    // Null for an illegal mode or when fewer children exist than the mode needs.
    if (!isLegalMode(mode) || children().size() <= static_cast<std::size_t>(mode))
        return nullptr;
    return children()[static_cast<std::size_t>(mode)];
}

std::shared_ptr<appkit::ViewController> LXLibraryViewController::pane(std::int64_t mode, std::size_t item) const {
    std::shared_ptr<appkit::ViewController> child = browser(mode);
    // The tracks browser is its own list: item 0 is the browser, any other item is null.
    if (mode == tracksMode)
        return item == 0 ? child : nullptr;
    auto *split = dynamic_cast<appkit::SplitViewController *>(child.get());
    // Null when the child is not a split view controller, such as a placeholder, or has too few
    // items.
    if (split == nullptr || split->splitViewItems().size() <= item)
        return nullptr;
    return split->splitViewItems()[item]->viewController();
}

void LXLibraryViewController::afterQueuedWork(
    const std::shared_ptr<appkit::ViewController> &pane,
    std::function<void(LXLibraryViewController &self, appkit::ViewController &pane)> block) {
    // A pane that is null or has no queue of its own gets nothing run; the block is dropped.
    auto *queued = dynamic_cast<LXBrowserPane *>(pane.get());
    std::shared_ptr<dispatch::DispatchQueue> queue = queued != nullptr ? queued->queue() : nullptr;
    if (queue == nullptr)
        return;
    std::weak_ptr<appkit::ViewController> weakSelf = weak_from_this();
    std::weak_ptr<appkit::ViewController> weakPane = pane;
    // Two hops: the inner block is enqueued only after everything already on the pane's serial
    // queue, and then runs on the main thread. The outer lambda is mutable so the block can be
    // moved into the inner one.
    queue->async([weakSelf, weakPane, block = std::move(block)]() mutable {
        dispatch::DispatchQueue::main()->async([weakSelf, weakPane, block = std::move(block)] {
            auto self = std::static_pointer_cast<LXLibraryViewController>(weakSelf.lock());
            auto pane = weakPane.lock();
            // Either the controller or the pane gone by then: the block is skipped.
            if (self != nullptr && pane != nullptr)
                block(*self, *pane);
        });
    });
}

void LXLibraryViewController::selectTrackInDetail(std::int64_t mode, std::int64_t track) {
    // The library's selection changes at once; the detail pane's own selection waits for its
    // queue.
    library_->selectTracks({track});
    // The detail pane is resolved at call time; in playlist mode that is the detail the list's
    // selection has just made the browser show.
    afterQueuedWork(pane(mode, 1), [track](LXLibraryViewController &self, appkit::ViewController &detail) {
        if (auto *albumTracks = dynamic_cast<LXAlbumDetail *>(&detail)) {
            // Collection details select without animation and scroll the track into view.
            albumTracks->selectTracks({track}, false, true);
            self.makeFirstResponder(albumTracks->collectionView());
        } else if (auto *artistTracks = dynamic_cast<LXArtistDetail *>(&detail)) {
            artistTracks->selectTracks({track}, false, true);
            self.makeFirstResponder(artistTracks->collectionView());
        } else if (auto *smartPlaylistTracks = dynamic_cast<LXSmartPlaylistDetail *>(&detail)) {
            smartPlaylistTracks->selectTracks({track}, true);
            self.makeFirstResponder(smartPlaylistTracks->tableView());
        }
    });
}

void LXLibraryViewController::selectAlbums(std::vector<std::int64_t> albums, std::optional<std::int64_t> track) {
    // The grid is selected first; the track then goes through the detail pane's queue in a second
    // hop.
    afterQueuedWork(pane(albumsMode, 0),
                    [albums = std::move(albums), track](LXLibraryViewController &self, appkit::ViewController &list) {
                        if (auto *grid = dynamic_cast<LXAlbumListing *>(&list))
                            grid->selectAlbums(albums, false, true);
                        if (track)
                            self.selectTrackInDetail(albumsMode, *track);
                    });
}

void LXLibraryViewController::selectTracks(std::vector<std::int64_t> tracks) {
    // Unlike albums and artists, the library's track selection is set before waiting on the
    // table's queue.
    library_->selectTracks(tracks);
    afterQueuedWork(pane(tracksMode, 0),
                    [tracks = std::move(tracks)](LXLibraryViewController &, appkit::ViewController &table) {
                        if (auto *listing = dynamic_cast<LXTrackListing *>(&table))
                            listing->selectTracks(tracks, true);
                    });
}

void LXLibraryViewController::selectArtists(std::vector<std::int64_t> artists, std::optional<std::int64_t> track) {
    afterQueuedWork(pane(artistsMode, 0),
                    [artists = std::move(artists), track](LXLibraryViewController &self, appkit::ViewController &list) {
                        if (auto *grid = dynamic_cast<LXArtistListing *>(&list))
                            grid->selectArtists(artists, false, true);
                        if (track)
                            self.selectTrackInDetail(artistsMode, *track);
                    });
}

void LXLibraryViewController::selectPlaylist(std::int64_t playlist, std::optional<std::int64_t> entry) {
    afterQueuedWork(
        pane(playlistsMode, 0), [playlist, entry](LXLibraryViewController &self, appkit::ViewController &list) {
            // Selects the playlist in the list, which makes the browser show a playlist detail for
            // it.
            if (auto *playlists = dynamic_cast<LXPlaylistListing *>(&list))
                playlists->selectPlaylistContainer(LXPlaylistContainer::playlist(playlist), false, true);
            if (!entry)
                return;
            // The library selects the tracks behind the entry before the detail is updated.
            self.library_->selectTracksForPlaylistEntries({*entry});
            // Selecting the playlist made the browser show its detail.
            std::shared_ptr<appkit::ViewController> detail = self.pane(playlistsMode, 1);
            // The detail is read after the list selection; if it is not a playlist detail, the
            // entry is not selected.
            auto *entries = dynamic_cast<LXPlaylistDetail *>(detail.get());
            if (entries == nullptr)
                return;
            // Null until the detail has a playlist; the entry is then selected only in the table
            // below.
            if (std::shared_ptr<LXSinglePlaylistLibrary> playlistLibrary = entries->playlistLibrary())
                playlistLibrary->selectPlaylistEntries({*entry});
            // A second hop through the detail's own queue so the entry is selected after the
            // detail's reload for the new playlist.
            self.afterQueuedWork(detail, [entry](LXLibraryViewController &self, appkit::ViewController &detail) {
                if (auto *entries = dynamic_cast<LXPlaylistDetail *>(&detail)) {
                    entries->selectEntries({*entry}, true);
                    self.makeFirstResponder(entries->tableView());
                }
            });
        });
}

void LXLibraryViewController::selectSmartPlaylist(std::int64_t smartPlaylist, std::optional<std::int64_t> track) {
    afterQueuedWork(
        pane(playlistsMode, 0), [smartPlaylist, track](LXLibraryViewController &self, appkit::ViewController &list) {
            if (auto *playlists = dynamic_cast<LXPlaylistListing *>(&list))
                playlists->selectPlaylistContainer(LXPlaylistContainer::smartPlaylist(smartPlaylist), false, true);
            // Selecting the smart playlist made the browser show its detail.
            if (track)
                self.selectTrackInDetail(playlistsMode, *track);
        });
}

void LXLibraryViewController::showPlaySequenceOriginAndSelectNowPlaying() {
    const std::optional<LXPlayableItem> now = player().nowPlaying();
    // Nothing playing or no known origin: nothing changes.
    if (!now)
        return;
    const std::optional<LXPlaySequenceOrigin> origin = playerController().playSequenceOrigin();
    if (!origin)
        return;
    const std::int64_t track = now->track;
    using Kind = LXPlaySequenceOrigin::Kind;
    // The album or apparent artist of the track playing, for the sorted lists' origins.
    auto lookUp = [&](auto find, const char *message) -> std::optional<std::int64_t> {
        // Runs the lookup synchronously on the database queue; any exception is logged with the
        // track and yields no id, so nothing is shown.
        try {
            return library_->databaseQueue()->sync([&](vantordb::Database &db) { return find(track, db); });
        } catch (...) {
            log().error(message, track, std::current_exception());
            return std::nullopt;
        }
    };
    switch (origin->kind) {
    case Kind::track:
    // Track origins show the tracks browser with just the playing track selected.
    case Kind::sortedTracks: setWindowDisplayMode(tracksMode, false, [this, track] { selectTracks({track}); }); break;
    case Kind::album:
    case Kind::albums: {
        // A single album origin becomes a one-element list; a multi-album origin passes its ids as
        // they are.
        std::vector<std::int64_t> albums = origin->kind == Kind::album ? std::vector{origin->id} : origin->ids;
        setWindowDisplayMode(albumsMode, false, [this, albums, track] { selectAlbums(albums, track); });
        break;
    }
    case Kind::artist:
    case Kind::artists: {
        std::vector<std::int64_t> artists = origin->kind == Kind::artist ? std::vector{origin->id} : origin->ids;
        setWindowDisplayMode(artistsMode, false, [this, artists, track] { selectArtists(artists, track); });
        break;
    }
    case Kind::playlist: {
        std::optional<std::int64_t> entry;
        // The entry is known only when the playing item came from a playlist entry; without it the
        // playlist is selected but no entry.
        if (now->containerType.isPlaylistItem())
            entry = now->containerType.playlistEntry();
        setWindowDisplayMode(playlistsMode, false,
                             [this, playlist = origin->id, entry] { selectPlaylist(playlist, entry); });
        break;
    }
    case Kind::smartPlaylist:
        setWindowDisplayMode(playlistsMode, false,
                             [this, smartPlaylist = origin->id, track] { selectSmartPlaylist(smartPlaylist, track); });
        break;
    case Kind::sortedAlbums: {
        // Sorted album lists carry no album id, so the album is looked up from the playing track;
        // a failed lookup shows nothing.
        const std::optional<std::int64_t> album =
            lookUp([](std::int64_t id, vantordb::Database &db) { return albumIDForTrack(id, db); },
                   "Error retrieving album for now playing %d: %{public}@");
        if (album)
            setWindowDisplayMode(albumsMode, false, [this, album, track] { selectAlbums({*album}, track); });
        break;
    }
    case Kind::sortedArtists: {
        const std::optional<std::int64_t> artist =
            lookUp([](std::int64_t id, vantordb::Database &db) { return apparentArtistIDForTrack(id, db); },
                   "Error retrieving apparent artist for now playing %d: %{public}@");
        if (artist)
            setWindowDisplayMode(artistsMode, false, [this, artist, track] { selectArtists({*artist}, track); });
        break;
    }
    }
}

void LXLibraryViewController::selectValue(appkit::Object *sender, std::int64_t mode,
                                          const std::function<void(LXLibraryViewController &, std::int64_t)> &select) {
    auto *valueSender = dynamic_cast<LXValueSender *>(sender);
    // Only an LXValueSender with an integer value selects anything; any other sender does nothing.
    const std::optional<std::int64_t> id = valueSender != nullptr ? valueSender->value().asInt64() : std::nullopt;
    if (!id)
        return;
    std::weak_ptr<appkit::ViewController> weak = weak_from_this();
    // The selection runs after the animated switch completes; the weak pointer skips it if the
    // controller is gone by then.
    setWindowDisplayMode(mode, true, [weak, select, id = *id] {
        if (auto self = std::static_pointer_cast<LXLibraryViewController>(weak.lock()))
            select(*self, id);
    });
}

void registerLibraryViewController(appkit::InterfaceRegistry &registry) {
    // Each instantiation creates a new controller.
    registry.registerClass("LXLibraryViewController", [] { return std::make_shared<LXLibraryViewController>(); });
}
