#pragma once

#include "app/LXLibraryClient.h"

#include "platform/appkit/SplitViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"

#include <memory>
#include <string>

class LXLibrary;

// Posted on the main thread by the artist list, with the list (as an appkit::ViewController) as object,
// whenever its selection changes: the selected artist ids in display order, an array of integers under
// LXArtistIDsKey (empty for no selection).
inline const std::string &LXArtistViewControllerSelectionDidChange() {
    static const std::string *const name =
        new std::string(foundation::Bundle::identifierWithSuffix("ArtistViewController.selectionDidChange"));
    return *name;
}
inline constexpr const char *LXArtistIDsKey = "LXArtistIDsKey";

// The artists view of a library window: the artist list (item 0, a sidebar) beside the artist detail (item 1),
// the detail showing the artists selected in the list; neither narrower than a quarter of the whole. The
// library must be set before the view loads: the children get it then, once. Main thread only.
class LXArtistAndDetailSplitViewController : public appkit::SplitViewController, public LXLibraryClient {
public:
    static constexpr const char *className = "LXArtistAndDetailSplitViewController";
    static constexpr const char *autosaveNameSuffix = "-artist-browser-split-view";

    LXArtistAndDetailSplitViewController();
    ~LXArtistAndDetailSplitViewController() override;

    bool animateTransitions() const { return animateTransitions_; }
    void setAnimateTransitions(bool animate) { animateTransitions_ = animate; }

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;

    // Hands the list's artist ids to the detail: an array of integers as it is, anything else as none.
    virtual void artistSelectionDidChange(const foundation::Notification &notification);

    std::shared_ptr<appkit::ViewController> listController() const;
    std::shared_ptr<appkit::ViewController> detailController() const;

private:
    bool animateTransitions_ = true;
    std::shared_ptr<LXLibrary> library_;
    foundation::ObserverToken selectionObservation_;
};
