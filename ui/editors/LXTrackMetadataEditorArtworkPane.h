#pragma once

#include "ui/editors/LXTrackMetadataClient.h"

#include "platform/appkit/Button.h"
#include "platform/appkit/CollectionView.h"
#include "platform/appkit/CollectionViewDataSource.h"
#include "platform/appkit/CollectionViewDelegate.h"
#include "platform/appkit/ViewController.h"
#include "platform/foundation/Data.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

// The Artwork pane: a grid of the images every edited track carries, in ascending image id, and the ones
// added since; images come from files (an open panel) or the pasteboard and leave by removal, cut, copy or
// a drag to another application. Added images get the keys -1, -2, ... for as long as the pane lives;
// removing one leaves no trace, removing a stored one records its removal. Only data that decodes into a
// thumbnail is added. Every reload clears the selection. Main thread only.
class LXTrackMetadataEditorArtworkViewController : public appkit::ViewController,
                                                   public LXTrackMetadataClient,
                                                   public appkit::CollectionViewDataSource,
                                                   public appkit::CollectionViewDelegate {
public:
    static constexpr char interfaceName[] = "LXTrackMetadataEditorArtworkViewController";

    LXTrackMetadataEditorArtworkViewController();

    std::shared_ptr<LXTagMetadata> metadata() const override { return metadata_; }
    void setMetadata(std::shared_ptr<LXTagMetadata> metadata) override { metadata_ = std::move(metadata); }
    std::shared_ptr<LXArtworkMetadata> artwork() const override { return artwork_; }
    void setArtwork(std::shared_ptr<LXArtworkMetadata> artwork) override;

    appkit::CollectionView *artworkCollectionView() const { return collectionView_; }
    appkit::Button *addArtworkButton() const { return addButton_; }
    appkit::Button *removeSelectedArtworkButton() const { return removeButton_; }
    const std::vector<std::int64_t> &artworkIDs() const { return artworkIDs_; }
    std::int64_t fakeID() const { return fakeID_; }

    virtual void addArtwork();
    virtual void removeSelectedArtwork();
    virtual void cut();
    virtual void copy();
    virtual void paste();
    // Adds the images under the next placeholder keys, in order, and reloads the grid.
    void addImages(const std::vector<foundation::Data> &images);

    void loadView() override;
    void viewWillAppear() override;
    bool validateMenuItem(appkit::MenuItem &item) override;
    // Backspace and Delete in the grid remove its selected images.
    bool doCommandBySelector(const appkit::Selector &selector) override;

    int numberOfItemsInSection(appkit::CollectionView &view, int section) override;
    std::shared_ptr<appkit::CollectionViewItem>
    itemForRepresentedObjectAtIndexPath(appkit::CollectionView &view, const appkit::IndexPath &path) override;
    void didSelectItems(appkit::CollectionView &view, const std::set<appkit::IndexPath> &paths) override;
    void didDeselectItems(appkit::CollectionView &view, const std::set<appkit::IndexPath> &paths) override;
    bool canDragItems(appkit::CollectionView &view, const std::set<appkit::IndexPath> &paths,
                      const appkit::Event &event) override;
    std::optional<appkit::PasteboardItem> pasteboardWriterForItem(appkit::CollectionView &view,
                                                                  const appkit::IndexPath &path) override;

private:
    void reloadData();
    void updateButtons();
    std::vector<appkit::Image> selectedImages() const;

    std::shared_ptr<LXTagMetadata> metadata_;
    std::shared_ptr<LXArtworkMetadata> artwork_;
    std::vector<std::int64_t> artworkIDs_;
    std::int64_t fakeID_ = -1;
    QPointer<appkit::CollectionView> collectionView_;
    QPointer<appkit::Button> addButton_;
    QPointer<appkit::Button> removeButton_;
    foundation::ObserverToken selectionObserver_;
};
