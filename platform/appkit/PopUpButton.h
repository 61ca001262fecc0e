#pragma once

#include "platform/appkit/Control.h"
#include "platform/appkit/Object.h"

#include <QComboBox>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace appkit {

class Menu;
class MenuItem;

// A pop-up button (NSPopUpButton): shows the selected item of its menu. Choosing an item sends that
// item's action when it has one, else the button's. The items are validated when the list opens, as a
// menu's; an item without an action of its own stays enabled, the button being its target. Selection set by
// code sends nothing. Main thread only.
class PopUpButton : public QComboBox, public Control {
public:
    explicit PopUpButton(QWidget *parent = nullptr);
    ~PopUpButton() override;

    std::shared_ptr<Menu> menu() const { return menu_; }
    void setMenu(std::shared_ptr<Menu> menu);

    std::shared_ptr<MenuItem> addItemWithTitle(const std::string &title);
    void addItemsWithTitles(const std::vector<std::string> &titles);
    void removeAllItems();
    int numberOfItems() const;
    std::shared_ptr<MenuItem> itemAtIndex(int index) const;
    std::shared_ptr<MenuItem> itemWithTitle(const std::string &title) const;
    int indexOfItemWithTag(int tag) const;

    std::shared_ptr<MenuItem> selectedItem() const;
    int indexOfSelectedItem() const { return currentIndex(); }
    std::string titleOfSelectedItem() const;
    void selectItemAtIndex(int index);
    bool selectItemWithTag(int tag);
    void selectItemWithTitle(const std::string &title);

    void showPopup() override;

protected:
    bool event(QEvent *event) override;

private:
    void rebuild();
    void chosen(int index);

    std::shared_ptr<Menu> menu_;
    std::uint64_t observer_ = 0;
    bool rebuilding_ = false;
};

} // namespace appkit
