/*
 * Keeps a list of tab items whose controllers are its children, and a selected index. Once the
 * view is loaded, a QTabBar and a QStackedWidget hold one tab and one page per item, in the list's
 * order. Before that, adding, removing and selecting only change the list, the children and
 * selected_. Pages start empty; showSelected puts a controller's view in its page when that page
 * is first shown.
 */
#include "platform/appkit/TabViewController.h"

#include "platform/appkit/Window.h"

#include <QIcon>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

namespace appkit {

TabViewItem::TabViewItem(std::shared_ptr<ViewController> controller) : controller_(std::move(controller)) {}

TabViewController::TabViewController(std::string interfaceName) : ViewController(std::move(interfaceName)) {}

TabViewController::~TabViewController() = default;

void TabViewController::loadView() {
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tabBar_ = new QTabBar;
    tabBar_->setDrawBase(false);
    tabBar_->setExpanding(false);
    tabBar_->setFocusPolicy(Qt::TabFocus);
    // With no style the bar is built but hidden, so bar and stack indices still match.
    tabBar_->setVisible(tabStyle_ != TabStyle::unspecified);
    stack_ = new QStackedWidget;
    if (tabStyle_ == TabStyle::segmentedControlOnBottom) {
        layout->addWidget(stack_, 1);
        layout->addWidget(tabBar_, 0, Qt::AlignHCenter);
    } else {
        layout->addWidget(tabBar_, 0, Qt::AlignHCenter);
        layout->addWidget(stack_, 1);
    }
    setView(view);
    for (std::size_t index = 0; index < items_.size(); ++index) {
        tabBar_->insertTab(static_cast<int>(index), QString::fromStdString(items_[index]->label()));
        stack_->insertWidget(static_cast<int>(index), new QWidget);
    }
    // The index test skips the echo of a selection the code made itself.
    QObject::connect(tabBar_, &QTabBar::currentChanged, view, [this](int index) {
        if (index != selected_)
            setSelectedTabViewItemIndex(index);
    });
    showSelected();
}

void TabViewController::addTabViewItem(std::shared_ptr<TabViewItem> item) {
    insertTabViewItem(std::move(item), static_cast<int>(items_.size()));
}

void TabViewController::insertTabViewItem(std::shared_ptr<TabViewItem> item, int index) {
    // Out-of-range indices are clamped: 10 into three items appends at 3.
    index = std::clamp(index, 0, static_cast<int>(items_.size()));
    insertChild(item->viewController(), static_cast<std::size_t>(index));
    items_.insert(items_.begin() + index, item);
    if (stack_ != nullptr) {
        // Blocked because inserting into an empty bar makes Qt announce a current-index change.
        const QSignalBlocker blocker(tabBar_);
        tabBar_->insertTab(index, QIcon(item->image().isNull() ? QPixmap() : item->image().pixmap()),
                           QString::fromStdString(item->label()));
        stack_->insertWidget(index, new QWidget);
    }
    // The first item becomes the selection; an insertion at or before the selected index shifts it
    // to the same item: selected 2, insert at 1, selected 3.
    if (selected_ < 0)
        setSelectedTabViewItemIndex(0);
    else if (index <= selected_)
        ++selected_;
}

void TabViewController::removeTabViewItem(const std::shared_ptr<TabViewItem> &item) {
    const auto found = std::find(items_.begin(), items_.end(), item);
    if (found == items_.end())
        return;
    const int index = static_cast<int>(found - items_.begin());
    item->viewController()->removeFromParent();
    if (stack_ != nullptr) {
        QWidget *page = stack_->widget(index);
        // The view leaves the page first, so deleting the page does not delete the view.
        if (item->viewController()->isViewLoaded())
            item->viewController()->view()->setParent(nullptr);
        stack_->removeWidget(page);
        delete page;
        const QSignalBlocker blocker(tabBar_);
        tabBar_->removeTab(index);
    }
    items_.erase(found);
    // Three items, selected 2, remove index 2: selected becomes 1; an empty list gives -1.
    if (selected_ >= static_cast<int>(items_.size()))
        selected_ = static_cast<int>(items_.size()) - 1;
    else if (index < selected_)
        --selected_;
    showSelected();
}

void TabViewController::setSelectedTabViewItemIndex(int index) {
    if (index < 0 || index >= static_cast<int>(items_.size()))
        return;
    // Before the view loads, reselecting the same index still runs the will/did calls.
    if (index == selected_ && stack_ != nullptr && stack_->currentIndex() == index)
        return;
    willSelectTabViewItem(items_[static_cast<std::size_t>(index)]);
    selected_ = index;
    showSelected();
    didSelectTabViewItem(items_[static_cast<std::size_t>(index)]);
}

void TabViewController::showSelected() {
    if (stack_ == nullptr || selected_ < 0)
        return;
    const std::shared_ptr<TabViewItem> &item = items_[static_cast<std::size_t>(selected_)];
    QWidget *page = stack_->widget(selected_);
    // The tab's view loads when the tab is first shown.
    if (page->layout() == nullptr) {
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(item->viewController()->view());
    }
    {
        const QSignalBlocker blocker(tabBar_);
        // Blocked so this change does not come back through the currentChanged handler.
        tabBar_->setCurrentIndex(selected_);
    }
    stack_->setCurrentIndex(selected_);
    if (tabStyle_ == TabStyle::toolbar) {
        if (Window *window = this->window())
            window->setTitle(item->label());
    }
}

} // namespace appkit
