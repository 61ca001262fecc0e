/*
 * Tests NSError, starting with how localizedDescription and other user-info values are found:
 * first in the error's own user info, then from a provider installed per domain, then from
 * built-in defaults. It also checks the text of description, that providers can be swapped while
 * another thread reads them, and that errors survive NSKeyedArchiver and NSKeyedUnarchiver. The
 * fixture installs one provider for its test domain in SetUp and removes it in TearDown, because
 * the provider table is shared by every error of that domain. Provided values are looked up when
 * asked for, and the tests check they are never copied into userInfo.
 */
#include "platform/foundation/NSError.h"

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/foundation/NSPredicate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

using namespace foundation;

namespace {

constexpr char kDomain[] = "org.lyrafon.Tests.ErrorDomain";

class NSErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The provider answers only the description of code 1; nullopt for any other key or code
        // lets the defaults apply.
        NSError::setUserInfoValueProvider(kDomain,
                                          [](const NSError &error, const std::string &key) -> std::optional<Value> {
                                              if (key == NSLocalizedDescriptionKey && error.code() == 1)
                                                  return Value("The requested file was not found.");
                                              return std::nullopt;
                                          });
    }
    // Removing the provider keeps it from reaching tests outside this fixture.
    void TearDown() override { NSError::setUserInfoValueProvider(kDomain, nullptr); }
};

} // namespace

TEST_F(NSErrorTest, DescriptionComesFromUserInfoThenProviderThenDefaults) {
    struct Case {
        std::string domain;
        std::int64_t code;
        Dictionary userInfo;
        std::string expected;
    };
    // Cases in order: an explicit description, then the provider's, then the default with domain
    // and code, then a failure reason appended to the default, then the POSIX domain using the
    // system's text for errno, then an OSStatus code, which falls back to domain and code.
    const Case cases[] = {
        {kDomain, 1, {{NSLocalizedDescriptionKey, "Explicit."}}, "Explicit."},
        {kDomain, 1, {}, "The requested file was not found."},
        {kDomain, 2, {}, "The operation couldn\u2019t be completed. (org.lyrafon.Tests.ErrorDomain error 2.)"},
        {kDomain,
         2,
         {{NSLocalizedFailureReasonErrorKey, "Disk full."}},
         "The operation couldn\u2019t be completed. Disk full."},
        {NSPOSIXErrorDomain, ENOENT, {}, "The operation couldn\u2019t be completed. No such file or directory"},
        {NSOSStatusErrorDomain,
         -50,
         {},
         "The operation couldn\u2019t be completed. (NSOSStatusErrorDomain error -50.)"},
        // An entry of the wrong type still hides the provider's answer; it is not a description.
        {kDomain,
         1,
         {{NSLocalizedDescriptionKey, 5}},
         "The operation couldn\u2019t be completed. (org.lyrafon.Tests.ErrorDomain error 1.)"},
    };
    for (const Case &c : cases) {
        auto error = NSError::make(c.domain, c.code, c.userInfo);
        EXPECT_EQ(error->localizedDescription(), c.expected) << c.domain << " " << c.code;
    }
}

TEST_F(NSErrorTest, ProviderIsAskedOnlyForMissingKeysAndCanBeRemoved) {
    auto error = NSError::make(kDomain, 1);
    EXPECT_EQ(error->userInfoValue(NSLocalizedDescriptionKey), Value("The requested file was not found."));
    // The provider gives nothing for the recovery suggestion, so the lookup finds nothing.
    EXPECT_FALSE(error->userInfoValue(NSLocalizedRecoverySuggestionErrorKey));
    EXPECT_TRUE(error->userInfo().empty()) << "provided values are not stored";
    NSError::setUserInfoValueProvider(kDomain, nullptr);
    // After removal the getter gives an empty function. The error made earlier now falls back to
    // the default text, so the provider is asked at each lookup rather than when the error is
    // made.
    EXPECT_FALSE(NSError::userInfoValueProvider(kDomain));
    EXPECT_EQ(error->localizedDescription(),
              "The operation couldn\u2019t be completed. (org.lyrafon.Tests.ErrorDomain error 1.)");
}

TEST(NSError, AccessorsAndDescription) {
    URL url = URL::fileURL("/music/a b.flac");
    auto underlying = NSError::make(NSOSStatusErrorDomain, 1718449215, {{NSLocalizedDescriptionKey, "Bad format"}});
    auto error =
        NSError::make("org.lyrafon.AudioEngine.AudioDecoder", 0,
                      {{NSLocalizedDescriptionKey, "The file \u201ca b.flac\u201d is not a valid FLAC file."},
                       {NSLocalizedRecoverySuggestionErrorKey, "The file's extension may not match the file's type."},
                       {NSURLErrorKey, url},
                       {NSUnderlyingErrorKey, underlying}});
    EXPECT_EQ(error->url(), url);
    EXPECT_EQ(error->underlyingError(), underlying);
    EXPECT_EQ(error->localizedRecoverySuggestion(), "The file's extension may not match the file's type.");
    // No failure reason was given, so the accessor gives nothing.
    EXPECT_FALSE(error->localizedFailureReason());
    // The description shows domain, code and the localized description in quotes, then the
    // user-info entries; the URL is shown percent-encoded and the underlying error as its own full
    // description.
    EXPECT_EQ(
        error->description(),
        "Error Domain=org.lyrafon.AudioEngine.AudioDecoder Code=0 \"The file \u201ca b.flac\u201d is not a valid "
        "FLAC file.\" UserInfo={NSLocalizedDescription = \"The file \u201ca b.flac\u201d is not a valid FLAC "
        "file.\", NSLocalizedRecoverySuggestion = \"The file's extension may not match the file's type.\", NSURL "
        "= file:///music/a%20b.flac, NSUnderlyingError = Error Domain=NSOSStatusErrorDomain Code=1718449215 \"Bad "
        "format\" UserInfo={NSLocalizedDescription = \"Bad format\"}}");
    // An error with no user info has no UserInfo part, and its text comes from the POSIX default.
    EXPECT_EQ(
        NSError::make(NSPOSIXErrorDomain, EIO)->description(),
        "Error Domain=NSPOSIXErrorDomain Code=5 \"The operation couldn\u2019t be completed. Input/output error\"");
    // posixError adds a URL only when one is passed; without one the user info stays empty.
    EXPECT_EQ(posixError(EINVAL, url)->url(), url);
    EXPECT_EQ(posixError(EINVAL)->userInfo().size(), 0u);
    // A file path under NSFilePathErrorKey also answers url(), turned into a file URL.
    EXPECT_EQ(NSError::make(kDomain, 0, {{NSFilePathErrorKey, "/x y"}})->url(), URL::fileURL("/x y"));
}

// Providers are installed while classes load, possibly while other threads describe errors. A reader
// asking meanwhile finds no provider or one that was installed, never an older one after a newer one,
// and in the end the last one installed.
TEST(NSError, ProviderRegistrationIsThreadSafe) {
    // Eight domains get 200 providers each; the reader checks that each domain's round never goes
    // back and ends on 199.
    constexpr int kDomains = 8;
    constexpr std::int64_t kRounds = 200;
    const auto domain = [](int i) { return "org.lyrafon.Tests.Concurrent" + std::to_string(i); };
    // -1 means no provider answered, and -2 means an answer that is not an integer, which the
    // check below reports as going back.
    const auto installedRound = [&](int i) -> std::int64_t {
        const std::optional<Value> round = NSError::make(domain(i), 1)->userInfoValue("Round");
        return round ? round->asInt64().value_or(-2) : -1;
    };
    std::atomic<bool> installing{true};
    std::atomic<bool> readerStarted{false};
    // faults is touched only by the reader thread until the join, so it needs no lock.
    std::vector<std::string> faults;
    std::thread reader([&] {
        std::vector<std::int64_t> latest(kDomains, -1);
        bool lastPass = false;
        while (!lastPass) {
            // installing is read before the pass, so after the last install the reader still makes
            // one full pass and sees the final providers.
            lastPass = !installing.load();
            for (int i = 0; i < kDomains; ++i) {
                const std::int64_t round = installedRound(i);
                if (round < latest[i] || round >= kRounds)
                    faults.push_back(domain(i) + ": round " + std::to_string(round) + " after " +
                                     std::to_string(latest[i]));
                latest[i] = std::max(latest[i], round);
            }
            // Only the first pass sets the flag and wakes the main thread, and that pass ran
            // before any install, so all its rounds are -1.
            if (!readerStarted.exchange(true))
                readerStarted.notify_one();
        }
        for (int i = 0; i < kDomains; ++i)
            if (latest[i] != kRounds - 1)
                faults.push_back(domain(i) + ": ended on round " + std::to_string(latest[i]));
    });
    // Installing starts only after the reader's first pass, so the reader has seen the state with
    // no provider.
    readerStarted.wait(false);
    for (std::int64_t round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kDomains; ++i) {
            NSError::setUserInfoValueProvider(
                domain(i), [round](const NSError &, const std::string &key) -> std::optional<Value> {
                    return key == "Round" ? std::optional<Value>(Value(round)) : std::nullopt;
                });
        }
    }
    installing.store(false);
    reader.join();
    EXPECT_EQ(faults, std::vector<std::string>{});
    for (int i = 0; i < kDomains; ++i) {
        // Removing each provider must bring back the no-provider answer of -1.
        NSError::setUserInfoValueProvider(domain(i), nullptr);
        EXPECT_EQ(installedRound(i), -1) << domain(i);
    }
}

TEST(NSError, ArchivesDomainCodeUserInfoURLAndUnderlyingError) {
    const auto url = URL::fileURL("/music/Track 1.flac");
    const auto underlying = NSError::make(NSPOSIXErrorDomain, EIO, {{NSLocalizedDescriptionKey, "Input/output"}});
    // The UUID, the 64-bit value with its top bit set and the array mixing a number with a URL
    // have no archive form; the error still archives, without those entries.
    const auto error = NSError::make(kDomain, 7,
                                     {{NSLocalizedDescriptionKey, "Broken."},
                                      {"Count", 3},
                                      {"Nested", Dictionary{{"Values", Array{1.5, "two", true}}}},
                                      {NSURLErrorKey, url},
                                      {NSUnderlyingErrorKey, underlying},
                                      {"Identifier", UUID()},
                                      {"Huge", std::uint64_t(1) << 63},
                                      {"Mixed", Array{1, url}}});
    NSErrorPtr failure;
    const auto archive = NSKeyedArchiver::archivedDataWithRootObject(*error, &failure);
    ASSERT_TRUE(archive) << failure->description();
    const auto read = NSKeyedUnarchiver::unarchivedObjectOfClass<NSError>(*archive, &failure);
    ASSERT_TRUE(read) << failure->description();

    EXPECT_EQ(read->domain(), kDomain);
    EXPECT_EQ(read->code(), 7);
    EXPECT_EQ(read->localizedDescription(), "Broken.");
    EXPECT_EQ(read->userInfo().at("Count"), Value(3));
    EXPECT_EQ(read->userInfo().at("Nested"), error->userInfo().at("Nested"));
    // The URL comes back as a URL value, not as a string, so url() still finds it.
    ASSERT_TRUE(read->userInfo().at(NSURLErrorKey).asURL());
    EXPECT_EQ(*read->url(), url);
    ASSERT_TRUE(read->underlyingError());
    // The underlying error travels as a nested object and is compared with isEqual.
    EXPECT_TRUE(read->underlyingError()->isEqual(*underlying));
    // Values an archive cannot hold are left out.
    for (const char *key : {"Identifier", "Huge", "Mixed"})
        EXPECT_FALSE(read->userInfo().contains(key)) << key;
}

TEST(NSError, UnarchivingAllowsNoOtherClassAndRefusesBrokenFields) {
    const auto error = NSError::make(kDomain, 1);
    const auto archive = NSKeyedArchiver::archivedDataWithRootObject(*error);
    ASSERT_TRUE(archive);
    NSErrorPtr failure;
    // An archive whose root is an NSError, read as NSPredicate, is refused as corrupt.
    EXPECT_FALSE(NSKeyedUnarchiver::unarchivedObjectOfClass<NSPredicate>(*archive, &failure));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), NSCoderReadCorruptError);

    // An error whose URL is not one, and one without its domain.
    const struct {
        const char *name;
        Value urls;
        bool withDomain;
    } broken[] = {{"a URL that is a number", Dictionary{{NSURLErrorKey, 5}}, true}, {"no domain", Dictionary{}, false}};
    for (const auto &entry : broken) {
        // Builds by hand the fields an archived NSError holds (NSDomain, NSCode, NSUserInfo and
        // NSUserInfoURLs), either leaving out the domain or putting a number where a URL belongs.
        NSKeyedArchiver fields;
        if (entry.withDomain)
            fields.encodeString(kDomain, "NSDomain");
        fields.encodeInt64(1, "NSCode");
        fields.encodeValue(Dictionary{}, "NSUserInfo");
        fields.encodeValue(entry.urls, "NSUserInfoURLs");
        // The object's fields as another archive would hold them: read through the error's class.
        NSKeyedUnarchiver coder(fields.encodedData());
        // Decoding through NSError's own class, each broken set of fields makes the factory throw.
        EXPECT_THROW((void)NSError::codingClass().decode(coder), NSInvalidUnarchiveOperationException) << entry.name;
    }
}
