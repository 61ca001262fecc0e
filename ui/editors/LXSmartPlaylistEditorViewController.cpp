/*
 * Runs the smart-playlist sheet. buildSmartPlaylistEditorView makes the widgets and hands them to
 * the controller's fields. viewDidLoad installs the row templates and a starting rule, and
 * viewWillAppear loads the record in smartPlaylist_ into the controls. A stored rule set that the
 * editor cannot show whole is kept as its archive, and keptPredicateArchive returns it while the
 * rules checkbox stays off. The action handlers, bound by action name, keep OK enabled only for a
 * titled playlist that has rules or a limit above 0. ok passes title, predicate, limit, criterion
 * and update flag to completionHandler_ and then dismisses. The predicate editor's height follows
 * its row count, with an animation that any newer resize cuts off through a generation counter.
 */
#include "ui/editors/LXSmartPlaylistEditorViewController.h"

#include "ui/editors/LXBetweenIntegersPredicateEditorRowTemplate.h"
#include "ui/editors/LXRelativeDatePredicateEditorRowTemplate.h"

#include "platform/appkit/Animation.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/PopUpButton.h"
#include "platform/appkit/PredicateEditor.h"
#include "platform/appkit/TextField.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/log/Logger.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using foundation::NSComparisonPredicate;
using foundation::NSCompoundPredicate;
using foundation::NSCompoundPredicateType;
using foundation::NSExpression;
using Op = foundation::NSPredicateOperatorType;
using appkit::ControlStateValue;
using appkit::PredicateEditorRowTemplate;

namespace {

// One name serves for the registered class, the registered view and the rows' formatting strings
// file.
constexpr const char *editorInterfaceName = "LXSmartPlaylistEditor";
// The scroll view shows at most this many rows before the rules scroll inside it.
constexpr int visibleRows = 10;

std::string localized(const char *text) {
    return foundation::Bundle::localizedString(text);
}

QWidget *label(const char *text) {
    return PredicateEditorRowTemplate::labelWithString(localized(text));
}

// Builds one key-path expression per name, in the order given.
PredicateEditorRowTemplate::Expressions keyPaths(std::initializer_list<const char *> names) {
    PredicateEditorRowTemplate::Expressions expressions;
    for (const char *name : names)
        expressions.push_back(NSExpression::expressionForKeyPath(name));
    return expressions;
}

// These column names are the key paths the rows compare. englishTitles maps each one to its shown
// title.
PredicateEditorRowTemplate::Expressions textKeys() {
    return keyPaths({"title", "artist_name", "album_title", "album_artist_name", "release_date", "composer_name",
                     "genre_name", "format_name", "file_type", "data_format"});
}

PredicateEditorRowTemplate::Expressions integerKeys() {
    return keyPaths({"track_number", "track_total", "disc_number", "disc_total", "rating", "duration",
                     "beats_per_minute", "channel_count", "bit_depth", "sample_rate", "bitrate", "play_count",
                     "skip_count"});
}

PredicateEditorRowTemplate::Expressions dateKeys() {
    return keyPaths({"date_added", "first_played", "last_played", "last_skipped"});
}

// The integer and date rows share this one operator list, which is built only once.
const std::vector<Op> &orderings() {
    static const std::vector<Op> operators{
        Op::equalTo, Op::notEqualTo, Op::greaterThan, Op::greaterThanOrEqualTo, Op::lessThan, Op::lessThanOrEqualTo};
    return operators;
}

// Gives null for null, or for any object that is not this editor. Callers use it after Weak::get,
// so a destroyed controller also gives null.
LXSmartPlaylistEditorViewController *editorOf(appkit::Object *object) {
    return dynamic_cast<LXSmartPlaylistEditorViewController *>(object);
}

} // namespace

// First comes a compound row for and, or and not, then the text, integer and date rows. The
// relative-date and between rows reuse the date and integer keys. Each call makes new templates.
std::vector<std::shared_ptr<PredicateEditorRowTemplate>> LXSmartPlaylistEditorViewController::rowTemplates() {
    using Type = PredicateEditorRowTemplate::AttributeType;
    constexpr auto direct = foundation::NSComparisonPredicateModifier::direct;
    constexpr auto none = foundation::NSComparisonPredicateOptions::none;
    return {
        std::make_shared<PredicateEditorRowTemplate>(std::vector<NSCompoundPredicateType>{
            NSCompoundPredicateType::andPredicateType, NSCompoundPredicateType::orPredicateType,
            NSCompoundPredicateType::notPredicateType}),
        std::make_shared<PredicateEditorRowTemplate>(
            textKeys(), Type::string, direct,
            std::vector<Op>{Op::equalTo, Op::notEqualTo, Op::like, Op::contains, Op::beginsWith, Op::endsWith}, none),
        std::make_shared<PredicateEditorRowTemplate>(integerKeys(), Type::integer64, direct, orderings(), none),
        std::make_shared<PredicateEditorRowTemplate>(dateKeys(), Type::date, direct, orderings(), none),
        std::make_shared<LXRelativeDatePredicateEditorRowTemplate>(dateKeys()),
        std::make_shared<LXBetweenIntegersPredicateEditorRowTemplate>(integerKeys()),
    };
}

// Each of the 27 keys used by rowTemplates has an entry here.
const std::map<std::string, std::string> &LXSmartPlaylistEditorViewController::englishTitles() {
    static const std::map<std::string, std::string> titles{
        {"title", "Title"},
        {"artist_name", "Artist"},
        {"album_title", "Album"},
        {"album_artist_name", "Album Artist"},
        {"release_date", "Release Date"},
        {"composer_name", "Composer"},
        {"genre_name", "Genre"},
        {"format_name", "Format"},
        {"file_type", "File Type"},
        {"data_format", "Data Format"},
        {"track_number", "Track Number"},
        {"track_total", "Track Count"},
        {"disc_number", "Disc Number"},
        {"disc_total", "Disc Count"},
        {"rating", "Rating"},
        {"duration", "Duration"},
        {"beats_per_minute", "BPM"},
        {"channel_count", "Channels"},
        {"bit_depth", "Bit Depth"},
        {"sample_rate", "Sample Rate"},
        {"bitrate", "Bit Rate"},
        {"play_count", "Plays"},
        {"skip_count", "Skips"},
        {"date_added", "Date Added"},
        {"first_played", "First Played"},
        {"last_played", "Last Played"},
        {"last_skipped", "Last Skipped"},
    };
    return titles;
}

LXSmartPlaylistEditorViewController::LXSmartPlaylistEditorViewController() : ViewController(editorInterfaceName) {
    // route binds each action name the view's controls send to a member function that takes the
    // sender.
    const auto route = [this](const char *action, void (LXSmartPlaylistEditorViewController::*method)(Object *)) {
        setActionHandler(action, [this, method](Object *sender) { (this->*method)(sender); });
    };
    route("ok:", &LXSmartPlaylistEditorViewController::ok);
    route("cancel:", &LXSmartPlaylistEditorViewController::cancel);
    route("setSmartPlaylistTitle:", &LXSmartPlaylistEditorViewController::setSmartPlaylistTitle);
    route("enablePredicateButtonAction:", &LXSmartPlaylistEditorViewController::enablePredicateButtonAction);
    route("predicateChanged:", &LXSmartPlaylistEditorViewController::predicateChanged);
    route("enableMaxResultsButtonAction:", &LXSmartPlaylistEditorViewController::enableMaxResultsButtonAction);
    route("maxResultsChanged:", &LXSmartPlaylistEditorViewController::maxResultsChanged);
}

QWidget *buildSmartPlaylistEditorView(appkit::ViewController &owner) {
    // If the owner is another kind of controller, self is null: the widgets are still built, but
    // no controller fields are set.
    auto *self = dynamic_cast<LXSmartPlaylistEditorViewController *>(&owner);
    auto *view = new QWidget;
    view->setMinimumWidth(640);
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);

    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(label("Smart Playlist Name:"));
    auto *title = new appkit::TextField;
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    auto *predicateButton = appkit::Button::checkboxWithTitle(localized("Match the following rules:"), &owner,
                                                              "enablePredicateButtonAction:");
    // The rules checkbox starts on; loadSmartPlaylist later sets it from the record.
    predicateButton->setState(ControlStateValue::on);
    column->addWidget(predicateButton);

    // Rules that a stored smart playlist has and the editor cannot show are kept, and said so.
    auto *unshown = new QLabel(QString::fromStdString(
        localized("This playlist's rules cannot be shown here. They are kept unless you turn on the rules "
                  "and write new ones.")));
    unshown->setWordWrap(true);
    // The label stays hidden until loadSmartPlaylist keeps an archive it could not show.
    unshown->setHidden(true);
    column->addWidget(unshown);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::StyledPanel);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The editor fills the scroll area's width, and horizontal scrolling is off, so rows only
    // scroll vertically.
    scroll->setWidgetResizable(true);
    auto *editor = new appkit::PredicateEditor;
    scroll->setWidget(editor);
    column->addWidget(scroll);

    auto *limitRow = new QHBoxLayout;
    auto *limitButton =
        appkit::Button::checkboxWithTitle(localized("Limit to"), &owner, "enableMaxResultsButtonAction:");
    limitRow->addWidget(limitButton);
    auto *maximum = new appkit::TextField;
    // Only digits can be typed, but an empty field is allowed, and maximumResults treats empty
    // text as no number.
    maximum->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), maximum));
    maximum->setFixedWidth(60);
    // The field stays disabled until the limit checkbox is turned on.
    maximum->setEnabled(false);
    limitRow->addWidget(maximum);
    limitRow->addWidget(label("tracks selected by"));
    auto *criterion = new appkit::PopUpButton;
    static const char *const criteria[] = {"Random",
                                           "Title",
                                           "Artist",
                                           "Album",
                                           "Genre",
                                           "Highest Rating",
                                           "Lowest Rating",
                                           "Most Recently Played",
                                           "Least Recently Played",
                                           "Most Often Played",
                                           "Least Often Played",
                                           "Most Recently Added",
                                           "Least Recently Added"};
    // Tags 1 to 13 follow the criteria array's order. The tag is what ok stores as the criterion
    // and what loadSmartPlaylist selects by; tag 1, "Random", is selected at first.
    for (int tag = 1; tag <= 13; ++tag)
        criterion->addItemWithTitle(localized(criteria[tag - 1]))->setTag(tag);
    criterion->selectItemWithTag(1);
    criterion->setEnabled(false);
    limitRow->addWidget(criterion);
    limitRow->addStretch(1);
    column->addLayout(limitRow);

    // This checkbox has no action; ok reads its state.
    auto *updatesButton = appkit::Button::checkboxWithTitle(localized("Update automatically"), nullptr, {});
    updatesButton->setState(ControlStateValue::on);
    column->addWidget(updatesButton);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = appkit::Button::withTitle(localized("Cancel"), &owner, "cancel:");
    cancel->setKeyEquivalent("\x1b");
    auto *ok = appkit::Button::withTitle(localized("OK"), &owner, "ok:");
    ok->setKeyEquivalent("\r");
    // OK starts disabled because the title field is empty.
    ok->setEnabled(false);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    // The stretch above the button row keeps the buttons at the bottom of the sheet.
    column->addStretch(1);
    column->addLayout(buttons);

    title->setTarget(&owner);
    title->setAction("setSmartPlaylistTitle:");
    maximum->setTarget(&owner);
    maximum->setAction("maxResultsChanged:");
    // The OK rule follows the typing, not only the end of editing.
    QObject::connect(title, &QLineEdit::textEdited, title, [title] { title->sendAction(); });
    QObject::connect(maximum, &QLineEdit::textEdited, maximum, [maximum] { maximum->sendAction(); });

    // The widgets are handed over only when the owner is this editor, so every field stays null
    // otherwise.
    if (self != nullptr) {
        self->titleTextField_ = title;
        self->enablePredicateEditorButton_ = predicateButton;
        self->predicateEditor_ = editor;
        self->scrollView_ = scroll;
        self->enableMaxResultsButton_ = limitButton;
        self->maxResultsTextField_ = maximum;
        self->selectionCriterionPopUpButton_ = criterion;
        self->enableAutomaticUpdatesButton_ = updatesButton;
        self->okButton_ = ok;
        self->cancelButton_ = cancel;
        self->unshownRulesLabel_ = unshown;
    }
    return view;
}

void LXSmartPlaylistEditorViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // predicateEditor_ is null when the view was built without this editor as owner, and then
    // nothing is installed.
    if (predicateEditor_ == nullptr)
        return;
    predicateEditor_->setFormattingStringsFilename(editorInterfaceName, englishTitles());
    predicateEditor_->setRowTemplates(rowTemplates());
    // The starting rule, title equal to "" inside an AND, shows until a record is loaded.
    predicateEditor_->setObjectValue(
        NSCompoundPredicate::andPredicateWithSubpredicates({NSComparisonPredicate::predicateWithLeftExpression(
            NSExpression::expressionForKeyPath("title"),
            NSExpression::expressionForConstantValue(foundation::Value("")),
            foundation::NSComparisonPredicateModifier::direct, Op::equalTo)}));
    predicateEditor_->setTarget(this);
    predicateEditor_->setAction("predicateChanged:");
    // The maximum height is ten rows plus the frame at top and bottom. For example, with rows of
    // 25 and a frame of 1, it is 252.
    scrollView_->setMaximumHeight(visibleRows * predicateEditor_->rowHeight() + 2 * scrollView_->frameWidth());
    // At load, the editor is sized at once, with no animation.
    setPredicateEditorHeight(predicateEditor_->numberOfRows() * predicateEditor_->rowHeight());
}

void LXSmartPlaylistEditorViewController::viewWillAppear() {
    ViewController::viewWillAppear();
    // The record is reloaded, without animation, each time the sheet is about to appear.
    loadSmartPlaylist(false);
}

void LXSmartPlaylistEditorViewController::setPredicateEditorHeight(int height) {
    if (predicateEditor_ == nullptr)
        return;
    predicateEditor_->setFixedHeight(height);
    // The scroll view follows the editor up to ten rows, then the rows scroll inside it.
    const int cap = visibleRows * predicateEditor_->rowHeight();
    // Example: 12 rows of 25 give the editor a height of 300, while the scroll view stops at 250
    // plus its two frame widths.
    scrollView_->setFixedHeight(std::min(height, cap) + 2 * scrollView_->frameWidth());
}

void LXSmartPlaylistEditorViewController::resizePredicateEditor(bool animated) {
    if (predicateEditor_ == nullptr)
        return;
    const int from = predicateEditor_->height();
    // The target height comes from the row count, not from the editor's present size.
    const int to = predicateEditor_->numberOfRows() * predicateEditor_->rowHeight();
    predicateEditorHeight_ = to;
    // Each resize bumps the generation, so an animation from an earlier call finds a different
    // number and stops setting heights.
    const std::uint64_t generation = ++resizeGeneration_;
    // The height is set at once when no animation is wanted, the height does not change or the
    // editor is hidden.
    if (!animated || from == to || !predicateEditor_->isVisible()) {
        setPredicateEditorHeight(to);
        return;
    }
    // The animation holds the controller only weakly, so it does nothing once the controller is
    // gone.
    appkit::Weak<Object> weak(this);
    appkit::Animation::animate(predicateEditor_, [weak, from, to, generation](double progress) {
        auto *self = editorOf(weak.get());
        if (self == nullptr || self->resizeGeneration_ != generation)
            return;
        // Example: going from 50 to 100, progress 0.5 gives a height of 75.
        self->setPredicateEditorHeight(static_cast<int>(std::lround(from + (to - from) * progress)));
    });
}

std::optional<std::int64_t> LXSmartPlaylistEditorViewController::maximumResults() const {
    if (maxResultsTextField_ == nullptr)
        return std::nullopt;
    const std::string text = maxResultsTextField_->stringValue();
    // Empty text, or any character that is not a digit, gives no number; "007" gives 7.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return PredicateEditorRowTemplate::leadingInteger(text);
}

void LXSmartPlaylistEditorViewController::updateOKButton() {
    if (okButton_ == nullptr)
        return;
    const bool titled = !titleTextField_->stringValue().empty();
    const bool predicate = enablePredicateEditorButton_->state() == ControlStateValue::on;
    // The limit counts only when it is checked and above 0, so "0" or an empty field does not
    // count.
    const bool limit = enableMaxResultsButton_->state() == ControlStateValue::on && maximumResults().value_or(0) > 0;
    // Example: a title with the rules off and a limit of 25 enables OK, but a title with the rules
    // off and no limit does not.
    okButton_->setEnabled(titled && (predicate || limit));
}

void LXSmartPlaylistEditorViewController::setSmartPlaylistTitle(Object *) {
    updateOKButton();
}

void LXSmartPlaylistEditorViewController::enablePredicateButtonAction(Object *) {
    // The editor becomes editable only while the checkbox is on. OK is checked again because the
    // rules count toward enabling it.
    predicateEditor_->setEditable(enablePredicateEditorButton_->state() == ControlStateValue::on);
    updateOKButton();
}

void LXSmartPlaylistEditorViewController::predicateChanged(Object *) {
    // After the rows change, the editor is resized to the new row count with animation.
    resizePredicateEditor(true);
}

void LXSmartPlaylistEditorViewController::enableMaxResultsButtonAction(Object *) {
    const bool on = enableMaxResultsButton_->state() == ControlStateValue::on;
    maxResultsTextField_->setEnabled(on);
    selectionCriterionPopUpButton_->setEnabled(on);
    updateOKButton();
}

void LXSmartPlaylistEditorViewController::maxResultsChanged(Object *) {
    updateOKButton();
}

void LXSmartPlaylistEditorViewController::loadSmartPlaylist(bool animated) {
    // This needs a record, a loaded view and an editor; otherwise the controls keep their present
    // values.
    if (!smartPlaylist_ || !isViewLoaded() || predicateEditor_ == nullptr)
        return;
    const LXSmartPlaylist &record = *smartPlaylist_;
    titleTextField_->setStringValue(record.title);

    bool havePredicate = false;
    if (record.predicate) {
        foundation::NSErrorPtr error;
        const auto predicate =
            foundation::NSKeyedUnarchiver::unarchivedObjectOfClass<foundation::NSPredicate>(*record.predicate, &error);
        std::string reason;
        // setObjectValue returns false when no row shows the whole rule set. Its reason becomes
        // the description of error code 1.
        if (predicate != nullptr && !predicateEditor_->setObjectValue(predicate, &reason)) {
            // The sheet never shows part of a rule set: one that no row shows whole is refused as a whole.
            error = std::make_shared<foundation::NSError>(
                "LXSmartPlaylistEditor", 1, foundation::Dictionary{{foundation::NSLocalizedDescriptionKey, reason}});
        } else if (predicate != nullptr) {
            havePredicate = true;
        }
        // An error is shown only when the rules were not shown. It is posted to the main queue,
        // aimed at the sheet's window, and skipped if the controller is gone by then.
        if (!havePredicate && error != nullptr) {
            oslog::Logger::defaultLog().info(
                "Error unarchiving predicate for smart playlist \"%{public}@\": %{public}@", record.title, error);
            appkit::Weak<Object> weak(this);
            dispatch::DispatchQueue::main()->async([weak, error] {
                if (auto *self = editorOf(weak.get()))
                    self->presentError(error, self->window());
            });
        }
    }
    enablePredicateEditorButton_->setState(havePredicate ? ControlStateValue::on : ControlStateValue::off);
    predicateEditor_->setEditable(havePredicate);
    // The archive is kept only when it could not be shown; a record without rules keeps nullopt.
    unshownPredicateArchive_ = havePredicate ? std::nullopt : record.predicate;
    unshownRulesLabel_->setHidden(!unshownPredicateArchive_);

    const bool limited = record.maximumResults.has_value();
    enableMaxResultsButton_->setState(limited ? ControlStateValue::on : ControlStateValue::off);
    maxResultsTextField_->setEnabled(limited);
    // The limit field shows the record's maximum only when the record has one, and is otherwise
    // empty.
    maxResultsTextField_->setStringValue(limited ? std::to_string(*record.maximumResults) : std::string());
    selectionCriterionPopUpButton_->setEnabled(limited);
    // The criterion is selected by its tag. Without one in the record, the pop-up keeps its
    // current item.
    if (record.selectionCriterion)
        selectionCriterionPopUpButton_->selectItemWithTag(static_cast<int>(*record.selectionCriterion));
    enableAutomaticUpdatesButton_->setState(record.automaticallyUpdates.value_or(false) ? ControlStateValue::on
                                                                                        : ControlStateValue::off);
    // OK is enabled when the rules are shown, or when the record has a limit above 0.
    okButton_->setEnabled(havePredicate || (limited && maximumResults().value_or(0) > 0));
    resizePredicateEditor(animated);
}

std::optional<foundation::Data> LXSmartPlaylistEditorViewController::keptPredicateArchive() const {
    // Once the rules checkbox is on, the kept archive is no longer handed back.
    if (enablePredicateEditorButton_ != nullptr && enablePredicateEditorButton_->state() == ControlStateValue::on)
        return std::nullopt;
    return unshownPredicateArchive_;
}

void LXSmartPlaylistEditorViewController::ok(Object *sender) {
    const bool predicateOn = enablePredicateEditorButton_->state() == ControlStateValue::on;
    const bool limitOn = enableMaxResultsButton_->state() == ControlStateValue::on;
    // objectValue can be null when a row cannot build its predicate, for example a relative-date
    // count whose seconds are not finite.
    const auto predicate = predicateOn ? predicateEditor_->objectValue() : nullptr;
    if (predicateOn && predicate == nullptr) {
        // Saving would store the playlist without its rules: the sheet stays until the row is put right.
        presentError(std::make_shared<foundation::NSError>(
                         "LXSmartPlaylistEditor", 2,
                         foundation::Dictionary{
                             {foundation::NSLocalizedDescriptionKey,
                              foundation::Bundle::localizedString("A rule cannot be saved: its number is too large.",
                                                                  "Smart playlist rule refused")}}),
                     window());
        return;
    }
    // A limit without a number is no limit: a criterion without a maximum is refused at every update.
    const std::optional<std::int64_t> maximum = limitOn ? maximumResults() : std::nullopt;
    std::optional<std::int64_t> criterion;
    // A criterion is passed only together with a maximum, and it is the selected item's tag.
    if (maximum && selectionCriterionPopUpButton_->selectedItem() != nullptr)
        criterion = selectionCriterionPopUpButton_->selectedItem()->tag();
    // The completion handler is optional, and the sheet is dismissed either way.
    if (completionHandler_)
        completionHandler_(titleTextField_->stringValue(), predicate, maximum, criterion,
                           enableAutomaticUpdatesButton_->state() == ControlStateValue::on);
    dismissController(sender);
}

void LXSmartPlaylistEditorViewController::cancel(Object *sender) {
    dismissController(sender);
}

void registerSmartPlaylistEditor(appkit::InterfaceRegistry &registry) {
    // The controller class and its view builder are registered under the same name.
    registry.registerClass(editorInterfaceName, [] { return std::make_shared<LXSmartPlaylistEditorViewController>(); });
    registry.registerView(editorInterfaceName, buildSmartPlaylistEditorView);
}
