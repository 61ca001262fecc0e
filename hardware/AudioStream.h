#pragma once

#include "hardware/AudioObject.h"

namespace halvoria {

// One stream of a device: a direction with its channels and formats (class 'astr').
class AudioStream : public AudioObject {
public:
    using AudioObject::AudioObject;
};

} // namespace halvoria
