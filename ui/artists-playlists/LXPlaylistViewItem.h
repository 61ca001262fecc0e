#pragma once

#include "ui/albums/LXCollectionViewItem.h"

#include "library/LXPlaylist.h"
#include "library/LXSmartPlaylist.h"

#include "app/LXLibraryBrowsers.h"

#include "platform/appkit/CollectionViewElement.h"
#include "platform/appkit/TextFieldDelegate.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <string>

class LXLibrary;

namespace appkit {
class ImageView;
class TextField;
} // namespace appkit

// One row of the playlist sidebar: an icon and the title of a playlist or smart playlist. The title is
// renamed in place, and only while the row is selected: the new title is written when the edit is about to
// end, and a refused write (a title another row of the table already has) keeps the field editing with what
// was typed. Escape abandons the edit. The sidebar stores the row's LXPlaylistContainer as the represented
// object (Value::object) and configures the row, first without a record while the record loads. Main thread
// only.
class LXPlaylistViewItem : public LXCollectionViewItem, public appkit::TextFieldDelegate {
public:
    static const std::string &itemIdentifier();

    LXPlaylistViewItem();

    const std::shared_ptr<LXLibrary> &library() const { return library_; }

    // The record's title, or the grey placeholder for none or an empty title; the library is kept (also when
    // none) for the rename.
    virtual void configure(const std::optional<LXPlaylist> &playlist, std::shared_ptr<LXLibrary> library);
    virtual void configure(const std::optional<LXSmartPlaylist> &smartPlaylist, std::shared_ptr<LXLibrary> library);

    // The container of the represented object, if it holds one.
    std::optional<LXPlaylistContainer> container() const;
    appkit::ImageView *iconView() const { return iconView_; }
    // The name of the icon's symbol, for what the row shows.
    const std::string &iconName() const { return iconName_; }

    void viewDidLoad() override;
    void viewDidLayout() override;
    void setSelected(bool selected) override;

    bool textShouldEndEditing(appkit::TextField &field) override;
    void textDidEndEditing(appkit::TextField &field) override;
    bool doCommandBySelector(appkit::TextField &field, const appkit::Selector &selector) override;

private:
    void show(const std::optional<std::string> &title, const char *placeholder, const char *icon);
    void focusCollectionView();

    std::shared_ptr<LXLibrary> library_;
    appkit::ImageView *iconView_ = nullptr;
    std::string iconName_;
};

// The header of a sidebar section: its name, set by the sidebar ("Playlists", "Smart Playlists").
class LXPlaylistViewHeader : public appkit::CollectionViewElement {
public:
    static const std::string &identifier();

    explicit LXPlaylistViewHeader(QWidget *parent = nullptr);

    appkit::TextField *textField() const { return textField_; }

private:
    QPointer<appkit::TextField> textField_;
};
