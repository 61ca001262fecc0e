#pragma once

#include "hardware/AudioControl.h"

namespace halvoria {

// A switch: a control that is on or off (class 'togl').
class BooleanControl : public AudioControl {
public:
    using AudioControl::AudioControl;

    // The kind's class its class says; a class the kind does not know is logged at debug level and gives a
    // plain BooleanControl. Fails when the class cannot be read. The id must be 2 or more.
    static std::shared_ptr<BooleanControl> make(AudioObjectID objectID);
};

} // namespace halvoria
