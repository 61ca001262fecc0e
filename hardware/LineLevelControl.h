#pragma once

#include "hardware/SelectorControl.h"

namespace halvoria {

// The choice of a nominal line level (class 'nlvl').
class LineLevelControl : public SelectorControl {
public:
    using SelectorControl::SelectorControl;
};

} // namespace halvoria
