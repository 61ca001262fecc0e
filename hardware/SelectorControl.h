#pragma once

#include "hardware/AudioControl.h"

namespace halvoria {

// A selector: a control that picks items from a list (class 'slct').
class SelectorControl : public AudioControl {
public:
    using AudioControl::AudioControl;

    // The kind's class its class says; a class the kind does not know is logged at debug level and gives a
    // plain SelectorControl. Fails when the class cannot be read. The id must be 2 or more.
    static std::shared_ptr<SelectorControl> make(AudioObjectID objectID);
};

} // namespace halvoria
