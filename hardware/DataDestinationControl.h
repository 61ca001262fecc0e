#pragma once

#include "hardware/SelectorControl.h"

namespace halvoria {

// The choice of a data destination (class 'dest').
class DataDestinationControl : public SelectorControl {
public:
    using SelectorControl::SelectorControl;
};

} // namespace halvoria
