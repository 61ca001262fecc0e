/*
 * Builds the artist browser's two panes, a sidebar list and a detail, both given this controller's
 * library. It forwards the list's selection to the detail as the detail's represented object. The
 * observation lives only between viewWillAppear and viewWillDisappear, so the detail is not
 * updated while the split view is hidden. The panes are found by position: the list first, the
 * detail second.
 */
#include "ui/artists-playlists/LXArtistAndDetailSplitViewController.h"

#include "ui/artists-playlists/LXArtistDetailViewController.h"
#include "ui/artists-playlists/LXArtistViewController.h"

#include "platform/appkit/Window.h"

namespace {

// Applied to both panes, so neither can be narrowed below 25 % of the split view.
constexpr double minimumPaneFraction = 0.25;

// Accepts only an array whose every element is an int64. Any other value, or a single wrong
// element, gives none; an empty array passes.
std::optional<foundation::Array> artistIDs(const foundation::Value &value) {
    const foundation::Array *array = value.asArray();
    if (array == nullptr)
        return std::nullopt;
    for (const foundation::Value &element : *array) {
        if (element.type() != foundation::Value::Type::int64)
            return std::nullopt;
    }
    return *array;
}

} // namespace

LXArtistAndDetailSplitViewController::LXArtistAndDetailSplitViewController() : appkit::SplitViewController(className) {}

LXArtistAndDetailSplitViewController::~LXArtistAndDetailSplitViewController() = default;

void LXArtistAndDetailSplitViewController::viewDidLoad() {
    appkit::SplitViewController::viewDidLoad();
    // Each window keeps its own divider position, under its own identifier.
    if (const std::shared_ptr<appkit::ViewController> parent = this->parent()) {
        // The identifier is taken only when the parent's view has loaded and its window has a
        // non-empty identifier. Otherwise the split view gets no autosave name.
        if (appkit::Window *window = parent->isViewLoaded() ? parent->window() : nullptr;
            window != nullptr && !window->identifier().empty()) {
            const std::string name = window->identifier() + autosaveNameSuffix;
            // The identifier and the autosave name are the same string, so the divider position is
            // stored per window.
            splitView()->setIdentifier(name);
            splitView()->setAutosaveName(name);
        }
    }
    auto list = std::make_shared<LXArtistViewController>();
    list->setLibrary(library_);
    auto listItem = appkit::SplitViewItem::sidebarWithViewController(list);
    listItem->setMinimumWidthFraction(minimumPaneFraction);
    // Added first, so listController finds it at index 0.
    addSplitViewItem(listItem);

    auto detail = std::make_shared<LXArtistDetailViewController>();
    detail->setLibrary(library_);
    auto detailItem = appkit::SplitViewItem::splitViewItemWithViewController(detail);
    detailItem->setMinimumWidthFraction(minimumPaneFraction);
    // Added second, matching detailController's index 1.
    addSplitViewItem(detailItem);
}

void LXArtistAndDetailSplitViewController::viewWillAppear() {
    appkit::SplitViewController::viewWillAppear();
    // Weak, so the observer closure does not keep the controller alive. A notification arriving
    // after it is gone does nothing.
    std::weak_ptr<appkit::ViewController> weak = weak_from_this();
    // Only notifications posted by the list controller are observed. The observation is held in
    // selectionObservation_ until viewWillDisappear resets it.
    selectionObservation_ = foundation::NotificationCenter::defaultCenter().addObserver(
        LXArtistViewControllerSelectionDidChange(), listController().get(),
        [weak](const foundation::Notification &notification) {
            // The weak pointer came from this controller, so the static cast restores its own
            // type.
            if (auto self = std::static_pointer_cast<LXArtistAndDetailSplitViewController>(weak.lock()))
                self->artistSelectionDidChange(notification);
        });
}

void LXArtistAndDetailSplitViewController::viewWillDisappear() {
    appkit::SplitViewController::viewWillDisappear();
    selectionObservation_ = {};
}

void LXArtistAndDetailSplitViewController::artistSelectionDidChange(const foundation::Notification &notification) {
    const std::shared_ptr<appkit::ViewController> detail = detailController();
    if (detail == nullptr)
        return;
    std::optional<foundation::Array> ids;
    // A notification with no user info, no artist-IDs key, or a malformed value sets a default
    // Value as the detail's represented object.
    if (notification.userInfo) {
        if (const auto found = notification.userInfo->find(LXArtistIDsKey); found != notification.userInfo->end())
            ids = artistIDs(found->second);
    }
    detail->setRepresentedObject(ids ? foundation::Value(std::move(*ids)) : foundation::Value());
}

std::shared_ptr<appkit::ViewController> LXArtistAndDetailSplitViewController::listController() const {
    // Null until viewDidLoad has added the panes.
    return splitViewItems().empty() ? nullptr : splitViewItems()[0]->viewController();
}

std::shared_ptr<appkit::ViewController> LXArtistAndDetailSplitViewController::detailController() const {
    return splitViewItems().size() < 2 ? nullptr : splitViewItems()[1]->viewController();
}
