#pragma once

#include "hardware/AudioObject.h"

namespace halvoria {

// A tap that captures the audio of chosen processes (class 'tcls').
class AudioTap : public AudioObject {
public:
    using AudioObject::AudioObject;
};

} // namespace halvoria
