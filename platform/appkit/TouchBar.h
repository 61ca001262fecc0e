#pragma once

#include "platform/appkit/Object.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace appkit {

class TouchBar;
class TouchBarItem;

// Makes a Touch Bar's items (NSTouchBarDelegate). Held weakly.
class TouchBarDelegate {
public:
    virtual ~TouchBarDelegate() = default;
    virtual std::shared_ptr<TouchBarItem> makeItemForIdentifier(TouchBar &touchBar, const std::string &identifier) = 0;
};

// A Touch Bar model (NSTouchBar): its identifiers and the items its delegate makes for them. Not shown
// anywhere; the validation of its button items runs as AppKit's would.
class TouchBar : public Object {
public:
    TouchBar() = default;

    TouchBarDelegate *delegate() const { return delegate_.get(); }
    void setDelegate(TouchBarDelegate *delegate) { delegate_ = delegate; }
    const std::string &customizationIdentifier() const { return customizationIdentifier_; }
    void setCustomizationIdentifier(std::string identifier) { customizationIdentifier_ = std::move(identifier); }
    const std::vector<std::string> &defaultItemIdentifiers() const { return defaultItemIdentifiers_; }
    void setDefaultItemIdentifiers(std::vector<std::string> identifiers) {
        defaultItemIdentifiers_ = std::move(identifiers);
    }
    // The identifiers shown: the defaults (nothing is customised).
    const std::vector<std::string> &itemIdentifiers() const { return defaultItemIdentifiers_; }

    // The item for the identifier, made by the delegate on first use; null when it makes none.
    std::shared_ptr<TouchBarItem> itemForIdentifier(const std::string &identifier);

    // Brings each visible button item's enabled state up to date from the target of its action (its
    // validateUserInterfaceItem); an item whose action finds no target keeps its state.
    void validateItems();

private:
    Weak<TouchBarDelegate> delegate_;
    std::string customizationIdentifier_;
    std::vector<std::string> defaultItemIdentifiers_;
    std::map<std::string, std::shared_ptr<TouchBarItem>, std::less<>> items_;
};

} // namespace appkit
