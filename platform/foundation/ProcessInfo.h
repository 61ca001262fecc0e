#pragma once

#include <cstdint>
#include <optional>

namespace foundation {

struct OperatingSystemVersion {
    std::int64_t majorVersion = 0;
    std::int64_t minorVersion = 0;
    std::int64_t patchVersion = 0;

    auto operator<=>(const OperatingSystemVersion &) const = default;
};

// What the process knows of the system it runs on. Code written for the original platform asks it which
// version's behaviour to expect; this stand-in answers the version it behaves as, unless a test has set
// another one to see the older behaviour.
class ProcessInfo {
public:
    static ProcessInfo &processInfo();

    OperatingSystemVersion operatingSystemVersion() const;
    bool isOperatingSystemAtLeastVersion(const OperatingSystemVersion &version) const {
        return operatingSystemVersion() >= version;
    }

    // For tests: the version to answer from now on, or (nothing) the stand-in's own again. Safe from any
    // thread.
    void setOperatingSystemVersion(std::optional<OperatingSystemVersion> version);

private:
    ProcessInfo() = default;
};

} // namespace foundation
