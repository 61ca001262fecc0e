/*
 * Hands out the one shared logger, built on the first call.
 */
#include "hardware/HalvoriaLog.h"

namespace halvoria {

const oslog::Logger &log() {
    static const oslog::Logger &shared = *new oslog::Logger("org.lyrafon.Halvoria", "AudioObject");
    return shared;
}

} // namespace halvoria
