#pragma once

#include "hardware/LevelControl.h"

namespace halvoria {

// A volume (class 'vlme').
class VolumeControl : public LevelControl {
public:
    using LevelControl::LevelControl;
};

} // namespace halvoria
