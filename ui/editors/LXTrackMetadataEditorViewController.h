#pragma once

#include "ui/editors/LXTrackMetadataClient.h"

#include "app/LXLibraryClient.h"
#include "library/LXPlayableItem.h"
#include "platform/appkit/ArtworkView.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/CycleTimer.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewController.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class LXTrackMetadataEditorTabViewController;
class LXTrackSource;

namespace appkit {
class InterfaceRegistry;
}

// The sheet in which the tags and artwork of one track or of many are edited: a header (the artwork the
// tracks share and their main texts), the four panes in a tab view, OK, Cancel and, for one track of an
// ordered list, previous and next. OK saves both records through the collection (the database, then the
// files) and closes; previous and next save, then show the neighbour. The tracks are named only by the
// fragment the opener set (ids in decimal), never by a selection read again later.
//
// Made by the interface registry as "LXTrackMetadataEditor"; not final, so a test may register a subclass
// under that name. Main thread only.
class LXTrackMetadataEditorViewController : public appkit::ViewController,
                                            public LXTrackMetadataClient,
                                            public LXLibraryClient {
public:
    static constexpr char interfaceName[] = "LXTrackMetadataEditor";
    // The name of the header's artwork cycle timer, for tests that drive it.
    static constexpr char artworkTimerName[] = "LXTrackMetadataEditor.artwork";

    LXTrackMetadataEditorViewController();
    ~LXTrackMetadataEditorViewController() override;

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }
    std::shared_ptr<LXTagMetadata> metadata() const override { return metadata_; }
    void setMetadata(std::shared_ptr<LXTagMetadata> metadata) override;
    std::shared_ptr<LXArtworkMetadata> artwork() const override { return artwork_; }
    void setArtwork(std::shared_ptr<LXArtworkMetadata> artwork) override;
    // The edited tracks as the operand list of an SQL "IN (...)": their ids in decimal, joined by ",".
    virtual std::string trackIDsSQLFragment() const { return trackIDsSQLFragment_; }
    virtual void setTrackIDsSQLFragment(std::string fragment) { trackIDsSQLFragment_ = std::move(fragment); }
    // The list the one edited track comes from; setting it makes its starting item the current one.
    virtual std::shared_ptr<LXTrackSource> trackSource() const { return trackSource_; }
    virtual void setTrackSource(std::shared_ptr<LXTrackSource> source);
    virtual std::optional<LXPlayableItem> currentItem() const { return currentItem_; }
    virtual void setCurrentItem(std::optional<LXPlayableItem> item) { currentItem_ = std::move(item); }

    appkit::TextField *primaryTextField() const { return primaryTextField_; }
    appkit::TextField *secondaryTextField() const { return secondaryTextField_; }
    appkit::TextField *tertiaryTextField() const { return tertiaryTextField_; }
    appkit::ArtworkView *artworkView() const { return artworkView_; }
    appkit::Button *okButton() const { return okButton_; }
    appkit::Button *cancelButton() const { return cancelButton_; }
    appkit::Button *previousTrackButton() const { return previousTrackButton_; }
    appkit::Button *nextTrackButton() const { return nextTrackButton_; }
    const std::shared_ptr<LXTrackMetadataEditorTabViewController> &tabViewController() const {
        return tabViewController_;
    }

    // Save, then show the neighbour in the track source; nothing without a source, a current item or a
    // neighbour.
    virtual void selectPreviousTrack();
    virtual void selectNextTrack();
    // Save and close; close.
    virtual void okAction(appkit::Object *sender);
    virtual void cancelAction(appkit::Object *sender);
    // Fills the header from the records as read and the track source.
    virtual void updateHeader();
    // Hands copies of both records to the collection's save, when they hold changes; the save's errors are
    // gathered and shown in one alert once it has ended, also after the sheet has closed.
    virtual void saveChanges();

    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;

private:
    friend QWidget *buildTrackMetadataEditorView(appkit::ViewController &owner);

    // Ends the editing of the focused field, which commits a typed value; false when it refuses.
    bool endEditing();
    void selectTrack(bool next);
    // Shows the neighbour's records, read after the save.
    void showItem(const LXPlayableItem &item, std::string fragment, std::shared_ptr<LXTagMetadata> metadata,
                  std::shared_ptr<LXArtworkMetadata> artwork);
    void setPanesEnabled(bool enabled);

    std::shared_ptr<LXLibrary> library_;
    std::shared_ptr<LXTagMetadata> metadata_;
    std::shared_ptr<LXArtworkMetadata> artwork_;
    std::string trackIDsSQLFragment_;
    std::shared_ptr<LXTrackSource> trackSource_;
    std::optional<LXPlayableItem> currentItem_;
    std::shared_ptr<LXTrackMetadataEditorTabViewController> tabViewController_;
    appkit::CycleTimer timer_{artworkTimerName};
    QPointer<appkit::TextField> primaryTextField_;
    QPointer<appkit::TextField> secondaryTextField_;
    QPointer<appkit::TextField> tertiaryTextField_;
    QPointer<appkit::ArtworkView> artworkView_;
    QPointer<appkit::Button> okButton_;
    QPointer<appkit::Button> cancelButton_;
    QPointer<appkit::Button> previousTrackButton_;
    QPointer<appkit::Button> nextTrackButton_;
    QPointer<QWidget> tabView_;
    // Counts the steps under way: the panes stay disabled until the last one's neighbour arrives.
    int pendingSteps_ = 0;
};

// Registers the sheet under its interface name, with its view.
void registerTrackMetadataEditor(appkit::InterfaceRegistry &registry);
