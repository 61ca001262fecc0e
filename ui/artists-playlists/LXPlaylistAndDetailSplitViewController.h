#pragma once

#include "app/LXLibraryBrowsers.h"
#include "app/LXLibraryClient.h"

#include "platform/appkit/SplitViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"

#include <memory>
#include <string>
#include <vector>

namespace appkit {
class InterfaceRegistry;
}

// Posted on the main thread by the playlist sidebar, with the sidebar as object, after its selection changed.
inline const std::string &LXPlaylistSelectionDidChange() {
    static const std::string *name =
        new std::string(foundation::Bundle::identifierWithSuffix("PlaylistViewController.selectionDidChange"));
    return *name;
}
// The selection notification's user-info key: the selected containers in display order, as
// foundation::Value::object(std::shared_ptr<const LXPlaylistContainers>).
inline const std::string &LXPlaylistContainersKey() {
    static const std::string *key = new std::string("LXPlaylistContainersKey");
    return *key;
}
using LXPlaylistContainers = std::vector<LXPlaylistContainer>;

// The playlist view mode of a library window: the playlist sidebar beside the playlist detail table or the
// smart-playlist table, whichever the sidebar's first selected container asks for. The three children are
// made by class name ("LXPlaylistViewController", "LXPlaylistDetailViewController",
// "LXSmartPlaylistDetailViewController") when the view loads and handed the library then; the detail that is
// not shown keeps its controller and state. The divider position is kept per window, under the window's
// identifier. Main thread only.
class LXPlaylistAndDetailSplitViewController : public appkit::SplitViewController, public LXLibraryClient {
public:
    LXPlaylistAndDetailSplitViewController();

    static void registerInterface(appkit::InterfaceRegistry &registry);

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    // The children get the library once, when the view loads.
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

    bool animateTransitions() const { return animateTransitions_; }
    void setAnimateTransitions(bool animate) { animateTransitions_ = animate; }

    const std::shared_ptr<appkit::SplitViewItem> &playlistDetailSplitViewItem() const { return playlistDetailItem_; }
    const std::shared_ptr<appkit::SplitViewItem> &smartPlaylistDetailSplitViewItem() const {
        return smartPlaylistDetailItem_;
    }

    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;

    void newPlaylist(appkit::Object *sender);
    void newSmartPlaylist(appkit::Object *sender);
    void playlistSelectionDidChange(const foundation::Notification &notification);

private:
    std::shared_ptr<appkit::ViewController> makeChild(const std::string &className);
    void showDetail(const std::shared_ptr<appkit::SplitViewItem> &item);
    // The detail that the selection's first container asks for (the playlist detail for none).
    const std::shared_ptr<appkit::SplitViewItem> &detailItemFor(const LXPlaylistContainers &containers) const;
    // Shows that detail with the first container as its represented object; for none, both details show nothing.
    void showDetailFor(const LXPlaylistContainers &containers);

    bool animateTransitions_ = true;
    std::shared_ptr<LXLibrary> library_;
    std::shared_ptr<appkit::SplitViewItem> playlistDetailItem_;
    std::shared_ptr<appkit::SplitViewItem> smartPlaylistDetailItem_;
    foundation::ObserverToken selectionObservation_;
};
