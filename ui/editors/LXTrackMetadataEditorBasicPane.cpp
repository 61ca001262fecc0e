/*
 * Builds and drives the Basic tag pane: seven text rows and four number rows are described once in
 * static tables, and the constructor, loadView, updateFields, the commit methods and
 * doCommandBySelector all walk those tables, reaching each control through a member pointer.
 * Controls exist only after loadView; until then fieldOf yields null and the commit methods return
 * early. Each control's action name maps to a handler that compares the control's value with what
 * the shared record holds and writes only a change. At each appearance the combo boxes' name lists
 * are read on the library's database queue and applied on the main queue.
 */
#include "ui/editors/LXTrackMetadataEditorBasicPane.h"

#include "app/LXSemiMixedButtonCell.h"
#include "library/LXLibrary.h"

#include "database/Database.h"
#include "database/DatabaseQueue.h"
#include "database/Statement.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/StringEquivalence.h"
#include "platform/log/Logger.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QStringListModel>
#include <QVBoxLayout>

// The text rows, in the order in which Backspace looks for its field.
struct LXTrackMetadataEditorBasicViewController::TextRow {
    // Member pointer to a plain text field; in textRows each row sets exactly one of this and
    // comboBox, and fieldOf tries this one first.
    QPointer<appkit::TextField> LXTrackMetadataEditorBasicViewController::*field;
    // Member pointer to a combo box whose inner text field stands for the row.
    QPointer<appkit::ComboBox> LXTrackMetadataEditorBasicViewController::*comboBox;
    // Action name the constructor registers a handler under; loadView gives the control the same
    // name through its own literal, so the two must stay equal.
    const char *action;
    // Metadata key that updateFields reads, the commit writes and Backspace replaces.
    const char *key;
    // Untranslated placeholder, localized wherever it is set.
    const char *placeholder;
};

// A number row needs no combo box: each is a text field carrying the integer formatter.
struct LXTrackMetadataEditorBasicViewController::NumberRow {
    QPointer<appkit::TextField> LXTrackMetadataEditorBasicViewController::*field;
    const char *action;
    const char *key;
};

namespace {

using Basic = LXTrackMetadataEditorBasicViewController;

const char *const genrePlaceholder = "Unknown Genre";

// Set without localization, unlike the "-" that updateFields shows for differing values.
constexpr const char *numberPlaceholder = "?";
// Top of the rating scale: the level indicator's maximum and the upper clamp bound in
// updateFields.
constexpr std::int64_t maximumRating = 5;

// Column 0 of every row, NULL refused as the database layer refuses it.
QStringList names(vantordb::Database &db, const char *sql) {
    QStringList list;
    // Rows are appended in the order they arrive, so each query's ORDER BY decides the list order.
    db.prepare(sql)->results(
        [&](const vantordb::Row &row) { list.append(QString::fromStdString(row.value<std::string>(0))); });
    return list;
}

} // namespace

// Built once on first call; the references that the constructor's handlers capture into it stay
// valid for the whole program.
const std::array<Basic::TextRow, 7> &Basic::textRows() {
    static const std::array<Basic::TextRow, 7> rows{{
        {&Basic::trackTitleTextField_, nullptr, "setTrackTitle:", KMRAudioMetadataKeyTitle, "Unknown Title"},
        {nullptr, &Basic::artistNameComboBox_, "setArtistName:", KMRAudioMetadataKeyArtist, "Unknown Artist"},
        {nullptr, &Basic::albumTitleComboBox_, "setAlbumTitle:", KMRAudioMetadataKeyAlbumTitle, "Unknown Album"},
        {nullptr, &Basic::albumArtistNameComboBox_, "setAlbumArtistName:", KMRAudioMetadataKeyAlbumArtist,
         "Unknown Artist"},
        {&Basic::releaseDateTextField_, nullptr, "setReleaseDate:", KMRAudioMetadataKeyReleaseDate, "Unknown"},
        {nullptr, &Basic::composerComboBox_, "setComposerName:", KMRAudioMetadataKeyComposer, "Unknown Composer"},
        {nullptr, &Basic::genreComboBox_, "setGenreName:", KMRAudioMetadataKeyGenre, genrePlaceholder},
    }};
    return rows;
}

const std::array<Basic::NumberRow, 4> &Basic::numberRows() {
    static const std::array<Basic::NumberRow, 4> rows{{
        {&Basic::trackNumberTextField_, "setTrackNumber:", KMRAudioMetadataKeyTrackNumber},
        {&Basic::trackTotalTextField_, "setTrackTotal:", KMRAudioMetadataKeyTrackTotal},
        {&Basic::discNumberTextField_, "setDiscNumber:", KMRAudioMetadataKeyDiscNumber},
        {&Basic::discTotalTextField_, "setDiscTotal:", KMRAudioMetadataKeyDiscTotal},
    }};
    return rows;
}

// Handlers are registered before any view exists and look up their control only when they run, so
// an action arriving before loadView finds no control and does nothing.
LXTrackMetadataEditorBasicViewController::LXTrackMetadataEditorBasicViewController()
    : LXTrackMetadataEditorPane(interfaceName) {
    setTitle(LXLocalized("Basic"));
    for (const TextRow &row : textRows()) {
        setActionHandler(row.action, [this, &row](Object *) { commitStringField(row); });
    }
    for (const NumberRow &row : numberRows()) {
        setActionHandler(row.action, [this, &row](Object *) { commitIntegerField(row); });
    }
    setActionHandler("setPartOfCompilation:", [this](Object *) { commitPartOfCompilation(); });
    setActionHandler("setRating:", [this](Object *) { commitRating(); });
}

// Returns the plain field when the row has one, else the combo box's inner text field, or null
// when the combo box has not been created or is gone; doCommandBySelector finds a field's row by
// comparing with this result.
appkit::TextField *LXTrackMetadataEditorBasicViewController::fieldOf(const TextRow &row) const {
    if (row.field) {
        return this->*row.field;
    }
    appkit::ComboBox *comboBox = this->*row.comboBox;
    return comboBox ? comboBox->textField() : nullptr;
}

appkit::TextField *LXTrackMetadataEditorBasicViewController::fieldOf(const NumberRow &row) const {
    return this->*row.field;
}

// Every control gets this pane as target and delegate, so actions reach the constructor's handlers
// and Backspace reaches doCommandBySelector.
void LXTrackMetadataEditorBasicViewController::loadView() {
    auto *view = new QWidget;
    const auto textField = [this](const char *action) {
        auto *field = new appkit::TextField;
        field->setTarget(this);
        field->setAction(action);
        field->setDelegate(this);
        return field;
    };
    const auto comboBox = [this](const char *action) {
        auto *box = new appkit::ComboBox;
        box->setTarget(this);
        box->setAction(action);
        box->setDelegate(this);
        // No inline completion: a completer over tens of thousands of names costs every appearance several
        // times what handing over the lists does.
        box->setCompletes(false);
        return box;
    };
    const auto numberField = [&](const char *action) {
        appkit::TextField *field = textField(action);
        // The integer formatter is what turns the text into the object value that
        // commitIntegerField reads.
        field->setFormatter(std::make_shared<LXTrackMetadataIntegerFormatter>());
        field->setPlaceholderString(numberPlaceholder);
        field->setFixedWidth(56);
        return field;
    };
    trackTitleTextField_ = textField("setTrackTitle:");
    artistNameComboBox_ = comboBox("setArtistName:");
    albumTitleComboBox_ = comboBox("setAlbumTitle:");
    albumArtistNameComboBox_ = comboBox("setAlbumArtistName:");
    releaseDateTextField_ = textField("setReleaseDate:");
    releaseDateTextField_->setFixedWidth(120);
    trackNumberTextField_ = numberField("setTrackNumber:");
    trackTotalTextField_ = numberField("setTrackTotal:");
    discNumberTextField_ = numberField("setDiscNumber:");
    discTotalTextField_ = numberField("setDiscTotal:");
    partOfCompilationButton_ =
        LXSemiMixedButtonCell::checkboxWithTitle(LXLocalized("Part of a compilation"), this, "setPartOfCompilation:");
    // Mixed state lets updateFields show a key on which the edited tracks differ.
    partOfCompilationButton_->setAllowsMixedState(true);
    composerComboBox_ = comboBox("setComposerName:");
    genreComboBox_ = comboBox("setGenreName:");
    // A key no edited track has keeps these.
    for (const TextRow &row : textRows()) {
        // Must run after all seven text controls are created: fieldOf on a row whose control does
        // not exist yet returns null, and this call would dereference it.
        fieldOf(row)->setPlaceholderString(LXLocalized(row.placeholder));
    }
    ratingLevelIndicator_ = new appkit::LevelIndicator;
    ratingLevelIndicator_->setLevelIndicatorStyle(appkit::LevelIndicator::Style::rating);
    ratingLevelIndicator_->setMaxValue(maximumRating);
    ratingLevelIndicator_->setEditable(true);
    ratingLevelIndicator_->setTarget(this);
    ratingLevelIndicator_->setAction("setRating:");
    ratingLevelIndicator_->setFixedSize(5 * 15, 16);

    // Puts two number fields on one grid line with a localized joining word between them; the
    // trailing stretch keeps them at the left.
    const auto pair = [](QWidget *first, const char *of, QWidget *second) {
        auto *box = new QWidget;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(first);
        row->addWidget(new QLabel(QString::fromStdString(LXLocalized(of))));
        row->addWidget(second);
        row->addStretch();
        return box;
    };

    auto *grid = new QGridLayout;
    // Column 1 takes the spare width. The row order here differs from textRows, whose order only
    // fixes the Backspace search.
    grid->setColumnStretch(1, 1);
    int line = 0;
    LXAddPaneRow(*grid, line++, "Title:", trackTitleTextField_);
    LXAddPaneRow(*grid, line++, "Artist:", artistNameComboBox_);
    LXAddPaneRow(*grid, line++, "Album:", albumTitleComboBox_);
    LXAddPaneRow(*grid, line++, "Album Artist:", albumArtistNameComboBox_);
    LXAddPaneRow(*grid, line++, "Composer:", composerComboBox_);
    LXAddPaneRow(*grid, line++, "Genre:", genreComboBox_);
    LXAddPaneRow(*grid, line++, "Year:", releaseDateTextField_);
    LXAddPaneRow(*grid, line++, "Track:", pair(trackNumberTextField_, "of", trackTotalTextField_));
    LXAddPaneRow(*grid, line++, "Disc:", pair(discNumberTextField_, "of", discTotalTextField_));
    LXAddPaneRow(*grid, line++, "", partOfCompilationButton_);
    LXAddPaneRow(*grid, line++, "Rating:", ratingLevelIndicator_);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addLayout(grid);
    layout->addStretch();
    setView(view);
}

void LXTrackMetadataEditorBasicViewController::viewWillAppear() {
    // The base call fills the fields first; then, when a library is set, a read of the name lists
    // is queued on its database queue within its dispatch group.
    LXTrackMetadataEditorPane::viewWillAppear();
    if (!library_) {
        return;
    }
    // The block holds the pane until the lists are set: reads of successive appearances arrive in order.
    auto self = std::static_pointer_cast<LXTrackMetadataEditorBasicViewController>(shared_from_this());
    library_->databaseQueue()->async(
        library_->dispatchGroup(), dispatch::DispatchQoS::unspecified,
        [self](vantordb::Database &db) {
            try {
                auto lists = std::make_shared<const NameLists>(loadComboBoxItems(db));
                dispatch::DispatchQueue::main()->async([self, lists] { self->setComboBoxItems(*lists); });
            } catch (...) {
                oslog::Logger::defaultLog().error("Error retrieving combo box items: %{public}@",
                                                  std::current_exception());
            }
            return 0;
        },
        [](const foundation::Result<int> &) {});
}

// Each query sorts by the sort name when there is one, else by the name, with an empty name
// counted as NULL so that it sorts last. Example: name "The Quartet" with sort_name "Quartet, The"
// sorts under Q, and an empty name without a sort name comes after all others.
LXTrackMetadataEditorBasicViewController::NameLists
LXTrackMetadataEditorBasicViewController::loadComboBoxItems(vantordb::Database &db) {
    NameLists lists;
    lists[0] = names(db, "SELECT name FROM artist ORDER BY ifnull(sort_name, iif(name IS NULL OR length(name) == 0, "
                         "NULL, name)) ASC NULLS LAST;");
    lists[1] = names(db, "SELECT title FROM album ORDER BY ifnull(sort_title, iif(title IS NULL OR length(title) == "
                         "0, NULL, title)) ASC NULLS LAST;");
    lists[2] = names(db, "SELECT name FROM composer ORDER BY ifnull(sort_name, iif(name IS NULL OR length(name) == "
                         "0, NULL, name)) ASC NULLS LAST;");
    lists[3] = names(db, "SELECT name FROM genre ORDER BY ifnull(sort_name, iif(name IS NULL OR length(name) == 0, "
                         "NULL, name)) ASC NULLS LAST;");
    return lists;
}

void LXTrackMetadataEditorBasicViewController::setComboBoxItems(const NameLists &lists) {
    // Without a loaded view the boxes do not exist, so lists arriving then are dropped.
    if (!isViewLoaded()) {
        return;
    }
    // The artist list feeds both the artist and the album artist boxes.
    const std::array<std::pair<appkit::ComboBox *, const QStringList *>, 5> boxes{{
        {artistNameComboBox_, &lists[0]},
        {albumTitleComboBox_, &lists[1]},
        {albumArtistNameComboBox_, &lists[0]},
        {composerComboBox_, &lists[2]},
        {genreComboBox_, &lists[3]},
    }};
    for (const auto &[box, list] : boxes) {
        // One model replaces the list at once; the combo box deletes the one it held. The field keeps its text.
        const QSignalBlocker blocker(box);
        const QString text = box->textField()->text();
        // Parenting the model to the box ties the model's lifetime to the box.
        box->setModel(new QStringListModel(*list, box));
        box->textField()->setText(text);
    }
}

void LXTrackMetadataEditorBasicViewController::updateFields() {
    // Needs both a record and a loaded view; setMetadata and viewWillAppear both call this.
    if (!metadata_ || !isViewLoaded()) {
        return;
    }
    // For one text key: an absent key empties the field and leaves the placeholder as it stands;
    // differing values show "<Multiple>" as placeholder; a single value restores the row's
    // placeholder and is shown, or the field is left empty when the value is not a string.
    const auto fillText = [this](appkit::TextField *field, const char *key, const char *placeholder) {
        const std::optional<LXMetadataValue> current = value(key);
        if (!current) {
            field->setStringValue({});
        } else if (isMultiple(current)) {
            field->setPlaceholderString(LXLocalized("<Multiple>"));
        } else {
            field->setPlaceholderString(LXLocalized(placeholder));
            const auto *text = std::get_if<std::string>(&*current);
            field->setStringValue(text ? *text : std::string());
        }
    };
    for (const TextRow &row : textRows()) {
        fillText(fieldOf(row), row.key, row.placeholder);
    }
    // Number keys follow the same three cases, using "-" for differing values and an empty object
    // value when the held value is not an int64.
    for (const NumberRow &row : numberRows()) {
        appkit::TextField *field = fieldOf(row);
        const std::optional<LXMetadataValue> current = value(row.key);
        if (!current) {
            field->setObjectValue({});
        } else if (isMultiple(current)) {
            field->setPlaceholderString(LXLocalized("-"));
        } else {
            field->setPlaceholderString(numberPlaceholder);
            const auto *number = std::get_if<std::int64_t>(&*current);
            field->setObjectValue(number ? foundation::Value(*number) : foundation::Value());
        }
    }
    const std::optional<LXMetadataValue> compilation = value(KMRAudioMetadataKeyCompilation);
    // An absent key counts as off, and differing values show the mixed state.
    if (!compilation) {
        partOfCompilationButton_->setState(appkit::ControlStateValue::off);
    } else if (isMultiple(compilation)) {
        partOfCompilationButton_->setState(appkit::ControlStateValue::mixed);
    } else if (const auto *flag = std::get_if<bool>(&*compilation)) {
        partOfCompilationButton_->setState(*flag ? appkit::ControlStateValue::on : appkit::ControlStateValue::off);
    }
    // A stored rating above the scale shows full; only a level the user picks is written.
    const std::optional<std::int64_t> rating = metadata_->value<std::int64_t>(KMRAudioMetadataKeyRating);
    // Example: a stored 7 shows as 5, a stored -2 as 0, and no rating as 0.
    ratingLevelIndicator_->setDoubleValue(
        rating ? static_cast<double>(std::clamp<std::int64_t>(*rating, 0, maximumRating)) : 0.0);
}

// Empty text over differing values is ignored, so Return leaves them alone. Text that
// foundation::canonicallyEquivalent matches with the single stored string is not written.
// Otherwise empty text removes the key and any other text becomes the value.
void LXTrackMetadataEditorBasicViewController::commitStringField(const TextRow &row) {
    appkit::TextField *field = fieldOf(row);
    if (!metadata_ || field == nullptr) {
        return;
    }
    const std::string text = field->stringValue();
    const std::optional<LXMetadataValue> current = value(row.key);
    if (isMultiple(current) && text.empty()) {
        return;
    }
    if (const auto *shown = current ? std::get_if<std::string>(&*current) : nullptr;
        shown && foundation::canonicallyEquivalent(*shown, text)) {
        return;
    }
    metadata_->setValue(text.empty() ? std::nullopt : std::optional<LXMetadataValue>(text), row.key);
}

void LXTrackMetadataEditorBasicViewController::commitIntegerField(const NumberRow &row) {
    appkit::TextField *field = fieldOf(row);
    if (!metadata_ || field == nullptr) {
        return;
    }
    // Empty text over differing values keeps them; otherwise the field's object value as an int64,
    // or nothing, goes to commitInteger.
    if (isMultiple(value(row.key)) && field->stringValue().empty()) {
        return;
    }
    commitInteger(field->objectValue().asInt64(), row.key);
}

void LXTrackMetadataEditorBasicViewController::commitInteger(std::optional<std::int64_t> number,
                                                             const KMRAudioMetadataKey &key) {
    const std::optional<LXMetadataValue> current = value(key);
    const auto *integer = current ? std::get_if<std::int64_t>(&*current) : nullptr;
    // Skips the write in three cases: nothing typed and nothing held; the typed integer equals the
    // held one; nothing typed while the key holds a non-integer such as differing values. Example:
    // held 3 and typed 3 writes nothing, while held 3 and empty text removes the key.
    if ((!current && !number) || (number && integer && *integer == *number) || (!number && current && !integer)) {
        return;
    }
    metadata_->setValue(number ? std::optional<LXMetadataValue>(*number) : std::nullopt, key);
}

void LXTrackMetadataEditorBasicViewController::commitPartOfCompilation() {
    if (!metadata_ || !partOfCompilationButton_) {
        return;
    }
    // Mixed counts as off. An empty optional never equals a bool, so an absent key with the box
    // off still writes false.
    const bool compilation = partOfCompilationButton_->state() == appkit::ControlStateValue::on;
    const std::optional<bool> current = metadata_->value<bool>(KMRAudioMetadataKeyCompilation);
    if (current == compilation) {
        return;
    }
    metadata_->setValue(compilation, KMRAudioMetadataKeyCompilation);
}

void LXTrackMetadataEditorBasicViewController::commitRating() {
    if (!metadata_ || !ratingLevelIndicator_) {
        return;
    }
    // std::lround rounds halves away from zero, so a level of 2.5 commits 3 and 2.4 commits 2. A
    // level always gives a number, so this path never removes the rating.
    commitInteger(static_cast<std::int64_t>(std::lround(ratingLevelIndicator_->doubleValue())),
                  KMRAudioMetadataKeyRating);
}

bool LXTrackMetadataEditorBasicViewController::doCommandBySelector(appkit::TextField &field,
                                                                   const appkit::Selector &selector) {
    // Only Backspace is handled. Returning true consumes the key; that happens only when the field
    // is empty and its key holds differing values, and every other case returns false so the field
    // edits as usual.
    if (selector != "deleteBackward:" || !metadata_) {
        return false;
    }
    for (const TextRow &row : textRows()) {
        if (fieldOf(row) != &field) {
            continue;
        }
        if (!field.stringValue().empty() || !isMultiple(value(row.key))) {
            return false;
        }
        // The empty string replaces the differing values on every track, so the "<Multiple>"
        // placeholder gives way to the row's own.
        field.setPlaceholderString(LXLocalized(row.placeholder));
        metadata_->setValue(std::string(), row.key);
        return true;
    }
    // Number rows are searched only after no text row matched the field.
    for (const NumberRow &row : numberRows()) {
        if (fieldOf(row) != &field) {
            continue;
        }
        if (!field.stringValue().empty() || !isMultiple(value(row.key))) {
            return false;
        }
        // An integer key holds integers only: the tracks lose the value rather than get a text.
        field.setPlaceholderString(numberPlaceholder);
        metadata_->setValue(std::nullopt, row.key);
        return true;
    }
    return false;
}
