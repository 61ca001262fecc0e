#pragma once

// How the libpulse owners report a call that failed.
namespace coreaudio::pulse {

// Logs "<call> failed: <pa_strerror(error)> (<error>)" at error level to the default log.
void LogFailure(const char *call, int error);

} // namespace coreaudio::pulse
