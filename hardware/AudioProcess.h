#pragma once

#include "hardware/AudioObject.h"

namespace halvoria {

// A client process of the hardware interface (class 'clnt').
class AudioProcess : public AudioObject {
public:
    using AudioObject::AudioObject;
};

} // namespace halvoria
