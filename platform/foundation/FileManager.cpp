#include "platform/foundation/FileManager.h"

#include "platform/foundation/Bundle.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace foundation {

namespace {

std::optional<std::string> absoluteVariable(const char *name) {
    const char *value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return std::nullopt;
    return std::string(value);
}

std::string homeFolder() {
    if (auto home = absoluteVariable("HOME"))
        return *home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    throw std::runtime_error("Error locating home folder: HOME is not set and the user has no home folder");
}

} // namespace

URL FileManager::applicationSupportDirectory() {
    std::string base;
    if (auto dataHome = absoluteVariable("XDG_DATA_HOME"))
        base = *dataHome;
    else
        base = homeFolder() + "/.local/share";
    return URL::fileURL(base, true).appendingPathComponent(Bundle::mainBundleIdentifier(), true);
}

URL FileManager::applicationConfigurationDirectory() {
    std::string base;
    if (auto configHome = absoluteVariable("XDG_CONFIG_HOME"))
        base = *configHome;
    else
        base = homeFolder() + "/.config";
    return URL::fileURL(base, true).appendingPathComponent(Bundle::mainBundleIdentifier(), true);
}

URL FileManager::temporaryDirectory() {
    return URL::fileURL(absoluteVariable("TMPDIR").value_or("/tmp"), true);
}

} // namespace foundation
