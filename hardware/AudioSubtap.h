#pragma once

#include "hardware/AudioObject.h"

namespace halvoria {

// A tap inside an aggregate device (class 'stap').
class AudioSubtap : public AudioObject {
public:
    using AudioObject::AudioObject;
};

} // namespace halvoria
