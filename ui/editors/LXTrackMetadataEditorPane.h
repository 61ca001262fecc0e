#pragma once

#include "ui/editors/LXTrackMetadataClient.h"

#include "platform/appkit/Formatter.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/TextFieldDelegate.h"
#include "platform/appkit/ViewController.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

// What the editor's panes share: the two records, refilled into the controls each time the pane appears and
// whenever a record is set while the view is loaded; the pane is the delegate of its fields. Commits change
// only the shared records. Main thread only.
class LXTrackMetadataEditorPane : public appkit::ViewController,
                                  public LXTrackMetadataClient,
                                  public appkit::TextFieldDelegate {
public:
    explicit LXTrackMetadataEditorPane(std::string interfaceName);

    std::shared_ptr<LXTagMetadata> metadata() const override { return metadata_; }
    void setMetadata(std::shared_ptr<LXTagMetadata> metadata) override;
    std::shared_ptr<LXArtworkMetadata> artwork() const override { return artwork_; }
    void setArtwork(std::shared_ptr<LXArtworkMetadata> artwork) override { artwork_ = std::move(artwork); }

    // Fills the controls from the records; nothing without a tag record.
    virtual void updateFields() = 0;

    void viewWillAppear() override;

protected:
    // The value of a key with the edits applied; nothing without a tag record.
    std::optional<LXMetadataValue> value(const KMRAudioMetadataKey &key) const;
    static bool isMultiple(const std::optional<LXMetadataValue> &value) {
        return value && std::holds_alternative<LXMetadataMultipleValues>(*value);
    }

    std::shared_ptr<LXTagMetadata> metadata_;
    std::shared_ptr<LXArtworkMetadata> artwork_;
};

// A localized text of the main bundle.
std::string LXLocalized(const char *text);

// Integers as the number fields show them: an optional sign and digits, nothing else.
class LXTrackMetadataIntegerFormatter final : public appkit::Formatter {
public:
    std::optional<std::string> stringForObjectValue(const foundation::Value &value) const override;
    std::optional<foundation::Value> objectValueForString(const std::string &string) const override;
};

// 32-bit floats: a decimal number with optional sign and exponent; shown as the shortest text that reads
// back as the same float, so that a value typed back as shown is the same value.
class LXTrackMetadataFloatFormatter final : public appkit::Formatter {
public:
    std::optional<std::string> stringForObjectValue(const foundation::Value &value) const override;
    std::optional<foundation::Value> objectValueForString(const std::string &string) const override;
};

// A grid of labelled rows for a pane's view.
class QGridLayout;
void LXAddPaneRow(QGridLayout &grid, int row, const char *label, QWidget *control, int columnSpan = 1);
