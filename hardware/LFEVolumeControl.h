#pragma once

#include "hardware/LevelControl.h"

namespace halvoria {

// The volume of the low-frequency effects channel (class 'subv').
class LFEVolumeControl : public LevelControl {
public:
    using LevelControl::LevelControl;
};

} // namespace halvoria
