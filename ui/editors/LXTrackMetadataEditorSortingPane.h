#pragma once

#include "ui/editors/LXTrackMetadataEditorPane.h"

#include <QPointer>

#include <array>

// The Sorting pane: the five sort texts, each with the display text that sorting falls back to as its
// placeholder. An empty commit over differing values leaves them alone; Backspace in that empty field gives
// every track the empty sort text. Main thread only.
class LXTrackMetadataEditorSortingViewController : public LXTrackMetadataEditorPane {
public:
    static constexpr char interfaceName[] = "LXTrackMetadataEditorSortingViewController";

    LXTrackMetadataEditorSortingViewController();

    appkit::TextField *sortTitleTextField() const { return fields_[0]; }
    appkit::TextField *artistSortNameTextField() const { return fields_[1]; }
    appkit::TextField *albumSortTitleTextField() const { return fields_[2]; }
    appkit::TextField *albumArtistSortNameTextField() const { return fields_[3]; }
    appkit::TextField *composerSortNameTextField() const { return fields_[4]; }

    void updateFields() override;
    // Records the text under the key unless it leaves differing values alone or repeats the value.
    virtual void commitSortField(const std::string &text, const KMRAudioMetadataKey &key);

    void loadView() override;
    bool doCommandBySelector(appkit::TextField &field, const appkit::Selector &selector) override;

private:
    std::array<QPointer<appkit::TextField>, 5> fields_;
};
