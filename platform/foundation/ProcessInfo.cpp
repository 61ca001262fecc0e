/*
 * Answers the operating system version from one process-wide instance: a version set through
 * setOperatingSystemVersion, or otherwise the fixed default version.
 */
#include "platform/foundation/ProcessInfo.h"

#include <mutex>

namespace foundation {

namespace {

// The version whose behaviour the platform stand-ins give.
constexpr OperatingSystemVersion standInVersion{15, 0, 0};

// Guards testVersion, so a set on one thread never overlaps a read on another; an empty
// testVersion means the default is answered.
std::mutex versionMutex;
std::optional<OperatingSystemVersion> testVersion;

} // namespace

ProcessInfo &ProcessInfo::processInfo() {
    static ProcessInfo info;
    return info;
}

OperatingSystemVersion ProcessInfo::operatingSystemVersion() const {
    std::lock_guard lock(versionMutex);
    return testVersion.value_or(standInVersion);
}

void ProcessInfo::setOperatingSystemVersion(std::optional<OperatingSystemVersion> version) {
    std::lock_guard lock(versionMutex);
    testVersion = version;
}

} // namespace foundation
