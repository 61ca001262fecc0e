#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

using foundation::FileManager;

namespace {

// Sets environment variables for one test and restores them afterwards.
class Environment {
public:
    void set(const char *name, const char *value) {
        if (!saved_.count(name)) {
            const char *old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Environment() {
        for (const auto &[name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace

TEST(FileManager, ApplicationSupportFollowsTheXDGRules) {
    struct Case {
        const char *dataHome;
        const char *home;
        std::string expected;
    };
    const Case cases[] = {
        {"/data home", "/home/u", "file:///data%20home/org.lyrafon.Lyrafon/"},
        {"/data/", "/home/u", "file:///data/org.lyrafon.Lyrafon/"},
        {nullptr, "/home/u", "file:///home/u/.local/share/org.lyrafon.Lyrafon/"},
        {"", "/home/u", "file:///home/u/.local/share/org.lyrafon.Lyrafon/"},
        {"relative/data", "/home/u", "file:///home/u/.local/share/org.lyrafon.Lyrafon/"},
    };
    for (const Case &c : cases) {
        Environment environment;
        environment.set("XDG_DATA_HOME", c.dataHome);
        environment.set("HOME", c.home);
        EXPECT_EQ(FileManager::applicationSupportDirectory().absoluteString(), c.expected)
            << (c.dataHome ? c.dataHome : "(unset)");
    }
    EXPECT_EQ(foundation::Bundle::identifierWithSuffix("collection-changed"), "org.lyrafon.Lyrafon.collection-changed");
}

TEST(FileManager, ApplicationConfigurationFollowsTheXDGRules) {
    Environment environment;
    environment.set("HOME", "/home/u");
    environment.set("XDG_CONFIG_HOME", "/config");
    EXPECT_EQ(FileManager::applicationConfigurationDirectory().absoluteString(), "file:///config/org.lyrafon.Lyrafon/");
    for (const char *configHome : {static_cast<const char *>(nullptr), "", "relative"}) {
        environment.set("XDG_CONFIG_HOME", configHome);
        EXPECT_EQ(FileManager::applicationConfigurationDirectory().absoluteString(),
                  "file:///home/u/.config/org.lyrafon.Lyrafon/");
    }
}

TEST(FileManager, TemporaryDirectory) {
    Environment environment;
    environment.set("TMPDIR", "/var/tmp/x");
    EXPECT_EQ(FileManager::temporaryDirectory().absoluteString(), "file:///var/tmp/x/");
    environment.set("TMPDIR", "relative");
    EXPECT_EQ(FileManager::temporaryDirectory().absoluteString(), "file:///tmp/");
    environment.set("TMPDIR", nullptr);
    EXPECT_EQ(FileManager::temporaryDirectory().path(), "/tmp");
}
