/*
 * Tests UserDefaults, a key-value store kept in memory and written as a JSON file after each
 * change. Bytes and dates are saved as tagged objects, and a key's leading $ is escaped by
 * doubling it. Registered defaults answer reads but are never saved. Per-key observers and a
 * change notification report changes to answered values. Corrupt or unsuitable files load as empty
 * and are replaced by the next write. One instance is shared by concurrent readers and writers.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using foundation::Array;
using foundation::Data;
using foundation::Date;
using foundation::Dictionary;
using foundation::UserDefaults;
using foundation::Value;

namespace {

// Each test gets its own mkdtemp folder, with the store at the same relative place as the standard
// file. The folder is removed afterwards, and removal errors are ignored so cleanup cannot fail a
// test.
class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "lyrafon-defaults-test-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, which is why it gets the mutable buffer from
        // data().
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        file = directory / "org.lyrafon.Lyrafon" / "UserDefaults.json";
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    void writeFile(const std::string &text) {
        std::filesystem::create_directories(file.parent_path());
        // Writes the text unchanged, so a test can plant any content, valid or not.
        std::ofstream(file, std::ios::binary) << text;
    }

    std::string readFile() {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Every entry of the defaults' folder: the file alone, no temporary file left behind.
    std::vector<std::string> folderEntries() {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(file.parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    std::filesystem::path directory;
    std::filesystem::path file;
};

// Contains each byte value from 0 to 255 once, so an encoding that dropped or changed any byte
// fails the round trip.
Data allBytes() {
    Data data;
    for (int byte = 0; byte < 256; ++byte) {
        const std::uint8_t value = static_cast<std::uint8_t>(byte);
        data.append(&value, 1);
    }
    return data;
}

TEST_F(UserDefaultsTest, ValuesOfEveryKindSurviveAReload) {
    const Dictionary values = {
        {"flag", true},
        {"negative", std::int64_t{-42}},
        {"huge", std::numeric_limits<std::uint64_t>::max()},
        {"real", 0.1},
        {"text", "quote \" backslash \\ tab \t \u00e9\u4e2d"},
        {"", "the empty key"},
        {"bytes", allBytes()},
        {"empty bytes", Data()},
        {"when", Date(123456.25)},
        {"$dollar", "a key that looks like a tag"},
        {"list", Array{1, "two", Array{}, Dictionary{}}},
        // A dictionary shaped like a tagged value stays a dictionary.
        {"nested", Dictionary{{"$data", "not bytes"}, {"$$twice", Dictionary{{"$date", 1}}}}},
    };
    {
        // The scope ends this instance before the reload, so the second instance sees only what
        // reached the file.
        UserDefaults defaults(file);
        for (const auto &[key, value] : values) {
            defaults.setObject(value, key);
        }
    }
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"UserDefaults.json"});
    UserDefaults reloaded(file);
    EXPECT_EQ(reloaded.dictionaryRepresentation(), values);
}

TEST_F(UserDefaultsTest, TheFileIsJSONWithTaggedBytesAndDates) {
    // "$$cost" reads back as "$cost", showing that a leading $ is escaped by doubling it. A
    // single-$ key is reserved for tags: $data holds base64 bytes and $date holds seconds. The
    // 20-digit number fits an unsigned 64-bit value and stays exact.
    writeFile(R"({"blob": {"$data": "AQI="}, "when": {"$date": 10.5}, "$$cost": 3, "n": 5, "x": 2.5,
                  "big": 18446744073709551615, "inner": {"$$data": [true, "s"]}})");
    UserDefaults defaults(file);
    EXPECT_EQ(defaults.dictionaryRepresentation(), (Dictionary{{"blob", Data{1, 2}},
                                                               {"when", Date(10.5)},
                                                               {"$cost", std::int64_t{3}},
                                                               {"n", std::int64_t{5}},
                                                               {"x", 2.5},
                                                               {"big", std::numeric_limits<std::uint64_t>::max()},
                                                               {"inner", Dictionary{{"$data", Array{true, "s"}}}}}));
}

TEST_F(UserDefaultsTest, TypedReadsConvertNumbersBooleansAndStrings) {
    struct Case {
        Value value;
        std::int64_t integer;
        double real;
        bool boolean;
        std::optional<std::string> text;
    };
    const double big = 1e300;
    // Real values truncate toward zero (2.9 gives 2) and saturate (-1e300 gives INT64_MIN); the
    // largest uint64 saturates to INT64_MAX. Strings parse a leading number after spaces and
    // ignore what follows, so "  42abc" gives 42. "YES" and "true" read as integer 0 yet bool
    // true, while "0.0", "no" and "" are false. Data and arrays give 0, false and no string.
    const std::vector<Case> cases = {
        {Value(), 0, 0, false, std::nullopt},
        {true, 1, 1, true, "1"},
        {false, 0, 0, false, "0"},
        {std::int64_t{-7}, -7, -7, true, "-7"},
        {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::max(), 1.8446744073709552e19,
         true, "18446744073709551615"},
        {2.9, 2, 2.9, true, std::nullopt},
        {-big, std::numeric_limits<std::int64_t>::min(), -big, true, std::nullopt},
        {"  42abc", 42, 42, true, "  42abc"},
        {"-3.5", -3, -3.5, true, "-3.5"},
        {"0.0", 0, 0, false, "0.0"},
        {"+7", 7, 7, true, "+7"},
        {"99999999999999999999", std::numeric_limits<std::int64_t>::max(), 1e20, true, "99999999999999999999"},
        {"YES", 0, 0, true, "YES"},
        {"true", 0, 0, true, "true"},
        {"no", 0, 0, false, "no"},
        {"007", 7, 7, true, "007"},
        {"", 0, 0, false, ""},
        {Data{1}, 0, 0, false, std::nullopt},
        {Array{1}, 0, 0, false, std::nullopt},
    };
    UserDefaults defaults(file);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.description());
        defaults.setObject(c.value, "key");
        EXPECT_EQ(defaults.integerForKey("key"), c.integer);
        EXPECT_DOUBLE_EQ(defaults.doubleForKey("key"), c.real);
        EXPECT_EQ(defaults.boolForKey("key"), c.boolean);
        if (c.text) {
            EXPECT_EQ(defaults.stringForKey("key"), c.text);
        } else if (c.value.type() != Value::Type::real) {
            EXPECT_EQ(defaults.stringForKey("key"), std::nullopt);
        }
    }
    // Container getters answer only for a value of their own kind.
    defaults.setObject(Data{1, 2}, "key");
    EXPECT_EQ(defaults.dataForKey("key"), (Data{1, 2}));
    EXPECT_EQ(defaults.arrayForKey("key"), std::nullopt);
    defaults.setObject(Array{1, 2}, "key");
    EXPECT_EQ(defaults.arrayForKey("key"), (Array{1, 2}));
    EXPECT_EQ(defaults.dictionaryForKey("key"), std::nullopt);
    EXPECT_EQ(defaults.dataForKey("key"), std::nullopt);
    defaults.setObject(Dictionary{{"a", 1}}, "key");
    EXPECT_EQ(defaults.dictionaryForKey("key"), (Dictionary{{"a", 1}}));
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerUntilTheUserSetsAValueAndAreNeverStored) {
    {
        UserDefaults defaults(file);
        // A later registration replaces the earlier value for the same key and leaves the other
        // keys alone.
        defaults.registerDefaults({{"LXSearchingEnableFTS5Syntax", false}, {"volume", 0.5}});
        defaults.registerDefaults({{"volume", 0.75}});
        EXPECT_FALSE(defaults.boolForKey("LXSearchingEnableFTS5Syntax"));
        EXPECT_EQ(defaults.doubleForKey("volume"), 0.75);

        defaults.setBool(true, "LXSearchingEnableFTS5Syntax");
        EXPECT_TRUE(defaults.boolForKey("LXSearchingEnableFTS5Syntax"));
        // The merged view includes registered values, but the reload below shows that only the
        // value set by the user reached the file.
        EXPECT_EQ(defaults.dictionaryRepresentation(),
                  (Dictionary{{"LXSearchingEnableFTS5Syntax", true}, {"volume", 0.75}}));
    }
    {
        UserDefaults defaults(file);
        EXPECT_EQ(defaults.dictionaryRepresentation(), (Dictionary{{"LXSearchingEnableFTS5Syntax", true}}));
        defaults.registerDefaults({{"LXSearchingEnableFTS5Syntax", false}});
        // Removing the user's value uncovers the registered one again.
        defaults.removeObjectForKey("LXSearchingEnableFTS5Syntax");
        EXPECT_FALSE(defaults.boolForKey("LXSearchingEnableFTS5Syntax"));
        EXPECT_EQ(defaults.objectForKey("LXSearchingEnableFTS5Syntax"), Value(false));
    }
    EXPECT_EQ(UserDefaults(file).dictionaryRepresentation(), Dictionary{});
}

TEST_F(UserDefaultsTest, ObserversHearEveryChangeOfTheAnsweredValueAndNothingElse) {
    UserDefaults defaults(file);
    defaults.registerDefaults({{"size", 10}});
    std::vector<Value> heard;
    foundation::ObserverToken token =
        defaults.addObserverForKey("size", [&](const Value &newValue) { heard.push_back(newValue); });
    int posted = 0;
    foundation::ObserverToken centre = foundation::NotificationCenter::defaultCenter().addObserver(
        UserDefaults::didChangeNotification(), &defaults, [&](const foundation::Notification &) { ++posted; });

    // Only changes to the answered value count. Repeating 12 is silent, and so is setting 10 over
    // a registered 10. Removing the key is heard as 10. The notification fires once for each call
    // that changes any key's answered value: twelve, other and the removal make 3.
    defaults.setInteger(12, "size");
    defaults.setInteger(12, "size"); // unchanged
    defaults.setInteger(3, "other"); // another key
    defaults.removeObjectForKey("size");
    defaults.setInteger(10, "size"); // the registered value: stored, but nothing changes
    defaults.removeObjectForKey("absent");
    EXPECT_EQ(heard, (std::vector<Value>{12, 10}));
    EXPECT_EQ(posted, 3);

    // Resetting the token unregisters the key observer, while the centre token keeps the
    // notification observer alive.
    token.reset();
    defaults.setInteger(13, "size");
    EXPECT_EQ(heard.size(), 2U);
    EXPECT_EQ(posted, 4);
}

TEST_F(UserDefaultsTest, ChangeObserversHearTheOldValueTooOnTheWritingThread) {
    UserDefaults defaults(file);
    defaults.setObject(Array{"/M"}, "paths");
    std::vector<std::pair<Value, Value>> heard;
    std::vector<std::thread::id> threads;
    foundation::ObserverToken token =
        defaults.addObserverForKey("paths", [&](const Value &oldValue, const Value &newValue) {
            heard.emplace_back(oldValue, newValue);
            threads.push_back(std::this_thread::get_id());
        });
    // Observers run on the thread that made the change, here a second thread, not on the thread
    // that registered them.
    std::thread([&] { defaults.setObject(Array{"/M", "/N"}, "paths"); }).join();
    defaults.removeObjectForKey("paths");
    defaults.setObject(Array{}, "paths");
    EXPECT_EQ(heard, (std::vector<std::pair<Value, Value>>{
                         {Array{"/M"}, Array{"/M", "/N"}}, {Array{"/M", "/N"}, Value()}, {Value(), Array{}}}));
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[1], std::this_thread::get_id());
}

TEST_F(UserDefaultsTest, ValuesTheFileCannotHoldAreRefusedAndNothingChanges) {
    UserDefaults defaults(file);
    defaults.setInteger(1, "kept");
    const std::string before = readFile();
    // Each of these is refused before anything changes: non-finite reals, kinds JSON has no form
    // for (UUID, Int64Set), a null inside an array, a bad value nested in a dictionary, text that
    // is not UTF-8, and data whose encoding would exceed maxFileSize.
    const std::vector<Value> refused = {
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        foundation::UUID(),
        foundation::Int64Set{1},
        Array{Value()},
        Dictionary{{"inner", foundation::Int64Set{}}},
        std::string("\xff\xfe not UTF-8"),
        Data(std::vector<std::uint8_t>(UserDefaults::maxFileSize, 0)),
    };
    for (const Value &value : refused) {
        EXPECT_THROW(defaults.setObject(value, "bad"), std::invalid_argument) << value.description().substr(0, 60);
    }
    EXPECT_EQ(defaults.dictionaryRepresentation(), (Dictionary{{"kept", 1}}));
    // The file's bytes are unchanged as well, not only the in-memory state.
    EXPECT_EQ(readFile(), before);
}

TEST_F(UserDefaultsTest, CorruptOrHostileFilesReadAsEmptyAndAreReplacedByTheNextChange) {
    // These include an empty or unparsable file and a top level that is not an object. Others are
    // null, tag payloads that are bad or of the wrong type, and an unknown or bare tag key at the
    // top level. The rest are a NUL or invalid UTF-8 inside a string, and nesting 100000 levels
    // deep.
    const std::vector<std::string> texts = {
        "",
        "not json",
        "{\"a\": ",
        "[1, 2]",
        "{\"a\": null}",
        "{\"a\": {\"$data\": \"%%%%\"}}",
        "{\"a\": {\"$data\": 5}}",
        "{\"a\": {\"$date\": \"soon\"}}",
        "{\"$unknown\": 1}",
        "{\"$data\": \"AQI=\"}",
        std::string("{\"a\": \"x\0y\"}", 12),
        "{\"a\": \"\xff\"}",
        "{\"a\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        writeFile(text);
        // The sink collects log messages while it lives, so each iteration sees only its own.
        oslog::CaptureSink sink;
        UserDefaults defaults(file);
        EXPECT_EQ(defaults.dictionaryRepresentation(), Dictionary{});
        EXPECT_TRUE(sink.contains(oslog::Level::error, "Error reading user defaults from ")) << sink.messages().size();
        // The next write replaces the bad file completely, leaving only the new key.
        defaults.setInteger(5, "after");
        EXPECT_EQ(UserDefaults(file).dictionaryRepresentation(), (Dictionary{{"after", 5}}));
    }
}

TEST_F(UserDefaultsTest, FilesThatAreNotSmallRegularFilesAreNotRead) {
    std::filesystem::create_directories(file.parent_path());
    const auto check = [&](const char *what) {
        SCOPED_TRACE(what);
        oslog::CaptureSink sink;
        UserDefaults defaults(file);
        EXPECT_EQ(defaults.dictionaryRepresentation(), Dictionary{});
        EXPECT_TRUE(sink.contains(oslog::Level::error, "Error reading user defaults from "));
        std::filesystem::remove_all(file);
    };
    // Large, but sparse: no disk is used.
    std::ofstream(file).close();
    // One byte over maxFileSize is enough for the file to be refused.
    std::filesystem::resize_file(file, UserDefaults::maxFileSize + 1);
    check("too large");
    // Each check removes what it made, so the FIFO and then the folder take the same name in turn.
    // Opening a FIFO for reading blocks until a writer appears.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    check("a FIFO");
    std::filesystem::create_directory(file);
    check("a folder");

    oslog::CaptureSink sink;
    EXPECT_EQ(UserDefaults(file).dictionaryRepresentation(), Dictionary{});
    EXPECT_FALSE(sink.contains(oslog::Level::error, "Error")) << "a missing file is an empty store";
}

TEST_F(UserDefaultsTest, AFailedWriteIsLoggedAndTheValueStaysForTheProcess) {
    // A plain file stands where the store's folder should be, so every write fails.
    std::ofstream(directory / "plain file").close();
    UserDefaults defaults(directory / "plain file" / "UserDefaults.json");
    oslog::CaptureSink sink;
    defaults.setInteger(7, "key");
    EXPECT_TRUE(sink.contains(oslog::Level::error, "Error writing user defaults to "));
    EXPECT_EQ(defaults.integerForKey("key"), 7);
}

// Four writers set 25 distinct keys each while a reader polls. All 100 keys must end up in memory
// and in the file, with only the file left in the folder.
TEST_F(UserDefaultsTest, ConcurrentWritersAndReadersLoseNothing) {
    UserDefaults defaults(file);
    constexpr int writers = 4;
    constexpr int keysPerWriter = 25;
    std::vector<std::thread> threads;
    for (int writer = 0; writer < writers; ++writer) {
        threads.emplace_back([&defaults, writer] {
            for (int index = 0; index < keysPerWriter; ++index) {
                defaults.setInteger(index, "w" + std::to_string(writer) + "-" + std::to_string(index));
            }
        });
    }
    threads.emplace_back([&defaults] {
        for (int round = 0; round < 200; ++round) {
            static_cast<void>(defaults.dictionaryRepresentation());
            static_cast<void>(defaults.integerForKey("w0-0"));
        }
    });
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(defaults.dictionaryRepresentation().size(), std::size_t{writers * keysPerWriter});
    // The file must equal memory, so the last write to reach disk carried every key.
    EXPECT_EQ(UserDefaults(file).dictionaryRepresentation(), defaults.dictionaryRepresentation());
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"UserDefaults.json"});
}

TEST_F(UserDefaultsTest, TheStandardDefaultsLiveInTheConfigurationFolder) {
    // The variable is saved and restored, so later tests in the process, including the isolation
    // test, see the same configuration folder.
    const char *old = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", directory.c_str(), 1);
    // The standard path is $XDG_CONFIG_HOME followed by the same folder and file names that the
    // fixture uses.
    EXPECT_EQ(UserDefaults::standardFilePath(), file);
    if (saved) {
        ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

// The test mains point the user folders at a folder of the process: a settings write lands there, never
// in the developer's own configuration.
TEST(UserDefaultsIsolationTest, TestsWriteTheStandardDefaultsIntoAFolderOfTheirOwn) {
    const char *configHome = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(configHome, nullptr);
    const std::filesystem::path folder = configHome;
    // The folder must be two levels below the temp directory, in a parent whose name starts with
    // the prefix checked next.
    EXPECT_EQ(folder.parent_path().parent_path(), std::filesystem::temp_directory_path());
    EXPECT_EQ(folder.parent_path().filename().string().rfind("lyrafon-home-", 0), 0u) << folder;

    // The pid makes the key unique to this run, so finding it proves this write put it there.
    const std::string key = "LyrafonIsolationProbe" + std::to_string(::getpid());
    UserDefaults::standardUserDefaults().setBool(true, key);
    const std::filesystem::path written = UserDefaults::standardFilePath();
    EXPECT_EQ(written.string().rfind(folder.string() + "/", 0), 0u) << written;
    std::ifstream file(written);
    const std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(contents.find(key), std::string::npos);

    // getpwuid reads the account's home directory from the user database, not from environment
    // variables, so this looks in the user's real defaults file, which must not contain the key.
    if (const passwd *user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) {
        std::ifstream real(std::filesystem::path(user->pw_dir) / ".config/org.lyrafon.Lyrafon/UserDefaults.json");
        const std::string realContents((std::istreambuf_iterator<char>(real)), std::istreambuf_iterator<char>());
        EXPECT_EQ(realContents.find(key), std::string::npos);
    }
    UserDefaults::standardUserDefaults().removeObjectForKey(key);
}

} // namespace
