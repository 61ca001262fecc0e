#pragma once

#include "app/LXLibraryClient.h"

#include "platform/appkit/SplitViewController.h"
#include "platform/foundation/NotificationCenter.h"

#include <memory>

class LXLibrary;

namespace foundation {
struct Notification;
}

// The albums view of a library window: the album grid (item 0) beside the album detail (item 1), the detail
// kept on the albums selected in the grid. The library must be set before the view loads: the children get
// the library set then. Main thread only.
class LXAlbumAndDetailSplitViewController : public appkit::SplitViewController, public LXLibraryClient {
public:
    // The class name under which the detail is instantiated from the interface registry.
    static constexpr const char *detailClassName = "LXAlbumDetailView";
    static constexpr const char *autosaveNameSuffix = "-album-browser-split-view";

    LXAlbumAndDetailSplitViewController();
    ~LXAlbumAndDetailSplitViewController() override;

    bool animateTransitions() const { return animateTransitions_; }
    void setAnimateTransitions(bool animate) { animateTransitions_ = animate; }

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;

    // Hands the grid's selected album ids to the detail: an array of integers as it is, anything else as
    // no selection.
    virtual void albumSelectionDidChange(const foundation::Notification &notification);

    std::shared_ptr<appkit::ViewController> gridController() const;
    std::shared_ptr<appkit::ViewController> detailController() const;

private:
    bool animateTransitions_ = true;
    std::shared_ptr<LXLibrary> library_;
    foundation::ObserverToken selectionObservation_;
};
