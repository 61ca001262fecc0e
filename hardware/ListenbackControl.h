#pragma once

#include "hardware/BooleanControl.h"

namespace halvoria {

// A listenback switch (class 'lsnb').
class ListenbackControl : public BooleanControl {
public:
    using BooleanControl::BooleanControl;
};

} // namespace halvoria
