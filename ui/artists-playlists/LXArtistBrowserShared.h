#pragma once

#include "platform/appkit/DragOperation.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/appkit/IndexPath.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

class LXLibrary;

namespace appkit {
class CollectionView;
class DraggingInfo;
class Object;
class ViewController;
} // namespace appkit

// What the artist list and the artist detail do alike. Main thread.

// Observes the notification from the object for as long as the token lives, handing it to the controller
// while the controller lives (on the posting thread).
template <typename Controller>
foundation::ObserverToken observeWeakly(const std::string &name, const void *object,
                                        const std::shared_ptr<Controller> &controller,
                                        void (*handler)(Controller &, const foundation::Notification &)) {
    std::weak_ptr<Controller> weak = controller;
    return foundation::NotificationCenter::defaultCenter().addObserver(
        name, object, [weak, handler](const foundation::Notification &notification) {
            if (const std::shared_ptr<Controller> self = weak.lock())
                handler(*self, notification);
        });
}

// The playlist a playlist menu item names by its represented object, or nothing.
std::optional<std::int64_t> playlistOfMenuItem(appkit::Object *sender);

// An error handler that presents each error on the main queue through the controller, while it lives. Any
// thread may call it.
std::function<void(std::exception_ptr error)>
presentingErrorHandler(const std::shared_ptr<appkit::ViewController> &controller);

// Reads the tags of the named tracks (a sub-select or decimal ids) from their files again; a failure is
// presented through the controller.
void reloadTrackMetadata(const std::shared_ptr<appkit::ViewController> &controller,
                         const std::shared_ptr<LXLibrary> &library, std::string trackIDs);

// The type-select bezel: the typed text on black for a hit, the warning symbol on yellow for a miss (none),
// for half a second.
void showTypeSelectBezel(const std::optional<std::string> &hit);

// Drag and drop of the browsers: dragged items stay visible in place; only files from outside the
// application are taken, and imported.
void keepDraggedItemsVisible(appkit::CollectionView &view, const std::set<appkit::IndexPath> &paths);
appkit::DragOperation outsideDropOperation(const appkit::DraggingInfo &info);
bool importOutsideDrop(const std::shared_ptr<LXLibrary> &library, const appkit::DraggingInfo &info);
