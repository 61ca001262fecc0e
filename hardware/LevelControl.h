#pragma once

#include "hardware/AudioControl.h"

namespace halvoria {

// A level: a control whose value is a scalar and a decibel value (class 'levl').
class LevelControl : public AudioControl {
public:
    using AudioControl::AudioControl;

    // The kind's class its class says; a class the kind does not know is logged at debug level and gives a
    // plain LevelControl. Fails when the class cannot be read. The id must be 2 or more.
    static std::shared_ptr<LevelControl> make(AudioObjectID objectID);
};

} // namespace halvoria
