#include "database/Database.h"
#include "database/Statement.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/mediaplayer/MPRISService.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/TemporaryDirectory.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// The variables that give the program a home of its own in the folder, offscreen: its XDG folders, which
// the test reads with the application's own paths while they are set.
std::map<std::string, std::optional<std::string>> programHome(const fs::path &home) {
    std::map<std::string, std::optional<std::string>> variables{{"QT_QPA_PLATFORM", "offscreen"}};
    for (const auto &[variable, folder] :
         {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
          std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_RUNTIME_DIR", "runtime"}}) {
        fs::create_directory(home / folder);
        variables.emplace(variable, (home / folder).string());
    }
    fs::permissions(home / "runtime", fs::perms::owner_all);
    return variables;
}

fs::path libraryFile() {
    return fs::path(foundation::FileManager::applicationSupportDirectory().path()) / "Lyrafon Library.sqlite";
}

// The URLs of the library's tracks, sorted; none while the library cannot be read.
std::vector<std::string> trackURLs() {
    try {
        vantordb::Database db(vantordb::Database::readingFrom, foundation::URL::fileURL(libraryFile().string()));
        return db.prepare("SELECT url FROM track ORDER BY url;")->column<std::string>(0);
    } catch (const std::exception &) {
        return {};
    }
}

// Reads the program's output, which is the wait, until the library has a track of the file's name, however
// its folder was named; answers the library's tracks then. The library is read only once the program has
// opened it, which it tells by claiming the media controls' name on the bus: a reader while it opens the file
// would find it locked.
std::vector<std::string> tracksOnceImported(ChildProcess &lyrafon, const QDBusConnection &bus,
                                            const foundation::URL &file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool opened = false;
    std::vector<std::string> urls;
    while (std::chrono::steady_clock::now() < deadline) {
        opened = opened || bus.interface()->isServiceRegistered(QLatin1String(mediaplayer::MPRISService::serviceName));
        urls = opened ? trackURLs() : std::vector<std::string>{};
        if (std::any_of(urls.begin(), urls.end(), [&](const std::string &url) {
                return foundation::URL::fromString(url)->lastPathComponent() == file.lastPathComponent();
            }))
            return urls;
        lyrafon.readLine(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << file.lastPathComponent() << (opened ? " was never imported" : ": the library was never opened");
    return urls;
}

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
    const TemporaryDirectory home("lyrafon-binary-");
    const ScopedEnvironment environment(programHome(home.path()));
    const fs::path library = libraryFile();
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

// A file named on the command line through "." and ".." segments is the track of its plain path, also when
// the name comes beside the plain one, in a hand-over to the running program from another folder (where a
// relative name is the launching program's), as a folder's name and after a restart.
TEST(LyrafonBinary, AFileNamedThroughDotSegmentsIsOneTrackHoweverItIsHandedOver) {
    test_support::PrivateSessionBus bus;
    SKIP_WITHOUT_SESSION_BUS(bus);
    const TemporaryDirectory home("lyrafon-binary-");
    std::map<std::string, std::optional<std::string>> variables = programHome(home.path());
    variables.emplace("DBUS_SESSION_BUS_ADDRESS", bus.address());
    const ScopedEnvironment environment(variables);
    const QDBusConnection observer =
        QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("binary-test"));
    // As the launched programs' current folders read, symbolic links resolved.
    const fs::path root = fs::canonical(home.path());
    std::map<std::string, foundation::URL> file;
    for (const auto &[folder, name] :
         {std::pair{"Music", "a"}, std::pair{"Music", "b"}, std::pair{"Music", "c"}, std::pair{"Later", "d"}}) {
        fs::create_directories(root / folder);
        const fs::path path = root / folder / (std::string(name) + ".wav");
        audio_fixtures::WriteFile(path, audio_fixtures::WAVEFile(audio_fixtures::Signal(800, 1, 16), 1, 16, 8000));
        file.emplace(name, foundation::URL::fileURL(path.string()));
    }
    fs::create_directories(root / "x");
    const auto urlsOf = [&](std::initializer_list<const char *> names) {
        std::vector<std::string> urls;
        for (const char *name : names)
            urls.push_back(file.at(name).absoluteString());
        std::sort(urls.begin(), urls.end());
        return urls;
    };
    // The program started in the folder, which sh changes into.
    const auto launchIn = [&](const fs::path &folder, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(),
                         {"-c", "cd \"$1\" && shift && exec \"$0\" \"$@\"", application, folder.string()});
        return std::make_unique<ChildProcess>("/bin/sh", arguments);
    };
    const auto handOver = [&](const fs::path &folder, std::vector<std::string> arguments) {
        const std::unique_ptr<ChildProcess> launch = launchIn(folder, std::move(arguments));
        ASSERT_TRUE(launch->started());
        EXPECT_EQ(launch->waitForExit(std::chrono::seconds(120)), 0);
    };

    const std::string dotted = (root / "x/../Music/./a.wav").string();
    std::unique_ptr<ChildProcess> lyrafon = launchIn(root, {dotted, (root / "Music/a.wav").string()});
    ASSERT_TRUE(lyrafon->started());
    EXPECT_EQ(tracksOnceImported(*lyrafon, observer, file.at("a")), urlsOf({"a"}));
    handOver(root / "x", {"../Music/a.wav", "../Music/./b.wav"});
    EXPECT_EQ(tracksOnceImported(*lyrafon, observer, file.at("b")), urlsOf({"a", "b"}));
    handOver(root / "Music", {"../x/../Music/"});
    EXPECT_EQ(tracksOnceImported(*lyrafon, observer, file.at("c")), urlsOf({"a", "b", "c"}));
    lyrafon->signal(SIGTERM);
    EXPECT_EQ(lyrafon->waitForExit(std::chrono::seconds(120)), 0);
    // The next program's claim of the name is then the sign that it has opened the library.
    const auto released = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (observer.interface()->isServiceRegistered(QLatin1String(mediaplayer::MPRISService::serviceName)) &&
           std::chrono::steady_clock::now() < released)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    lyrafon = launchIn(root / "Music", {"./../x/.././Music//a.wav", dotted, "../Later/./d.wav"});
    ASSERT_TRUE(lyrafon->started());
    EXPECT_EQ(tracksOnceImported(*lyrafon, observer, file.at("d")), urlsOf({"a", "b", "c", "d"}));
    lyrafon->signal(SIGTERM);
    EXPECT_EQ(lyrafon->waitForExit(std::chrono::seconds(120)), 0);
    QDBusConnection::disconnectFromBus(QStringLiteral("binary-test"));
}
