/*
 * Splits an album view into a grid of albums and a detail pane, and forwards the grid's selection
 * to the detail as its represented object. viewDidLoad adds the grid first and the detail second,
 * each at least a third of the width, and both read by index later. viewWillAppear starts
 * observing the grid's selection notifications and viewWillDisappear drops the observation, so
 * only a visible split reacts.
 */
#include "ui/albums/LXAlbumAndDetailSplitViewController.h"

#include "ui/albums/LXAlbumViewController.h"

#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/Window.h"

namespace {

// A pane can never become narrower than this fraction of the whole.
constexpr double minimumPaneFraction = 0.33;

// The value as album ids when it is an array of integers only.
std::optional<foundation::Array> albumIDs(const foundation::Value &value) {
    const foundation::Array *array = value.asArray();
    // A single non-integer element rejects the whole array, so [1, 2, "x"] gives nullopt and never
    // a partial list; an empty array passes.
    if (array == nullptr)
        return std::nullopt;
    for (const foundation::Value &element : *array) {
        if (element.type() != foundation::Value::Type::int64)
            return std::nullopt;
    }
    return *array;
}

} // namespace

LXAlbumAndDetailSplitViewController::LXAlbumAndDetailSplitViewController()
    : appkit::SplitViewController("LXAlbumAndDetailSplitViewController") {}

LXAlbumAndDetailSplitViewController::~LXAlbumAndDetailSplitViewController() = default;

void LXAlbumAndDetailSplitViewController::viewDidLoad() {
    appkit::SplitViewController::viewDidLoad();
    // Each window keeps its own divider position, saved under the window's identifier.
    if (const std::shared_ptr<appkit::ViewController> parent = this->parent()) {
        // The window is looked up only when the parent's view is loaded. A window without an
        // identifier gets no autosave name, so its divider position is neither saved nor restored.
        if (appkit::Window *window = parent->isViewLoaded() ? parent->window() : nullptr;
            window != nullptr && !window->identifier().empty()) {
            const std::string name = window->identifier() + autosaveNameSuffix;
            splitView()->setIdentifier(name);
            splitView()->setAutosaveName(name);
        }
    }

    auto grid = std::make_shared<LXAlbumViewController>();
    grid->setLibrary(library_);
    auto gridItem = appkit::SplitViewItem::splitViewItemWithViewController(grid);
    gridItem->setMinimumWidthFraction(minimumPaneFraction);
    addSplitViewItem(gridItem);

    // The detail class is resolved by name; when nothing is registered, a plain view controller
    // takes its place, so the split always holds two items.
    std::shared_ptr<appkit::ViewController> detail =
        appkit::InterfaceRegistry::shared().instantiate<appkit::ViewController>(detailClassName);
    if (detail == nullptr)
        detail = std::make_shared<appkit::ViewController>();
    // Only a detail that is an LXLibraryClient receives the library.
    if (auto *client = dynamic_cast<LXLibraryClient *>(detail.get()))
        client->setLibrary(library_);
    auto detailItem = appkit::SplitViewItem::contentListWithViewController(detail);
    detailItem->setMinimumWidthFraction(minimumPaneFraction);
    addSplitViewItem(detailItem);
}

void LXAlbumAndDetailSplitViewController::viewWillAppear() {
    appkit::SplitViewController::viewWillAppear();
    // Only this window's grid: another window's grid posts under the same name.
    std::weak_ptr<appkit::ViewController> weak = weak_from_this();
    // The sender filter is the grid built in viewDidLoad. The token lives in
    // selectionObservation_, which viewWillDisappear empties, and the weak pointer keeps the block
    // from holding this controller alive.
    selectionObservation_ = foundation::NotificationCenter::defaultCenter().addObserver(
        LXAlbumViewControllerSelectionDidChange(), gridController().get(),
        [weak](const foundation::Notification &notification) {
            // weak_from_this yields the base controller type, hence the cast back.
            if (auto self = std::static_pointer_cast<LXAlbumAndDetailSplitViewController>(weak.lock()))
                self->albumSelectionDidChange(notification);
        });
}

void LXAlbumAndDetailSplitViewController::viewWillDisappear() {
    appkit::SplitViewController::viewWillDisappear();
    selectionObservation_ = {};
}

void LXAlbumAndDetailSplitViewController::albumSelectionDidChange(const foundation::Notification &notification) {
    const std::shared_ptr<appkit::ViewController> detail = detailController();
    if (detail == nullptr)
        return;
    std::optional<foundation::Array> ids;
    if (notification.userInfo) {
        if (const auto found = notification.userInfo->find(LXAlbumIDsKey); found != notification.userInfo->end())
            ids = albumIDs(found->second);
    }
    // A missing userInfo, a missing key or a non-integer array all clear the detail with an empty
    // value.
    detail->setRepresentedObject(ids ? foundation::Value(std::move(*ids)) : foundation::Value());
}

std::shared_ptr<appkit::ViewController> LXAlbumAndDetailSplitViewController::gridController() const {
    // The grid is read from index 0, the order viewDidLoad added it in; this is null before the
    // view loads.
    return splitViewItems().empty() ? nullptr : splitViewItems()[0]->viewController();
}

std::shared_ptr<appkit::ViewController> LXAlbumAndDetailSplitViewController::detailController() const {
    return splitViewItems().size() < 2 ? nullptr : splitViewItems()[1]->viewController();
}
