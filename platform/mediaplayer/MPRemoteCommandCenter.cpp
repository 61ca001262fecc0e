#include "platform/mediaplayer/MPRemoteCommandCenter.h"

namespace mediaplayer {

MPRemoteCommandCenter &MPRemoteCommandCenter::shared() {
    // Handlers stay registered until the process ends; the centre is never destroyed so that no handler
    // runs into a destroyed command during exit.
    static MPRemoteCommandCenter *const center = new MPRemoteCommandCenter;
    return *center;
}

} // namespace mediaplayer
