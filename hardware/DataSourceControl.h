#pragma once

#include "hardware/SelectorControl.h"

namespace halvoria {

// The choice of a data source (class 'dsrc').
class DataSourceControl : public SelectorControl {
public:
    using SelectorControl::SelectorControl;
};

} // namespace halvoria
