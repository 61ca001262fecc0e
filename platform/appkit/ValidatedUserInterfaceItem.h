#pragma once

#include "platform/appkit/Object.h"

namespace appkit {

// What validation may read of a menu item, toolbar item, control or Touch Bar item.
class ValidatedUserInterfaceItem {
public:
    virtual ~ValidatedUserInterfaceItem() = default;

    // Empty when the item has no action.
    virtual Selector action() const = 0;
    virtual int tag() const = 0;
};

} // namespace appkit
