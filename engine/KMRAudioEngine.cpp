/*
 * Supplies the engine's per-component loggers, each made on first use and then shared, plus
 * helpers that turn a type_info into a readable class name, describe an object by class, address
 * and file name, and log a failed C library call with its errno text.
 */
#include "engine/KMRAudioEngine.h"

#include <cxxabi.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kmr::log {

namespace {

// Never destroyed: components log from their destructors, which may run while static objects are
// being torn down.
const oslog::Logger &make(const char *category) {
    return *new oslog::Logger(KMRAudioEngineLogSubsystem, category);
}

} // namespace

const oslog::Logger &inputSource() {
    // The function-local static makes the logger once, on the first call, even when threads race
    // for it; the reference then stays valid for the life of the process.
    static const oslog::Logger &log = make("InputSource");
    return log;
}

const oslog::Logger &outputTarget() {
    static const oslog::Logger &log = make("OutputTarget");
    return log;
}

const oslog::Logger &audioDecoder() {
    static const oslog::Logger &log = make("AudioDecoder");
    return log;
}

const oslog::Logger &dsdDecoder() {
    static const oslog::Logger &log = make("DSDDecoder");
    return log;
}

const oslog::Logger &audioEncoder() {
    static const oslog::Logger &log = make("AudioEncoder");
    return log;
}

const oslog::Logger &audioFile() {
    static const oslog::Logger &log = make("AudioFile");
    return log;
}

const oslog::Logger &audioPlayer() {
    static const oslog::Logger &log = make("AudioPlayer");
    return log;
}

} // namespace kmr::log

namespace kmr {

std::string className(const std::type_info &type) {
    int status = 0;
    char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // __cxa_demangle reports success with status 0; on any failure the mangled name is kept. free
    // accepts a null pointer, so it runs on both paths.
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    return name;
}

std::string describeObject(const std::type_info &type, const void *object, const std::optional<foundation::URL> &url) {
    std::string text = "<" + className(type);
    // Ample for " 0x" followed by the digits of a 64-bit pointer and the NUL.
    char address[32];
    std::snprintf(address, sizeof address, " %p", object);
    text += address;
    if (url)
        text += ": \"" + url->lastPathComponent() + "\"";
    return text + ">";
}

int logCLibraryFailure(const oslog::Logger &log, const std::string &what, oslog::Level level) {
    // errno is captured first, because building the message and logging can change it.
    const int code = errno;
    log.write(level, "%s: %{public}s (%d)", what, std::strerror(code), code);
    return code;
}

} // namespace kmr
