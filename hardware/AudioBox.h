#pragma once

#include "hardware/AudioObject.h"

namespace halvoria {

// A box: a piece of hardware that holds devices and clock devices (class 'abox').
class AudioBox : public AudioObject {
public:
    using AudioObject::AudioObject;
};

} // namespace halvoria
