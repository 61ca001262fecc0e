/*
 * Checks the timer types against both a live main queue and a manual clock. The MainQueueTimer
 * tests run the real event loop through runUntil and runUntilIdle, and count handler runs to show
 * that firing stops on cancel, restart, one-shot expiry or destruction of the timer. While a
 * ManualTimers object exists, the tests expect timers to stay idle until fireDue or advance is
 * called. Those calls fire due timers in deadline order and return how many handlers ran, and
 * running() reports each live timer's schedule. The CycleTimer tests use the same manual clock to
 * follow the index handed to the handler every five seconds.
 */
#include "platform/appkit/CycleTimer.h"
#include "platform/appkit/MainQueueTimer.h"
#include "platform/appkit/ManualTimers.h"
#include "tests/support/UITest.h"

#include <QThread>

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace {

using dispatch::DispatchTimeInterval;

DispatchTimeInterval ms(std::int64_t count) {
    return DispatchTimeInterval::milliseconds(count);
}

} // namespace

TEST(MainQueueTimerTest, FiresOnTheMainQueueUntilCancelledAndNeverAfter) {
    appkit::MainQueueTimer timer("tick");
    int runs = 0;
    bool onMainThread = true;
    // Taken before the timer starts, so that each handler run can compare its own thread with the
    // test's thread.
    const QThread *main = QThread::currentThread();
    timer.start(ms(0), ms(5), ms(0), [&] {
        ++runs;
        onMainThread = onMainThread && QThread::currentThread() == main;
    });
    EXPECT_TRUE(timer.isRunning());
    // Three runs at a 5 ms interval show that the timer repeats rather than firing once.
    ASSERT_TRUE(test_support::runUntil([&] { return runs >= 3; }));
    timer.cancel();
    EXPECT_FALSE(timer.isRunning());
    // Snapshot taken at cancel. Draining the queue afterwards must leave the count exactly here.
    const int atCancel = runs;
    ASSERT_TRUE(test_support::runUntilIdle());
    EXPECT_EQ(runs, atCancel);
    EXPECT_TRUE(onMainThread);
}

TEST(MainQueueTimerTest, ARestartOrTheOwnersEndStopsTheOldHandler) {
    int oldRuns = 0;
    int newRuns = 0;
    appkit::MainQueueTimer timer;
    timer.start(ms(0), ms(5), ms(0), [&] { ++oldRuns; });
    ASSERT_TRUE(test_support::runUntil([&] { return oldRuns >= 1; }));
    // Restarting without a cancel must replace the old handler. While the new one runs three
    // times, the old count must stay at its value from the restart.
    timer.start(ms(0), ms(5), ms(0), [&] { ++newRuns; });
    const int atRestart = oldRuns;
    ASSERT_TRUE(test_support::runUntil([&] { return newRuns >= 3; }));
    EXPECT_EQ(oldRuns, atRestart);

    // A handler that destroys its own timer, as an owner released in its handler does.
    auto owned = std::make_unique<appkit::MainQueueTimer>();
    int ownedRuns = 0;
    // The handler destroys the very timer that is running it. The test expects one run and nothing
    // more once the queue drains.
    owned->start(ms(0), ms(1), ms(0), [&] {
        ++ownedRuns;
        owned.reset();
    });
    ASSERT_TRUE(test_support::runUntil([&] { return owned == nullptr; }));
    ASSERT_TRUE(test_support::runUntilIdle());
    EXPECT_EQ(ownedRuns, 1);
}

TEST(MainQueueTimerTest, AOneShotTimerFiresOnceAndStopsRunning) {
    appkit::MainQueueTimer timer;
    int runs = 0;
    // A never() interval makes a one-shot timer, due 1 ms after start. After firing, the timer
    // reports that it is no longer running.
    timer.start(ms(1), DispatchTimeInterval::never(), ms(0), [&] { ++runs; });
    ASSERT_TRUE(test_support::runUntil([&] { return runs == 1; }));
    ASSERT_TRUE(test_support::runUntilIdle());
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(timer.isRunning());
}

TEST(ManualTimersTest, FireInTheOrderOfTheirDueTimesAsOftenAsTheyExpire) {
    // Made before the timers start. From then on, the test expects a timer to fire only through
    // fireDue or advance, never from the event loop.
    appkit::ManualTimers timers;
    std::vector<std::string> fired;
    appkit::MainQueueTimer fast("fast");
    appkit::MainQueueTimer slow("slow");
    fast.start(ms(0), ms(200), ms(0), [&] { fired.push_back("fast"); });
    slow.start(ms(500), ms(500), ms(250), [&] { fired.push_back("slow"); });
    // Nothing fires by itself: the main queue has nothing to run.
    ASSERT_TRUE(test_support::runUntilIdle());
    EXPECT_TRUE(fired.empty());

    // fireDue runs only what is due at the current time: fast, whose first deadline is 0, while
    // slow still waits 500 ms.
    EXPECT_EQ(timers.fireDue(), 1u);
    EXPECT_EQ(fired, std::vector<std::string>{"fast"});
    fired.clear();
    // Due at 200, 400, 500 (slow), 600, 800, 1000 (fast first: started first), 1000 (slow).
    EXPECT_EQ(timers.advance(ms(1000)), 7u);
    EXPECT_EQ(fired, (std::vector<std::string>{"fast", "fast", "slow", "fast", "fast", "fast", "slow"}));

    // The test expects slow, the second timer started, at index 1. At the 1000 ms mark it has just
    // fired, so its next fire is one full 500 ms interval away.
    const std::vector<appkit::ManualTimers::Running> running = timers.running();
    ASSERT_EQ(running.size(), 2u);
    EXPECT_EQ(running[1].name, "slow");
    EXPECT_EQ(running[1].nextFireIn, ms(500));
    EXPECT_EQ(running[1].interval, ms(500));
    EXPECT_EQ(running[1].leeway, ms(250));

    fired.clear();
    slow.cancel();
    EXPECT_FALSE(timers.isRunning("slow"));
    // Restarting fast as a zero-deadline one-shot: a 10 s advance fires it exactly once and leaves
    // no timer running.
    fast.start(ms(0), DispatchTimeInterval::never(), ms(0), [&] { fired.push_back("once"); });
    EXPECT_EQ(timers.advance(ms(10000)), 1u);
    EXPECT_EQ(fired, std::vector<std::string>{"once"});
    EXPECT_FALSE(fast.isRunning());
    EXPECT_TRUE(timers.running().empty());
}

TEST(ManualTimersTest, AHandlerMayStopAnotherTimerOrStartOne) {
    appkit::ManualTimers timers;
    std::vector<std::string> fired;
    appkit::MainQueueTimer first("first");
    appkit::MainQueueTimer second("second");
    // Both timers are due at 100 ms and first comes first. Because first cancels second, second's
    // firing at that same deadline must be dropped within the same advance.
    first.start(ms(100), ms(100), ms(0), [&] {
        fired.push_back("first");
        second.cancel();
    });
    second.start(ms(100), ms(100), ms(0), [&] { fired.push_back("second"); });
    timers.advance(ms(100));
    EXPECT_EQ(fired, std::vector<std::string>{"first"});

    // Started by a handler at 200 ms with a first deadline of 50 ms: due at 250, within the span.
    fired.clear();
    first.start(ms(100), ms(100), ms(0), [&] {
        fired.push_back("first");
        second.start(ms(50), DispatchTimeInterval::never(), ms(0), [&] { fired.push_back("second"); });
    });
    // This advance ends at 200 ms, when first fires and starts second with a 50 ms deadline.
    // Second's deadline of 250 ms is past the span's end, so only first shows; the next 60 ms
    // reaches 260 ms and fires second.
    timers.advance(ms(100));
    EXPECT_EQ(fired, std::vector<std::string>{"first"});
    timers.advance(ms(60));
    EXPECT_EQ(fired, (std::vector<std::string>{"first", "second"}));
}

namespace {

// The indexes a cycle showed, and through which cycle.
struct Shown {
    std::vector<std::size_t> indexes;
    // The handler captures this, so the Shown must outlive any cycle that was given its recorder.
    std::function<void(std::size_t)> recorder() {
        return [this](std::size_t index) { indexes.push_back(index); };
    }
};

} // namespace

TEST(CycleTimerTest, ShowsTheFirstAtOnceAndTheNextEveryFiveSecondsRoundAndRound) {
    appkit::ManualTimers timers;
    appkit::CycleTimer cycle("cycle");
    Shown shown;
    // start shows index 0 at once, before any time passes, then schedules a repeating 5 s timer
    // with 250 ms leeway.
    cycle.start(3, shown.recorder());
    EXPECT_EQ(shown.indexes, std::vector<std::size_t>{0});
    const std::vector<appkit::ManualTimers::Running> running = timers.running();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].nextFireIn, DispatchTimeInterval::seconds(5));
    EXPECT_EQ(running[0].interval, DispatchTimeInterval::seconds(5));
    EXPECT_EQ(running[0].leeway, ms(250));

    timers.advance(ms(4999));
    EXPECT_EQ(shown.indexes, std::vector<std::size_t>{0});
    timers.advance(ms(1));
    EXPECT_EQ(shown.indexes, (std::vector<std::size_t>{0, 1}));
    // Fifteen more seconds fire at 10, 15 and 20 s: index 2, then a wrap to 0 because the count is
    // 3, then 1.
    timers.advance(DispatchTimeInterval::seconds(15));
    EXPECT_EQ(shown.indexes, (std::vector<std::size_t>{0, 1, 2, 0, 1}));
    cycle.stop();
    EXPECT_FALSE(cycle.isCycling());
    // After stop, a full minute of time shows nothing further.
    timers.advance(DispatchTimeInterval::seconds(60));
    EXPECT_EQ(shown.indexes, (std::vector<std::size_t>{0, 1, 2, 0, 1}));
}

TEST(CycleTimerTest, OneOrNoneStartsNoTimer) {
    appkit::ManualTimers timers;
    appkit::CycleTimer cycle("cycle");
    Shown one;
    // With one item there is nothing to cycle to: index 0 is shown, but no timer is scheduled.
    cycle.start(1, one.recorder());
    EXPECT_FALSE(cycle.isCycling());
    EXPECT_TRUE(timers.running().empty());
    timers.advance(DispatchTimeInterval::seconds(60));
    EXPECT_EQ(one.indexes, std::vector<std::size_t>{0});

    Shown two;
    cycle.start(2, two.recorder());
    EXPECT_TRUE(cycle.isCycling());
    Shown none;
    // Starting with zero items ends the running two-item cycle and calls the new recorder with no
    // index at all.
    cycle.start(0, none.recorder());
    EXPECT_FALSE(cycle.isCycling());
    timers.advance(DispatchTimeInterval::seconds(60));
    EXPECT_EQ(two.indexes, std::vector<std::size_t>{0});
    EXPECT_TRUE(none.indexes.empty());
}

TEST(CycleTimerTest, ARestartedOrDestroyedCycleNeverRunsAnOldHandler) {
    appkit::ManualTimers timers;
    appkit::CycleTimer cycle("cycle");
    Shown old;
    cycle.start(2, old.recorder());
    timers.advance(ms(2500));
    Shown renewed;
    // Restarted 2.5 s into the old cycle. The new cycle shows 0 at once and counts its 5 s from
    // this point, so its first firing falls at 7.5 s.
    cycle.start(3, renewed.recorder());
    // The old cycle would have fired at 5 s; the new one fires 5 s after its start.
    timers.advance(ms(2500));
    EXPECT_EQ(old.indexes, std::vector<std::size_t>{0});
    EXPECT_EQ(renewed.indexes, std::vector<std::size_t>{0});
    timers.advance(ms(2500));
    EXPECT_EQ(renewed.indexes, (std::vector<std::size_t>{0, 1}));

    auto owned = std::make_unique<appkit::CycleTimer>("owned");
    Shown gone;
    owned->start(2, gone.recorder());
    timers.advance(ms(2500));
    // Destroying the cycle 2.5 s in must remove its timer at once, so the following minute adds
    // nothing to gone.
    owned.reset();
    EXPECT_FALSE(timers.isRunning("owned"));
    timers.advance(DispatchTimeInterval::seconds(60));
    EXPECT_EQ(gone.indexes, std::vector<std::size_t>{0});
}
