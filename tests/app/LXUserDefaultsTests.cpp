/*
 * Exercises the LXUserDefaults accessors over the standard user defaults store. The fixture
 * empties the store and deletes its file before each test. The first test shows that registered
 * values and the unregistered appearance read back without creating the file. The second shows
 * that each setter writes its key, notifies that key's observers in call order, and reads back
 * with the stored type.
 */
#include "app/LXUserDefaults.h"

#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

foundation::UserDefaults &defaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

class LXUserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Removing every listed key and then the file means the file check at the end of the first
        // test can only see writes made by that test.
        for (const auto &[key, value] : defaults().dictionaryRepresentation())
            defaults().removeObjectForKey(key);
        // Other tests of this binary write defaults: what is written here must be told apart.
        std::filesystem::remove(defaults().filePath());
    }
};

TEST_F(LXUserDefaultsTest, RegisteredDefaultsReadBackWithoutWritingAnything) {
    defaults().registerDefaults(LXUserDefaults::registrationDictionary());
    // Pins the number of registered keys, so adding or dropping one fails here.
    EXPECT_EQ(LXUserDefaults::registrationDictionary().size(), 7U);
    EXPECT_FALSE(LXUserDefaults::LXLoadFilesInMemory());
    EXPECT_FALSE(LXUserDefaults::LXSearchingEnableFTS5Syntax());
    EXPECT_FALSE(LXUserDefaults::LXReplayGainEnabled());
    EXPECT_EQ(LXUserDefaults::LXReplayGainPreamplification(), 6.0F);
    EXPECT_EQ(LXUserDefaults::LXReplayGainPreferredGain(), 0);
    EXPECT_EQ(LXUserDefaults::LXReplayGainClippingPrevention(), 1);
    // Read through the raw store because no typed accessor is used for this key; the registered
    // value is an empty array.
    EXPECT_EQ(defaults().arrayForKey("LXWatchFolderPaths"), foundation::Array{});
    // The appearance is not registered: never written, it reads as the system's.
    EXPECT_EQ(LXUserDefaults::LXAppAppearance(), static_cast<std::int64_t>(LXAppAppearance::system));
    // Registering and reading must not create the defaults file.
    EXPECT_FALSE(std::filesystem::exists(defaults().filePath()));
}

TEST_F(LXUserDefaultsTest, EachAccessorWritesItsKeyAndObserversOfTheKeyHearIt) {
    std::vector<std::string> heard;
    // Each observer's token is kept until the end of the test, past all the setter calls.
    std::vector<foundation::ObserverToken> tokens;
    for (const char *key :
         {"LXLoadFilesInMemory", "LXSearchingEnableFTS5Syntax", "LXReplayGainEnabled", "LXReplayGainPreferredGain",
          "LXReplayGainPreamplification", "LXReplayGainClippingPrevention", "LXAppAppearance"}) {
        tokens.push_back(
            defaults().addObserverForKey(key, [&heard, key](const foundation::Value &) { heard.emplace_back(key); }));
    }
    LXUserDefaults::setLXLoadFilesInMemory(true);
    LXUserDefaults::setLXSearchingEnableFTS5Syntax(true);
    LXUserDefaults::setLXReplayGainEnabled(true);
    LXUserDefaults::setLXReplayGainPreferredGain(1);
    LXUserDefaults::setLXReplayGainPreamplification(-2.5F);
    LXUserDefaults::setLXReplayGainClippingPrevention(0);
    // The test expects the stored 2 to read back as LXAppAppearance::light.
    LXUserDefaults::setLXAppAppearance(2);

    // Checked without running an event loop, so each observer must have been called by the time
    // its setter returned, and in setter order.
    EXPECT_EQ(heard,
              (std::vector<std::string>{"LXLoadFilesInMemory", "LXSearchingEnableFTS5Syntax", "LXReplayGainEnabled",
                                        "LXReplayGainPreferredGain", "LXReplayGainPreamplification",
                                        "LXReplayGainClippingPrevention", "LXAppAppearance"}));
    EXPECT_TRUE(defaults().boolForKey("LXLoadFilesInMemory"));
    EXPECT_TRUE(LXUserDefaults::LXSearchingEnableFTS5Syntax());
    EXPECT_TRUE(LXUserDefaults::LXReplayGainEnabled());
    EXPECT_EQ(LXUserDefaults::LXReplayGainPreferredGain(), 1);
    // Stored as a double, as registered.
    EXPECT_EQ(defaults().objectForKey("LXReplayGainPreamplification").type(), foundation::Value::Type::real);
    EXPECT_EQ(LXUserDefaults::LXReplayGainPreamplification(), -2.5F);
    EXPECT_EQ(LXUserDefaults::LXReplayGainClippingPrevention(), 0);
    EXPECT_EQ(LXUserDefaults::LXAppAppearance(), static_cast<std::int64_t>(LXAppAppearance::light));
}

} // namespace
