#pragma once

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"

// Adopted by a library window's content controller to add its own keys to the window's archive, after the
// window controller's, and to read them back.
class LXRestorableState {
public:
    virtual ~LXRestorableState() = default;
    virtual void encodeRestorableStateWithCoder(foundation::NSKeyedArchiver &coder) = 0;
    virtual void restoreStateWithCoder(const foundation::NSKeyedUnarchiver &coder) = 0;
};
