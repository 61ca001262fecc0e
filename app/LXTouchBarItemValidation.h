#pragma once

namespace appkit {
class TouchBarItem;
}

// Asked by the application's Touch Bar validation for the items whose action goes to the adopter: whether
// the item is enabled. The adopter may also bring the item's image up to date (play or pause).
class LXTouchBarItemValidation {
public:
    virtual ~LXTouchBarItemValidation() = default;
    virtual bool validateTouchBarItem(appkit::TouchBarItem &item) = 0;
};
