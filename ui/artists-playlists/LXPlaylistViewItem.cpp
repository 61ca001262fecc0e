/*
 * A sidebar row and a section header. The row builds an icon view and a borderless title field
 * when its view loads, lays them out by hand, and shows a title or a grey placeholder beside the
 * kind's symbol. Its title is editable only while the row is selected; as the delegate of the
 * field, the row writes the rename in a synchronous transaction when editing is about to end and
 * refuses the end when the write fails. Both a finished edit and Escape return the focus to the
 * collection view.
 */
#include "ui/artists-playlists/LXPlaylistViewItem.h"

#include "library/LXCollection.h"
#include "library/LXLibrary.h"

#include "platform/appkit/Font.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/SymbolImages.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Value.h"
#include "platform/log/Logger.h"

#include <QHBoxLayout>

using vantordb::Database;

namespace {

constexpr double cornerRadius = 2;
constexpr int iconSide = 16;
// Space between the icon and the title, in points.
constexpr int gap = 6;

} // namespace

const std::string &LXPlaylistViewItem::itemIdentifier() {
    static const std::string identifier = "LXPlaylistViewItem";
    return identifier;
}

LXPlaylistViewItem::LXPlaylistViewItem() : LXCollectionViewItem(itemIdentifier()) {}

// Makes the row the field's delegate, so the text-field callbacks below come here, and registers
// the field and icon view with the base item.
void LXPlaylistViewItem::viewDidLoad() {
    LXCollectionViewItem::viewDidLoad();
    setSelectionCornerRadius(cornerRadius);
    setBackgroundCornerRadius(cornerRadius);
    setContextualSelectionLineWidth(2);
    iconView_ = new appkit::ImageView(view());
    auto *field = appkit::TextField::textFieldWithString("");
    field->setParent(view());
    field->setBezeled(false);
    field->setDrawsBackground(false);
    field->setEditable(false);
    field->setSelectable(false);
    field->setDelegate(this);
    setTextField(field);
    setImageView(iconView_);
}

void LXPlaylistViewItem::viewDidLayout() {
    const QRect bounds = view()->rect();
    // The icon sits at x 0, centred vertically: a row 28 high puts it at y 6.
    iconView_->setGeometry(0, (bounds.height() - iconSide) / 2, iconSide, iconSide);
    if (appkit::TextField *field = textField()) {
        const int left = iconSide + gap;
        const int height = field->sizeHint().height();
        // The title starts at 16 + 6 = 22 and takes the remaining width, clamped at 0: a row 20
        // wide gives the title width 0.
        field->setGeometry(left, (bounds.height() - height) / 2, std::max(0, bounds.width() - left), height);
    }
    LXCollectionViewItem::viewDidLayout();
}

void LXPlaylistViewItem::configure(const std::optional<LXPlaylist> &playlist, std::shared_ptr<LXLibrary> library) {
    library_ = std::move(library);
    // Without a record, or with an empty title, the placeholder Playlist shows.
    show(playlist ? std::optional(playlist->title) : std::nullopt, "Playlist", "list.number");
}

void LXPlaylistViewItem::configure(const std::optional<LXSmartPlaylist> &smartPlaylist,
                                   std::shared_ptr<LXLibrary> library) {
    library_ = std::move(library);
    show(smartPlaylist ? std::optional(smartPlaylist->title) : std::nullopt, "Smart Playlist", "gearshape.fill");
}

void LXPlaylistViewItem::show(const std::optional<std::string> &title, const char *placeholder, const char *icon) {
    // view() loads the view, so the field and icon view exist before they are set.
    if (!isViewLoaded())
        view();
    appkit::TextField *field = textField();
    if (title && !title->empty()) {
        field->setStringValue(*title);
    } else {
        // The value is cleared so that the placeholder shows rather than an older title.
        field->setObjectValue(foundation::Value());
        field->setPlaceholderString(placeholder);
    }
    iconName_ = icon;
    // A symbol name that yields no image leaves an empty image.
    iconView_->setImage(appkit::SymbolImages::systemSymbol(icon).value_or(appkit::Image()));
}

// A copy of the represented object when it holds an LXPlaylistContainer; any other value gives
// none.
std::optional<LXPlaylistContainer> LXPlaylistViewItem::container() const {
    const std::shared_ptr<const LXPlaylistContainer> container =
        representedObject().asObject<const LXPlaylistContainer>();
    return container ? std::optional(*container) : std::nullopt;
}

void LXPlaylistViewItem::setSelected(bool selected) {
    LXCollectionViewItem::setSelected(selected);
    if (appkit::TextField *field = textField()) {
        // A click on the title of the selected row starts a rename; other rows' titles only show. The title is
        // no stop of the keyboard's focus: moving the focus through the window never starts a rename.
        field->setEditable(selected);
        field->setSelectable(selected);
        field->setFocusPolicy(selected ? Qt::ClickFocus : Qt::NoFocus);
    }
}

// Returning false keeps the field editing; a row with no container or library logs and refuses as
// well.
bool LXPlaylistViewItem::textShouldEndEditing(appkit::TextField &field) {
    const std::string title = field.stringValue();
    const std::optional<LXPlaylistContainer> container = this->container();
    if (!container || !library_) {
        oslog::Logger::defaultLog().error(
            "Missing playlist container in LXPlaylistViewItem.control(_:textShouldEndEditing:)");
        return false;
    }
    const bool playlist = container->kind == LXPlaylistContainer::Kind::playlist;
    try {
        // Both kinds update only the title column by id; a throw from the transaction lands in the
        // catch below.
        library_->collection()->performSynchronousTransaction([&](Database &db) {
            db.prepare(playlist ? "UPDATE playlist SET title = ?1 WHERE id = ?2;"
                                : "UPDATE smart_playlist SET title = ?1 WHERE id = ?2;")
                ->bind(title, 1)
                .bind(container->id, 2)
                .execute();
            return Database::TransactionCompletion::commit;
        });
    } catch (const std::exception &error) {
        // The title stays as typed, still editing, for the user to change.
        oslog::Logger::defaultLog().error(playlist ? "Error renaming playlist %d: %{public}@"
                                                   : "Error renaming smart playlist %d: %{public}@",
                                          container->id, std::string(error.what()));
        return false;
    }
    return true;
}

// Every ended edit hands the focus back to the grid.
void LXPlaylistViewItem::textDidEndEditing(appkit::TextField &) {
    focusCollectionView();
}

bool LXPlaylistViewItem::doCommandBySelector(appkit::TextField &field, const appkit::Selector &selector) {
    // Only cancelOperation:, the Escape command, is handled here; any other returns false and is
    // left to the field.
    if (selector != "cancelOperation:")
        return false;
    field.abortEditing();
    focusCollectionView();
    return true;
}

void LXPlaylistViewItem::focusCollectionView() {
    // With no collection view, or none in a window, the focus stays where it is.
    appkit::CollectionView *collection = collectionView();
    if (collection == nullptr)
        return;
    if (appkit::Window *window = appkit::Window::of(collection))
        window->makeFirstResponder(collection);
}

const std::string &LXPlaylistViewHeader::identifier() {
    static const std::string identifier = "LXPlaylistViewHeader";
    return identifier;
}

// A small bold label kept at the bottom of the header, inset 10 on the left and right.
LXPlaylistViewHeader::LXPlaylistViewHeader(QWidget *parent) : appkit::CollectionViewElement(parent) {
    textField_ = appkit::TextField::labelWithString({});
    textField_->setTextFont(appkit::Font::boldSystemFont(appkit::Font::smallSystemFontSize()));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(textField_, 1, Qt::AlignBottom);
}
