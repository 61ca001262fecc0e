#pragma once

#include "library/LXImage.h"

#include "platform/appkit/ArtworkView.h"
#include "platform/appkit/CollectionViewItem.h"
#include "platform/appkit/PasteboardItem.h"

#include <QPointer>
#include <QWidget>

#include <optional>

// An item of the artwork pane's grid: the image 200×200 centred in its 208×208 view, corners of radius 8,
// a dashed grey outline until an image decodes, and the selection colour in the band around it (the
// unemphasised one while the grid is not first responder). Dragged or copied, it offers its image as PNG,
// re-encoding other formats; data that does not decode offers nothing. Main thread only.
class LXTrackMetadataEditorArtworkViewItem : public appkit::CollectionViewItem {
public:
    static constexpr char identifier[] = "LXTrackMetadataEditorArtworkViewItem";
    static constexpr char nibName[] = "LXTrackMetadataEditorArtworkView";

    LXTrackMetadataEditorArtworkViewItem();

    // Shows the record's image, or nothing; an image that does not decode leaves the outline.
    virtual void configure(const std::optional<LXImage> &image);

    appkit::ArtworkView *artworkView() const { return artworkView_; }
    // The item's image as one pasteboard item of PNG, or nothing.
    std::optional<appkit::PasteboardItem> pasteboardItem() const;

    void loadView() override;
    void prepareForReuse() override;
    void setSelected(bool selected) override;

private:
    void updateSelectionBackground();

    QPointer<appkit::ArtworkView> artworkView_;
};
