/*
 * Creates the default backend: a new VirtualBackend on every call.
 */
#include "platform/coreaudio/hal/DefaultBackend.h"

#include "platform/coreaudio/hal/VirtualBackend.h"

namespace hal {

std::shared_ptr<Backend> makeDefaultBackend() {
    return std::make_shared<VirtualBackend>();
}

} // namespace hal
