/*
 * Runs the Sorting pane from one table of five rows. Each row gives a label, an action name, the
 * sort key the field writes, the display key whose value becomes the placeholder, and the text
 * used when that display key has no value. The constructor registers one action per row, and each
 * action commits its field's text. loadView makes the fields in table order, with this controller
 * as their target and delegate. updateFields fills the fields from the shared metadata record.
 * Backspace in an empty field over differing values is caught by doCommandBySelector. The header's
 * accessors rely on fields_ keeping the table's order.
 */
#include "ui/editors/LXTrackMetadataEditorSortingPane.h"

#include <QGridLayout>
#include <QVBoxLayout>

namespace {

// One pane row, all plain C strings: the label, the action selector name, the key written, the key
// read for the placeholder, and the untranslated fallback placeholder.
struct SortRow {
    const char *label;
    const char *action;
    const char *key;
    const char *placeholderKey;
    const char *unknown;
};

constexpr std::array<SortRow, 5> rows{{
    {"Sort Title:", "setSortTitle:", KMRAudioMetadataKeyTitleSortOrder, KMRAudioMetadataKeyTitle, "Unknown Title"},
    {"Sort Artist:", "setArtistSortName:", KMRAudioMetadataKeyArtistSortOrder, KMRAudioMetadataKeyArtist,
     "Unknown Artist"},
    {"Sort Album:", "setAlbumSortTitle:", KMRAudioMetadataKeyAlbumTitleSortOrder, KMRAudioMetadataKeyAlbumTitle,
     "Unknown Album"},
    {"Sort Album Artist:", "setAlbumArtistSortName:", KMRAudioMetadataKeyAlbumArtistSortOrder,
     KMRAudioMetadataKeyAlbumArtist, "Unknown Artist"},
    {"Sort Composer:", "setComposerSortName:", KMRAudioMetadataKeyComposerSortOrder, KMRAudioMetadataKeyComposer,
     "Unknown Composer"},
}};

} // namespace

LXTrackMetadataEditorSortingViewController::LXTrackMetadataEditorSortingViewController()
    : LXTrackMetadataEditorPane(interfaceName) {
    setTitle(LXLocalized("Sorting"));
    for (std::size_t index = 0; index < rows.size(); ++index) {
        // The handler captures the index, not the field, so it finds the field that loadView makes
        // later. It does nothing before then, or after the field is destroyed, because the
        // QPointer then reads null.
        setActionHandler(rows[index].action, [this, index](Object *) {
            if (fields_[index]) {
                commitSortField(fields_[index]->stringValue(), rows[index].key);
            }
        });
    }
}

void LXTrackMetadataEditorSortingViewController::loadView() {
    auto *view = new QWidget;
    auto *grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        auto *field = new appkit::TextField;
        field->setTarget(this);
        field->setAction(rows[index].action);
        field->setDelegate(this);
        fields_[index] = field;
        LXAddPaneRow(*grid, static_cast<int>(index), rows[index].label, field);
    }
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addLayout(grid);
    layout->addStretch();
    setView(view);
}

void LXTrackMetadataEditorSortingViewController::updateFields() {
    if (!metadata_) {
        return;
    }
    for (std::size_t index = 0; index < rows.size(); ++index) {
        appkit::TextField *field = fields_[index];
        // The placeholder comes from the display key: no value shows the localized unknown text,
        // and a non-string value shows no placeholder.
        const std::optional<LXMetadataValue> fallback = value(rows[index].placeholderKey);
        if (!fallback) {
            field->setPlaceholderString(LXLocalized(rows[index].unknown));
        } else if (const auto *text = std::get_if<std::string>(&*fallback)) {
            field->setPlaceholderString(*text);
        } else {
            field->setPlaceholderString({});
        }
        const std::optional<LXMetadataValue> current = value(rows[index].key);
        // Differing sort values put <Multiple> in the placeholder and leave the field's text
        // untouched.
        if (isMultiple(current)) {
            field->setPlaceholderString(LXLocalized("<Multiple>"));
        } else if (const auto *text = current ? std::get_if<std::string>(&*current) : nullptr) {
            field->setStringValue(*text);
        } else {
            field->setStringValue({});
        }
    }
}

void LXTrackMetadataEditorSortingViewController::commitSortField(const std::string &text,
                                                                 const KMRAudioMetadataKey &key) {
    if (!metadata_) {
        return;
    }
    const std::optional<LXMetadataValue> current = value(key);
    // An empty commit over differing values returns here, so each track keeps its own sort text.
    if (isMultiple(current) && text.empty()) {
        return;
    }
    // If the text equals the string the key already holds (for example "Beatles" over "Beatles"),
    // no change is recorded.
    if (const auto *shown = current ? std::get_if<std::string>(&*current) : nullptr; shown && *shown == text) {
        return;
    }
    // Empty text removes the value; any other text is stored as a string value.
    metadata_->setValue(text.empty() ? std::nullopt : std::optional<LXMetadataValue>(text), key);
}

bool LXTrackMetadataEditorSortingViewController::doCommandBySelector(appkit::TextField &field,
                                                                     const appkit::Selector &selector) {
    if (selector != "deleteBackward:" || !metadata_) {
        return false;
    }
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (fields_[index] != &field) {
            continue;
        }
        // The keystroke goes back to the field (false) when there is text to delete or the tracks
        // do not differ.
        if (!field.stringValue().empty() || !isMultiple(value(rows[index].key))) {
            return false;
        }
        field.setPlaceholderString(LXLocalized(rows[index].unknown));
        // This stores an empty string rather than removing the value, so every track gets the same
        // empty sort text. Returning true consumes the keystroke.
        metadata_->setValue(std::string(), rows[index].key);
        return true;
    }
    return false;
}
