#pragma once

#include "hardware/AudioPlugIn.h"

namespace halvoria {

// A plug-in that manages the endpoints of one transport type (class 'trpm').
class AudioTransportManager : public AudioPlugIn {
public:
    using AudioPlugIn::AudioPlugIn;
};

} // namespace halvoria
