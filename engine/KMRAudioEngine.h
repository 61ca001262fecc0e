#pragma once

#include "platform/foundation/URL.h"
#include "platform/log/Logger.h"

#include <cstdint>
#include <optional>
#include <string>
#include <typeinfo>

// The engine's identifiers (error domains, decoder and encoder names, file types) are its
// reverse-DNS prefix followed by a fixed suffix: KMR_AUDIO_ENGINE_IDENTIFIER("InputSource") is
// "org.lyrafon.AudioEngine.InputSource". A macro, so that each identifier is one constant array
// whose address is as fixed as its text (decoder names are matched by identity).
#define KMR_AUDIO_ENGINE_IDENTIFIER(suffix) "org.lyrafon.AudioEngine." suffix

// The subsystem under which the engine logs.
inline constexpr char KMRAudioEngineLogSubsystem[] = "org.lyrafon.AudioEngine";

// The engine's logs, one category per component.
namespace kmr::log {

const oslog::Logger &inputSource();
const oslog::Logger &outputTarget();
const oslog::Logger &audioDecoder();
const oslog::Logger &dsdDecoder();
const oslog::Logger &audioEncoder();
const oslog::Logger &audioFile();
const oslog::Logger &audioPlayer();

} // namespace kmr::log

namespace kmr {

// The name of a class as written in the source ("KMRFLACDecoder"), for logs.
std::string className(const std::type_info &type);

// The description of an engine object: "<ClassName 0x...: "file name">" with the display name of
// the URL's path, or "<ClassName 0x...>" without URL.
std::string describeObject(const std::type_info &type, const void *object, const std::optional<foundation::URL> &url);

// Logs the failure of a C library call as "<what>: <the C library's message> (<errno>)" ("fopen
// failed: No such file or directory (2)") and answers the errno value.
int logCLibraryFailure(const oslog::Logger &log, const std::string &what, oslog::Level level = oslog::Level::error);

} // namespace kmr
