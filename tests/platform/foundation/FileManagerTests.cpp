/*
 * Checks FileManager's directory lookups against the XDG Base Directory rules and TMPDIR, and its
 * move-to-trash against a trash folder under XDG_DATA_HOME. Each test changes environment
 * variables only through Environment, which on destruction puts back what was there before its
 * first change, so no test leaks variables into another. The trash tests work inside a
 * TemporaryDirectory and read the moved file and its .trashinfo record directly.
 */
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

using foundation::FileManager;

namespace {

// Sets environment variables for one test and restores them afterwards.
class Environment {
public:
    void set(const char *name, const char *value) {
        // Only the first set of a name saves the old value, so setting one name several times
        // still restores the value from before the test.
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
    // A space in the path is percent-encoded in the URL, a trailing slash gives no doubled
    // separator, and unset, empty and relative XDG_DATA_HOME values all fall back to
    // $HOME/.local/share.
    const Case cases[] = {
        {"/data home", "/home/u", "file:///data%20home/org.lyrafon.Lyrafon/"},
        {"/data/", "/home/u", "file:///data/org.lyrafon.Lyrafon/"},
        {nullptr, "/home/u", "file:///home/u/.local/share/org.lyrafon.Lyrafon/"},
        {"", "/home/u", "file:///home/u/.local/share/org.lyrafon.Lyrafon/"},
        {"relative/data", "/home/u", "file:///home/u/.local/share/org.lyrafon.Lyrafon/"},
    };
    for (const Case &c : cases) {
        // A fresh Environment per case restores both variables before the next case sets them
        // again.
        Environment environment;
        environment.set("XDG_DATA_HOME", c.dataHome);
        environment.set("HOME", c.home);
        EXPECT_EQ(FileManager::applicationSupportDirectory().absoluteString(), c.expected)
            << (c.dataHome ? c.dataHome : "(unset)");
    }
    // The suffix is joined to the bundle identifier with a dot.
    EXPECT_EQ(foundation::Bundle::identifierWithSuffix("collection-changed"), "org.lyrafon.Lyrafon.collection-changed");
}

TEST(FileManager, ApplicationConfigurationFollowsTheXDGRules) {
    Environment environment;
    environment.set("HOME", "/home/u");
    environment.set("XDG_CONFIG_HOME", "/config");
    EXPECT_EQ(FileManager::applicationConfigurationDirectory().absoluteString(), "file:///config/org.lyrafon.Lyrafon/");
    // The cast gives the braced list one element type, const char *, so nullptr can sit beside the
    // string literals; unset, empty and relative values each fall back to $HOME/.config.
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
    // A relative TMPDIR is ignored and /tmp is used instead.
    EXPECT_EQ(FileManager::temporaryDirectory().absoluteString(), "file:///tmp/");
    environment.set("TMPDIR", nullptr);
    // path() has no trailing slash, while absoluteString() of a directory URL ends in one.
    EXPECT_EQ(FileManager::temporaryDirectory().path(), "/tmp");
}

TEST(FileManager, TrashKeepsEachItemUnderANameOfItsOwnWithItsOrigin) {
    TemporaryDirectory folder;
    Environment environment;
    environment.set("XDG_DATA_HOME", folder.pathFor("data").c_str());
    std::filesystem::create_directory(folder.pathFor("music"));
    std::vector<std::string> trashedNames;
    // The same name is written and trashed twice, so the second trashing has to pick a name that
    // doesn't clash with the file already in the trash.
    for (const char *contents : {"first", "second"}) {
        const foundation::URL item = folder.write("music/a b.wav", foundation::Data::fromString(contents));
        std::optional<foundation::URL> trashed;
        foundation::NSErrorPtr error;
        ASSERT_TRUE(FileManager::trashItemAtURL(item, &trashed, &error)) << error->description();
        EXPECT_FALSE(std::filesystem::exists(item.path()));
        ASSERT_TRUE(trashed);
        // With XDG_DATA_HOME set, the trash is $XDG_DATA_HOME/Trash: the file goes under files,
        // its record under info with the same name plus .trashinfo.
        EXPECT_EQ(trashed->deletingLastPathComponent().path(), folder.pathFor("data/Trash/files").string());
        std::ifstream kept(trashed->path());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), contents);
        trashedNames.push_back(trashed->lastPathComponent());

        std::ifstream info(folder.pathFor("data/Trash/info/" + trashed->lastPathComponent() + ".trashinfo"));
        std::string header, path, date;
        std::getline(info, header), std::getline(info, path), std::getline(info, date);
        EXPECT_EQ(header, "[Trash Info]");
        // The original path is stored in the form percentEncodePath gives it, not as the raw path.
        EXPECT_EQ(path, "Path=" + foundation::percentEncodePath(item.path()));
        // 32 characters are the 13 of "DeletionDate=" plus 19 for the timestamp.
        EXPECT_TRUE(date.starts_with("DeletionDate=") && date.size() == 32) << date;
    }
    // A clash is settled by a number before the extension: a b.wav first, then a b 2.wav.
    EXPECT_EQ(trashedNames, (std::vector<std::string>{"a b.wav", "a b 2.wav"}));
}

TEST(FileManager, TrashDeletesWhatCannotGoIntoTheTrash) {
    TemporaryDirectory folder;
    Environment environment;
    // A data folder below a plain file: no Trash can be made there.
    environment.set("XDG_DATA_HOME", folder.write("file", foundation::Data::fromString("x")).path().c_str());
    const foundation::URL item = folder.write("partial.flac", foundation::Data::fromString("partial"));
    // trashed starts filled so the test can see the call empty it when nothing went into a trash.
    std::optional<foundation::URL> trashed = item;
    // The call still succeeds: with no trash to be made, the item is deleted outright.
    EXPECT_TRUE(FileManager::trashItemAtURL(item, &trashed));
    EXPECT_FALSE(trashed);
    EXPECT_FALSE(std::filesystem::exists(item.path()));

    foundation::NSErrorPtr error;
    // The item no longer exists, so a second trashing fails with ENOENT; a null out-URL pointer is
    // accepted.
    EXPECT_FALSE(FileManager::trashItemAtURL(item, nullptr, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
    EXPECT_EQ(error->code(), ENOENT);
    EXPECT_EQ(error->url(), item);
}
