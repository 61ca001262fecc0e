#pragma once

#include "hardware/BooleanControl.h"

namespace halvoria {

// A talkback switch (class 'talb').
class TalkbackControl : public BooleanControl {
public:
    using BooleanControl::BooleanControl;
};

} // namespace halvoria
