#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

using test_support::ChildProcess;

namespace {

namespace fs = std::filesystem;

const std::string application = LYRAFON_APPLICATION;

// Sets, or with no value unsets, variables of this process's environment while it lives, so that a program
// started meanwhile inherits them; puts back what was there.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>> &variables) {
        for (const auto &[name, value] : variables) {
            const char *old = std::getenv(name.c_str());
            saved_.emplace(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
            assign(name, value);
        }
    }
    ~ScopedEnvironment() {
        for (const auto &[name, value] : saved_)
            assign(name, value);
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    static void assign(const std::string &name, const std::optional<std::string> &value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace

TEST(LyrafonBinary, WithoutADisplayItSaysWhyOnStandardErrorAndExitsWithStatus2) {
    const ScopedEnvironment noDisplay(
        {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}});
    // Standard error alone reaches the test; standard output goes nowhere.
    ChildProcess lyrafon("/bin/sh", {"-c", "exec \"$0\" 2>&1 >/dev/null", application});
    ASSERT_TRUE(lyrafon.started());
    EXPECT_EQ(lyrafon.readLine(), "lyrafon: no display (DISPLAY and WAYLAND_DISPLAY are unset). Start it on a "
                                  "desktop, or set QT_QPA_PLATFORM=offscreen to run without a window.");
    EXPECT_EQ(lyrafon.readLine(), std::nullopt) << "more than the one message";
    EXPECT_EQ(lyrafon.waitForExit(), 2);
}

TEST(LyrafonBinary, OffscreenItOpensTheLibraryAndSIGTERMQuitsKeepingItsWindow) {
    // A home of its own, which the test reads with the application's own paths.
    const TemporaryDirectory home("lyrafon-binary-");
    std::map<std::string, std::optional<std::string>> variables{{"QT_QPA_PLATFORM", "offscreen"}};
    for (const auto &[variable, folder] :
         {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
          std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_RUNTIME_DIR", "runtime"}}) {
        fs::create_directory(home.path() / folder);
        variables.emplace(variable, (home.path() / folder).string());
    }
    fs::permissions(home.path() / "runtime", fs::perms::owner_all);
    const ScopedEnvironment environment(variables);
    const fs::path library =
        fs::path(foundation::FileManager::applicationSupportDirectory().path()) / "Lyrafon Library.sqlite";
    const fs::path defaultsFile = foundation::UserDefaults::standardFilePath();

    ChildProcess lyrafon(application, {});
    ASSERT_TRUE(lyrafon.started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Reading its output is the wait: it never fills the pipe meanwhile.
    while (!fs::exists(library) && std::chrono::steady_clock::now() < deadline)
        lyrafon.readLine(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(library)) << library << " never appeared";

    lyrafon.signal(SIGTERM);
    EXPECT_EQ(lyrafon.waitForExit(std::chrono::seconds(120)), 0);
    const foundation::UserDefaults defaults(defaultsFile);
    EXPECT_EQ(defaults.arrayForKey("open-lyrafon-library-windows"),
              foundation::Array{foundation::Value(std::string("lyrafon-library-window-0"))});
}
