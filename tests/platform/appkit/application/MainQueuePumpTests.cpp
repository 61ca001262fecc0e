/*
 * Tests that blocks queued on the main dispatch queue run on the Qt main thread, in the order each
 * sender queued them, and that a long burst of blocks does not hold back Qt's own events. A probe
 * widget records how many blocks had run when its first paint and its first key press arrived. The
 * test uses that count to tell whether those events got through before the burst ended.
 */
#include "platform/appkit/MainQueuePump.h"
#include "platform/dispatch/DispatchQueue.h"
#include "tests/support/UITest.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using test_support::runUntil;

namespace {

// Counts what reaches it, and when: each paint and key press records how many blocks had run by then.
class Probe : public QWidget {
public:
    // Must be set before the widget is shown, because both handlers read it on their first event.
    std::atomic<int> *blocksRun = nullptr;
    // Stays at -1 until the first paint arrives, and the test sets it back to -1 to catch the next
    // paint.
    int paintsSeenAt = -1;
    int keySeenAt = -1;

protected:
    void paintEvent(QPaintEvent *) override {
        if (paintsSeenAt < 0)
            paintsSeenAt = blocksRun->load();
    }
    void keyPressEvent(QKeyEvent *) override {
        if (keySeenAt < 0)
            keySeenAt = blocksRun->load();
    }
};

} // namespace

TEST(MainQueuePump, BlocksFromManyWorkersRunOnTheMainThreadEachInItsOrder) {
    constexpr int workers = 8;
    constexpr int blocksEach = 500;
    const auto mainThread = std::this_thread::get_id();
    std::array<std::vector<int>, workers> seen;
    int total = 0;
    bool offMain = false;
    std::vector<std::thread> threads;
    for (int worker = 0; worker < workers; ++worker) {
        threads.emplace_back([&, worker] {
            for (int index = 0; index < blocksEach; ++index) {
                dispatch::DispatchQueue::main()->async([&, worker, index] {
                    // Any block that runs off the main thread sets this, so the test fails.
                    offMain = offMain || std::this_thread::get_id() != mainThread;
                    seen[static_cast<std::size_t>(worker)].push_back(index);
                    ++total;
                });
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    ASSERT_TRUE(runUntil([&] { return total == workers * blocksEach; }));
    EXPECT_FALSE(offMain);
    for (const std::vector<int> &order : seen) {
        ASSERT_EQ(order.size(), std::size_t{blocksEach});
        // Each worker queued its blocks in index order, so each worker's list must come out
        // sorted.
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    }
}

TEST(MainQueuePump, ABurstOfBlocksLetsAQueuedKeyPressAndAPaintThrough) {
    constexpr int burst = 10000;
    std::atomic<int> blocksRun{0};
    Probe probe;
    probe.blocksRun = &blocksRun;
    probe.resize(100, 100);
    probe.show();
    // Waits for the paint that comes from showing the widget, then resets so that only the paint
    // asked for by update below is counted.
    ASSERT_TRUE(runUntil([&] { return probe.paintsSeenAt >= 0; }));
    probe.paintsSeenAt = -1;

    // Each block takes a little while, as real work does, so that the burst lasts longer than the few
    // milliseconds Qt waits before it paints what was marked for update.
    for (int index = 0; index < burst; ++index) {
        dispatch::DispatchQueue::main()->async([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
            while (std::chrono::steady_clock::now() < until) {
            }
            ++blocksRun;
        });
    }
    QCoreApplication::postEvent(&probe,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
    probe.update();

    ASSERT_TRUE(runUntil([&] { return blocksRun == burst; }));
    EXPECT_GE(probe.keySeenAt, 0);
    // A value below burst shows that the key press was handled while blocks were still waiting,
    // not after the queue had drained.
    EXPECT_LT(probe.keySeenAt, burst);
    EXPECT_GE(probe.paintsSeenAt, 0);
    EXPECT_LT(probe.paintsSeenAt, burst);
}
