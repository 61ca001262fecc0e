/*
 * Tests that Logger formats printf-style messages, including %@ objects and {public} annotations,
 * and hands each entry to every live CaptureSink together with its level, subsystem and category.
 * A sink collects entries from any thread for as long as it exists, and nested sinks each receive
 * their own copy.
 */
#include "platform/log/Logger.h"

#include "platform/foundation/NSError.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using oslog::CaptureSink;
using oslog::Level;
using oslog::Logger;

// Covers %@ with a URL and with an NSError, %s, %d, %lld, %u and %%, the default log, and a
// conversion that has no argument.
TEST(Logger, FormatsAndCapturesMessagesWithTheirLevelAndLog) {
    CaptureSink sink;
    Logger log("org.lyrafon.AudioEngine", "InputSource");
    auto error = foundation::NSError::make(foundation::NSPOSIXErrorDomain, 2,
                                           {{foundation::NSURLErrorKey, foundation::URL::fileURL("/a b.flac")}});

    // The URL prints percent-encoded and the error in NSError's description form, and the {public}
    // annotations leave no trace in the text.
    log.error("Error opening %{public}@: %{public}@", foundation::URL::fileURL("/a b.flac"), error);
    log.error("fopen failed: %{public}s (%d)", "No such file or directory", 2);
    log.debug("Unable to determine content type for %{public}@ at %lld%%", std::string("input"), -5LL);
    log.info("%u bytes in 'fmt ' chunk not parsed", 4u);
    // log() on the default log is recorded at notice level with an empty subsystem, as entries[4]
    // shows.
    Logger::defaultLog().log("Default %d", 1);
    Logger::defaultLog().fault("Missing userInfo dictionary in LXLibraryChanged notification");
    // Two conversions but only one argument, so the %@ prints <missing>.
    Logger::defaultLog().notice("short %d %@", 1);

    auto entries = sink.entries();
    // Seven calls, one entry each, in call order.
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[0].level, Level::error);
    EXPECT_EQ(entries[0].subsystem, "org.lyrafon.AudioEngine");
    EXPECT_EQ(entries[0].category, "InputSource");
    EXPECT_EQ(
        entries[0].message,
        "Error opening file:///a%20b.flac: Error Domain=NSPOSIXErrorDomain Code=2 \"The operation couldn\u2019t be "
        "completed. No such file or directory\" UserInfo={NSURL = file:///a%20b.flac}");
    EXPECT_EQ(entries[1].message, "fopen failed: No such file or directory (2)");
    EXPECT_EQ(entries[2].level, Level::debug);
    EXPECT_EQ(entries[2].message, "Unable to determine content type for input at -5%");
    EXPECT_EQ(entries[3].level, Level::info);
    EXPECT_EQ(entries[3].message, "4 bytes in 'fmt ' chunk not parsed");
    EXPECT_EQ(entries[4].level, Level::notice);
    EXPECT_EQ(entries[4].subsystem, "");
    EXPECT_EQ(entries[5].level, Level::fault);
    EXPECT_EQ(entries[6].message, "short 1 <missing>");
    // contains matches on the level as well as on a substring of the message, so the fault entry
    // is not found under error.
    EXPECT_TRUE(sink.contains(Level::fault, "LXLibraryChanged"));
    EXPECT_FALSE(sink.contains(Level::error, "LXLibraryChanged"));

    sink.clear();
    EXPECT_TRUE(sink.messages().empty());
}

// Four threads log 50 messages each while two sinks exist. Both sinks see all 200, and the outer
// sink also gets the message logged after the inner one is gone.
TEST(Logger, SinksCollectFromEveryThreadUntilTheyGo) {
    Logger log("org.lyrafon.Tests", "Threads");
    std::vector<std::string> outer;
    {
        CaptureSink sink;
        {
            CaptureSink nested;
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([&log, t] {
                    for (int i = 0; i < 50; ++i)
                        log.info("thread %d message %d", t, i);
                });
            // Seeing thread 3's last message says nothing about the other threads, so the threads
            // are still joined before anything is counted.
            EXPECT_TRUE(sink.waitFor([](const oslog::Entry &entry) { return entry.message == "thread 3 message 49"; }));
            for (auto &thread : threads)
                thread.join();
            EXPECT_EQ(nested.entries().size(), 200u);
        }
        log.info("after the nested sink");
        EXPECT_EQ(sink.entries().size(), 201u);
        // With no matching entry, waitFor returns false once its 1 ms timeout has passed.
        EXPECT_FALSE(sink.waitFor([](const oslog::Entry &entry) { return entry.message == "never"; },
                                  std::chrono::milliseconds(1)));
    }
    // Every sink is gone by now, so nothing captures this message.
    log.info("nobody listens");
}
