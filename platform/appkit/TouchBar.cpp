/*
 * Hands out the delegate's touch bar items, made once per identifier, and validates the visible
 * button items against the target their action reaches.
 */
#include "platform/appkit/TouchBar.h"

#include "platform/appkit/TouchBarItem.h"
#include "platform/appkit/ActionRouter.h"

namespace appkit {

std::shared_ptr<TouchBarItem> TouchBar::itemForIdentifier(const std::string &identifier) {
    if (const auto found = items_.find(identifier); found != items_.end())
        return found->second;
    TouchBarDelegate *delegate = delegate_.get();
    std::shared_ptr<TouchBarItem> item =
        delegate != nullptr ? delegate->makeItemForIdentifier(*this, identifier) : nullptr;
    // A null is not cached, so the delegate is asked again next time.
    if (item != nullptr)
        items_.emplace(identifier, item);
    return item;
}

void TouchBar::validateItems() {
    for (const std::string &identifier : itemIdentifiers()) {
        const std::shared_ptr<TouchBarItem> item = itemForIdentifier(identifier);
        // Only button items are validated, and validating can make items the delegate has not made
        // yet.
        auto *button = dynamic_cast<ButtonTouchBarItem *>(item.get());
        if (button == nullptr || !button->isVisible() || button->action().empty())
            continue;
        // Without a target the item keeps its state, as the application's own Touch Bar validation does.
        if (Object *target = ActionRouter::targetForAction(button->action(), button->target(), button))
            button->setEnabled(target->validateUserInterfaceItem(*button));
    }
}

} // namespace appkit
