#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>
#include <unistd.h>

namespace test_support {

// Points the per-user folders (XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, and XDG_RUNTIME_DIR with
// mode 0700) at a fresh folder of this process, so that no test reads or writes a developer's own settings
// or library, and two test binaries running at once never share a file. PULSE_SERVER goes too: the device
// layer finds no sound server but the one a test starts for itself. Made by the test mains before anything runs;
// removes the folder, with everything in it, when the process ends normally.
class IsolatedUserFolders {
public:
    IsolatedUserFolders() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lyrafon-home-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        root_ = pattern;
        owner_ = ::getpid();
        for (const auto &[variable, folder] :
             {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
              std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_RUNTIME_DIR", "runtime"}}) {
            const std::filesystem::path path = root_ / folder;
            std::filesystem::create_directory(path);
            ::setenv(variable, path.c_str(), 1);
        }
        std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
        ::unsetenv("PULSE_SERVER");
    }
    ~IsolatedUserFolders() {
        // A child that forked from a test (death tests) leaves the folder to its parent.
        if (::getpid() != owner_)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    IsolatedUserFolders(const IsolatedUserFolders &) = delete;
    IsolatedUserFolders &operator=(const IsolatedUserFolders &) = delete;

    const std::filesystem::path &root() const { return root_; }

private:
    std::filesystem::path root_;
    pid_t owner_ = 0;
};

} // namespace test_support
