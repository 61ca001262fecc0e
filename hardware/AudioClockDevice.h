#pragma once

#include "hardware/AudioObject.h"

namespace halvoria {

// A clock device: a source of timing that devices can follow (class 'aclk').
class AudioClockDevice : public AudioObject {
public:
    using AudioObject::AudioObject;
};

} // namespace halvoria
