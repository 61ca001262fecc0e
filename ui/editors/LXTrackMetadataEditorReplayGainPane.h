#pragma once

#include "ui/editors/LXTrackMetadataEditorPane.h"

#include <QPointer>

#include <array>

// The ReplayGain pane: the five ReplayGain values and the playback range, as 32-bit floats. An empty
// commit over differing values leaves them alone in every field; Backspace in such an empty field removes
// the value from every track. Main thread only.
class LXTrackMetadataEditorReplayGainViewController : public LXTrackMetadataEditorPane {
public:
    static constexpr char interfaceName[] = "LXTrackMetadataEditorReplayGainViewController";

    LXTrackMetadataEditorReplayGainViewController();

    appkit::TextField *trackGainTextField() const { return fields_[0]; }
    appkit::TextField *trackPeakTextField() const { return fields_[1]; }
    appkit::TextField *albumGainTextField() const { return fields_[2]; }
    appkit::TextField *albumPeakTextField() const { return fields_[3]; }
    appkit::TextField *referenceLoudnessTextField() const { return fields_[4]; }
    appkit::TextField *startTimeTextField() const { return fields_[5]; }
    appkit::TextField *stopTimeTextField() const { return fields_[6]; }

    void updateFields() override;
    // Records the field's number (nothing for an empty or invalid text) unless it is what the key holds;
    // an empty field over differing values records nothing.
    virtual void commitNumberField(appkit::TextField &field, const KMRAudioMetadataKey &key);

    void loadView() override;
    bool doCommandBySelector(appkit::TextField &field, const appkit::Selector &selector) override;

private:
    std::array<QPointer<appkit::TextField>, 7> fields_;
};
