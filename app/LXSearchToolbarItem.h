#pragma once

#include "app/LXLibraryClient.h"

#include "platform/appkit/SearchToolbarItem.h"

#include <memory>

namespace appkit {
class InterfaceRegistry;
class ViewController;
} // namespace appkit

class LXSearchField;

// The library window's search item: an LXSearchField wired once to a search-results controller (the class
// registered as "LXSearchResultsView"; an empty controller while there is none), which receives the
// field's "performSearch:" while the user types and is shown in the field's transient popover. The item
// owns the controller, the field owns the popover. Main thread only.
class LXSearchToolbarItem : public appkit::SearchToolbarItem, public LXLibraryClient {
public:
    static constexpr const char *identifier = "LXSearchLibraryToolbarItemIdentifier";
    static constexpr const char *searchResultsClassName = "LXSearchResultsView";

    LXSearchToolbarItem();
    ~LXSearchToolbarItem() override;

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    // Also the results controller's library.
    void setLibrary(std::shared_ptr<LXLibrary> library) override;

    const std::shared_ptr<appkit::ViewController> &searchResultsViewController() const {
        return searchResultsViewController_;
    }
    LXSearchField *libraryField() const;

private:
    std::shared_ptr<LXLibrary> library_;
    std::shared_ptr<appkit::ViewController> searchResultsViewController_;
};

void registerSearchToolbarItem(appkit::InterfaceRegistry &registry);
