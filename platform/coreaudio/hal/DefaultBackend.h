#pragma once

#include "platform/coreaudio/hal/Backend.h"

#include <memory>

namespace hal {

// The backend the interface forwards to until a test installs another.
std::shared_ptr<Backend> makeDefaultBackend();

} // namespace hal
