/*
 * Builds the ReplayGain pane: seven float keys, five loudness values plus the playback start and
 * stop times, each edited in a text field that carries the float formatter. The rows table drives
 * the constructor, loadView, updateFields and doCommandBySelector, and fields_ holds each row's
 * field at the row's index. A commit writes a float only when it differs from the held one, and
 * empty text removes the key. Differing values survive an empty Return but are removed by
 * Backspace.
 */
#include "ui/editors/LXTrackMetadataEditorReplayGainPane.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

struct NumberRow {
    const char *label;
    const char *unit;
    const char *action;
    const char *key;
};

// The order fixes the grid rows and the fields_ indexes alike; loadView counts the playback rows
// from index 5.
constexpr std::array<NumberRow, 7> rows{{
    {"Track Gain:", "dB", "setTrackGain:", KMRAudioMetadataKeyReplayGainTrackGain},
    {"Track Peak:", "", "setTrackPeak:", KMRAudioMetadataKeyReplayGainTrackPeak},
    {"Album Gain:", "dB", "setAlbumGain:", KMRAudioMetadataKeyReplayGainAlbumGain},
    {"Album Peak:", "", "setAlbumPeak:", KMRAudioMetadataKeyReplayGainAlbumPeak},
    {"Reference Loudness:", "dB", "setReferenceLoudness:", KMRAudioMetadataKeyReplayGainReferenceLoudness},
    {"Start Time:", "seconds", "setStartTime:", LXMetadataKeyPlaybackStartTime},
    {"Stop Time:", "seconds", "setStopTime:", LXMetadataKeyPlaybackStopTime},
}};

} // namespace

LXTrackMetadataEditorReplayGainViewController::LXTrackMetadataEditorReplayGainViewController()
    : LXTrackMetadataEditorPane(interfaceName) {
    setTitle(LXLocalized("ReplayGain"));
    for (std::size_t index = 0; index < rows.size(); ++index) {
        // Captures the index rather than the field, because fields exist only after loadView;
        // before that the null check skips the commit.
        setActionHandler(rows[index].action, [this, index](Object *) {
            if (fields_[index]) {
                commitNumberField(*fields_[index], rows[index].key);
            }
        });
    }
}

void LXTrackMetadataEditorReplayGainViewController::loadView() {
    auto *view = new QWidget;
    auto *grid = new QGridLayout;
    grid->setColumnStretch(3, 1);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        auto *field = new appkit::TextField;
        field->setTarget(this);
        field->setAction(rows[index].action);
        field->setDelegate(this);
        field->setFormatter(std::make_shared<LXTrackMetadataFloatFormatter>());
        field->setFixedWidth(120);
        field->setPlaceholderString(LXLocalized("Unknown"));
        fields_[index] = field;
        const int line = static_cast<int>(index) + (index >= 5 ? 1 : 0);
        LXAddPaneRow(*grid, line, rows[index].label, field);
        grid->addWidget(new QLabel(QString::fromStdString(LXLocalized(rows[index].unit))), line, 2);
    }
    // The playback range apart from the ReplayGain values.
    grid->setRowMinimumHeight(5, 16);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addLayout(grid);
    layout->addStretch();
    setView(view);
}

void LXTrackMetadataEditorReplayGainViewController::updateFields() {
    if (!metadata_ || !isViewLoaded()) {
        return;
    }
    for (std::size_t index = 0; index < rows.size(); ++index) {
        appkit::TextField *field = fields_[index];
        const std::optional<LXMetadataValue> current = value(rows[index].key);
        if (!current) {
            field->setObjectValue({});
        } else if (isMultiple(current)) {
            field->setPlaceholderString(LXLocalized("<Multiple>"));
        } else {
            field->setPlaceholderString(LXLocalized("Unknown"));
            // A held value that is not a float leaves the field empty.
            const auto *number = std::get_if<float>(&*current);
            field->setObjectValue(number ? foundation::Value(*number) : foundation::Value());
        }
    }
}

void LXTrackMetadataEditorReplayGainViewController::commitNumberField(appkit::TextField &field,
                                                                      const KMRAudioMetadataKey &key) {
    if (!metadata_) {
        return;
    }
    const std::optional<LXMetadataValue> current = value(key);
    // Returning through a field that stands for several values keeps them: only Backspace clears them.
    if (isMultiple(current) && field.stringValue().empty()) {
        return;
    }
    // Empty text, or text with no numeric object value, gives no number and removes the key.
    const std::optional<double> number = field.objectValue().asDouble();
    if (!number) {
        metadata_->setValue(std::nullopt, key);
        return;
    }
    // Compared as a float, the type the key holds, so typing "1.50" over a held 1.5 writes
    // nothing.
    const float x = static_cast<float>(*number);
    if (const auto *held = current ? std::get_if<float>(&*current) : nullptr; held && *held == x) {
        return;
    }
    metadata_->setValue(x, key);
}

bool LXTrackMetadataEditorReplayGainViewController::doCommandBySelector(appkit::TextField &field,
                                                                        const appkit::Selector &selector) {
    // Backspace in an empty field over differing values removes the key from every track and
    // returns true to consume the key; in every other case the field handles it.
    if (selector != "deleteBackward:" || !metadata_) {
        return false;
    }
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (fields_[index] != &field) {
            continue;
        }
        if (!field.stringValue().empty() || !isMultiple(value(rows[index].key))) {
            return false;
        }
        field.setPlaceholderString(LXLocalized("Unknown"));
        metadata_->setValue(std::nullopt, rows[index].key);
        return true;
    }
    return false;
}
