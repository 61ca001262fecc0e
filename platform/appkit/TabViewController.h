#pragma once

#include "platform/appkit/Image.h"
#include "platform/appkit/ViewController.h"

#include <memory>
#include <string>
#include <vector>

class QTabBar;
class QStackedWidget;

namespace appkit {

// One tab of a tab view controller (NSTabViewItem).
class TabViewItem : public Object {
public:
    explicit TabViewItem(std::shared_ptr<ViewController> controller);
    static std::shared_ptr<TabViewItem> make(std::shared_ptr<ViewController> controller) {
        return std::make_shared<TabViewItem>(std::move(controller));
    }

    const std::shared_ptr<ViewController> &viewController() const { return controller_; }
    // The controller's title unless set.
    std::string label() const { return label_.empty() ? controller_->title() : label_; }
    void setLabel(std::string label) { label_ = std::move(label); }
    const Image &image() const { return image_; }
    void setImage(Image image) { image_ = std::move(image); }
    const std::string &identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

private:
    std::shared_ptr<ViewController> controller_;
    std::string label_;
    Image image_;
    std::string identifier_;
};

// A tab view controller (NSTabViewController): its tabs' controllers are its children; a tab's view loads
// when the tab is first selected; switching tabs hides one view and shows the other, so the controllers
// hear viewWillDisappear and viewWillAppear. The tab bar sits on top (or is absent for the none style; the
// toolbar style shows it on top too and titles the window after the selected tab). Main thread only.
class TabViewController : public ViewController {
public:
    enum class TabStyle : int {
        segmentedControlOnTop = 0,
        segmentedControlOnBottom = 1,
        toolbar = 2,
        unspecified = -1
    };

    explicit TabViewController(std::string interfaceName = {});
    ~TabViewController() override;

    TabStyle tabStyle() const { return tabStyle_; }
    void setTabStyle(TabStyle style) { tabStyle_ = style; }

    const std::vector<std::shared_ptr<TabViewItem>> &tabViewItems() const { return items_; }
    void addTabViewItem(std::shared_ptr<TabViewItem> item);
    virtual void insertTabViewItem(std::shared_ptr<TabViewItem> item, int index);
    void removeTabViewItem(const std::shared_ptr<TabViewItem> &item);

    int selectedTabViewItemIndex() const { return selected_; }
    void setSelectedTabViewItemIndex(int index);

    void loadView() override;

protected:
    virtual void willSelectTabViewItem(const std::shared_ptr<TabViewItem> &item) { (void)item; }
    virtual void didSelectTabViewItem(const std::shared_ptr<TabViewItem> &item) { (void)item; }

private:
    void showSelected();

    TabStyle tabStyle_ = TabStyle::segmentedControlOnTop;
    std::vector<std::shared_ptr<TabViewItem>> items_;
    int selected_ = -1;
    QTabBar *tabBar_ = nullptr;
    QStackedWidget *stack_ = nullptr;
};

} // namespace appkit
