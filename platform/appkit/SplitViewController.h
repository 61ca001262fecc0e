#pragma once

#include "platform/appkit/Responder.h"
#include "platform/appkit/ViewController.h"

#include <QSplitter>

#include <memory>
#include <string>
#include <vector>

namespace appkit {

// One pane of a split view controller (NSSplitViewItem): a plain item, a sidebar (which keeps its width
// when the window resizes) or a content list.
class SplitViewItem : public Object {
public:
    enum class Behavior { plain, sidebar, contentList };

    SplitViewItem(std::shared_ptr<ViewController> controller, Behavior behavior);
    static std::shared_ptr<SplitViewItem> splitViewItemWithViewController(std::shared_ptr<ViewController> controller);
    static std::shared_ptr<SplitViewItem> sidebarWithViewController(std::shared_ptr<ViewController> controller);
    static std::shared_ptr<SplitViewItem> contentListWithViewController(std::shared_ptr<ViewController> controller);

    const std::shared_ptr<ViewController> &viewController() const { return controller_; }
    Behavior behavior() const { return behavior_; }
    double minimumThickness() const { return minimumThickness_; }
    void setMinimumThickness(double thickness) { minimumThickness_ = thickness; }
    // The pane never gets narrower than this fraction of the split view's width (0: no such limit).
    double minimumWidthFraction() const { return minimumWidthFraction_; }
    void setMinimumWidthFraction(double fraction) { minimumWidthFraction_ = fraction; }

private:
    std::shared_ptr<ViewController> controller_;
    Behavior behavior_;
    double minimumThickness_;
    double minimumWidthFraction_ = 0;
};

// The split view of a split view controller (NSSplitView) over QSplitter, side by side. With an autosave
// name its divider positions are saved in the user defaults under "NSSplitView Subview Frames <name>" each
// time a divider moves, and applied when the view first shows; without one nothing is saved.
class SplitView : public QSplitter, public Responder {
public:
    explicit SplitView(QWidget *parent = nullptr);

    const std::string &identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    const std::string &autosaveName() const { return autosaveName_; }
    void setAutosaveName(std::string name);
    static std::string defaultsKey(const std::string &name) { return "NSSplitView Subview Frames " + name; }

    // Called by the controller: each pane's minimum width and minimum fraction of the whole, in order.
    struct PaneMinimum {
        int width = 0;
        double fraction = 0;
    };
    void setPaneMinimums(std::vector<PaneMinimum> minimums);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyMinimums(int width);
    void save() const;
    bool restore();

    std::string identifier_;
    std::string autosaveName_;
    std::vector<PaneMinimum> minimums_;
    bool restored_ = false;
};

// A split view controller (NSSplitViewController): its items' controllers are its children and their views
// the split view's panes, in order. An item removed keeps its controller (and state) for whoever holds
// the item; its view leaves the split view, so its controller hears viewWillDisappear, and an item added
// shows, so its controller hears viewWillAppear. Main thread only.
class SplitViewController : public ViewController {
public:
    explicit SplitViewController(std::string interfaceName = {});
    ~SplitViewController() override;

    SplitView *splitView();
    const std::vector<std::shared_ptr<SplitViewItem>> &splitViewItems() const { return items_; }
    void addSplitViewItem(std::shared_ptr<SplitViewItem> item);
    void insertSplitViewItem(std::shared_ptr<SplitViewItem> item, int index);
    void removeSplitViewItem(const std::shared_ptr<SplitViewItem> &item);

    void loadView() override;

private:
    void updateFractions();

    std::vector<std::shared_ptr<SplitViewItem>> items_;
};

} // namespace appkit
