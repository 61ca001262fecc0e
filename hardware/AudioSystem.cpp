#include "hardware/AudioSystem.h"

namespace halvoria {

const std::shared_ptr<AudioSystem> &AudioSystem::instance() {
    // Never destroyed, so that its listeners stay registered until the process ends.
    static const auto &shared =
        *new std::shared_ptr<AudioSystem>(detail::construct<AudioSystem>(kAudioObjectSystemObject));
    return shared;
}

} // namespace halvoria
