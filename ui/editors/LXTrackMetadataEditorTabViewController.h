#pragma once

#include "ui/editors/LXTrackMetadataClient.h"

#include "app/LXLibraryClient.h"
#include "platform/appkit/TabViewController.h"

#include <QWidget>

#include <memory>

namespace appkit {
class InterfaceRegistry;
}

// The track metadata editor's tabs: the Basic, Sorting, ReplayGain and Artwork panes. Hands the library and
// both records to its panes when it appears, and whatever is set while its view is loaded at once, so every
// pane edits the sheet's pair. Qt shows a child before its parent, so the sheet hands its records down when
// its view loads: a pane has them by the time it appears. Main thread only.
class LXTrackMetadataEditorTabViewController : public appkit::TabViewController,
                                               public LXTrackMetadataClient,
                                               public LXLibraryClient {
public:
    static constexpr char interfaceName[] = "LXTrackMetadataEditorTabViewController";

    LXTrackMetadataEditorTabViewController();

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override;
    std::shared_ptr<LXTagMetadata> metadata() const override { return metadata_; }
    void setMetadata(std::shared_ptr<LXTagMetadata> metadata) override;
    std::shared_ptr<LXArtworkMetadata> artwork() const override { return artwork_; }
    void setArtwork(std::shared_ptr<LXArtworkMetadata> artwork) override;

    void loadView() override;
    void viewWillAppear() override;

private:
    std::shared_ptr<LXLibrary> library_;
    std::shared_ptr<LXTagMetadata> metadata_;
    std::shared_ptr<LXArtworkMetadata> artwork_;
};

// Hands the library and both records to every direct child that takes them: what the sheet and the tab view
// controller do when they appear.
void handTrackMetadataToChildren(const appkit::ViewController &parent, const std::shared_ptr<LXLibrary> &library,
                                 const std::shared_ptr<LXTagMetadata> &metadata,
                                 const std::shared_ptr<LXArtworkMetadata> &artwork);
