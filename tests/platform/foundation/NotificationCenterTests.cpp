/*
 * Tests that NotificationCenter delivers each post synchronously to the observers whose name and
 * object match, in the order they were added. An empty name matches every post, and a null object
 * matches any sender. An observer stays registered while its ObserverToken holds it; resetting,
 * destroying or moving the token decides when it stops. Further tests check posts and changes made
 * from inside an observer, removal while another thread is inside the block, and heavy concurrent
 * posting against observers that come and go.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace foundation;

TEST(NotificationCenter, DeliversByNameAndObjectInRegistrationOrder) {
    NotificationCenter center;
    int sender = 0, otherSender = 0;
    std::vector<std::string> calls;
    // record builds a block that appends "tag:name", so the order of calls can be compared as a
    // list.
    auto record = [&](std::string tag) {
        return [&calls, tag](const Notification &n) { calls.push_back(tag + ":" + n.name); };
    };
    auto anyA = center.addObserver("A", nullptr, record("anyA"));
    auto senderA = center.addObserver("A", &sender, record("senderA"));
    auto everything = center.addObserver("", nullptr, record("all"));
    auto senderB = center.addObserver("B", &sender, record("senderB"));

    center.post("A", &sender);
    // Calls follow registration order, not how specific the match is; senderB is not called
    // because its name is B.
    EXPECT_EQ(calls, (std::vector<std::string>{"anyA:A", "senderA:A", "all:A"}));
    calls.clear();
    center.post("A", &otherSender);
    // senderA is skipped because the object differs, while the observers with a null object still
    // match.
    EXPECT_EQ(calls, (std::vector<std::string>{"anyA:A", "all:A"}));
    calls.clear();
    // A post without an object does not reach senderB, which is bound to &sender, so an observer
    // bound to an object ignores posts that carry none.
    center.post("B");
    EXPECT_EQ(calls, (std::vector<std::string>{"all:B"}));
}

TEST(NotificationCenter, PassesObjectAndUserInfo) {
    NotificationCenter center;
    struct Player {
        int id = 3;
    } player;
    std::optional<Dictionary> received;
    int receivedId = 0;
    auto token = center.addObserver("Player.PlaybackStarted", &player, [&](const Notification &n) {
        received = n.userInfo;
        // objectAs<Player> gives back the typed pointer that was passed as the post's object.
        receivedId = n.objectAs<Player>()->id;
    });
    // userInfo is a nested Dictionary; the test reads the Int64Set back from two levels down.
    center.post("Player.PlaybackStarted", &player, Dictionary{{"track", Dictionary{{"insert", Int64Set{1}}}}});
    ASSERT_TRUE(received);
    EXPECT_EQ(*received->at("track").asDictionary()->at("insert").asInt64Set(), Int64Set{1});
    EXPECT_EQ(receivedId, 3);
}

TEST(NotificationCenter, ObserversMayPostAndChangeObservers) {
    NotificationCenter center;
    std::vector<std::string> calls;
    ObserverToken late;
    ObserverToken second;
    auto first = center.addObserver("outer", nullptr, [&](const Notification &) {
        calls.push_back("outer");
        // The nested post runs to completion inside the outer call, which is why "inner" comes
        // straight after "outer".
        center.post("inner");
        second.reset(); // a later observer of the same post is not called any more
        late = center.addObserver("outer", nullptr, [&](const Notification &) { calls.push_back("late"); });
    });
    second = center.addObserver("outer", nullptr, [&](const Notification &) { calls.push_back("second"); });
    auto inner = center.addObserver("inner", nullptr, [&](const Notification &) { calls.push_back("inner"); });

    center.post("outer");
    // "second" is missing because it was removed mid-post, and "late" because it was added
    // mid-post.
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner"})) << "observers added during a post wait for the next";
    // The late observer stays registered after the post that added it.
    EXPECT_TRUE(late);
}

TEST(NotificationCenter, TokensRemoveTheirObserver) {
    NotificationCenter center;
    int calls = 0;
    {
        auto token = center.addObserver("N", nullptr, [&](const Notification &) { ++calls; });
        center.post("N");
        // Moving hands the registration over: the moved-from token tests false, yet the observer
        // is still called by the next post.
        ObserverToken moved = std::move(token);
        EXPECT_FALSE(token);
        center.post("N");
    }
    // The moved token was destroyed at the end of the scope, so this post calls nothing and the
    // count stays at 2.
    center.post("N");
    EXPECT_EQ(calls, 2);

    ObserverToken self;
    self = center.addObserver("N", nullptr, [&](const Notification &) {
        ++calls;
        self.reset(); // removing itself from inside its own call must not wait for itself
    });
    center.post("N");
    center.post("N");
    // Only the first of the two posts reaches the block, since it reset its own token, taking the
    // count from 2 to 3.
    EXPECT_EQ(calls, 3);

    // A token may outlive its centre.
    ObserverToken orphan;
    {
        NotificationCenter temporary;
        orphan = temporary.addObserver("N", nullptr, [](const Notification &) {});
    }
    // Resetting must not touch the centre that was destroyed with the scope above.
    orphan.reset();
}

TEST(NotificationCenter, RemovalWaitsForACallInProgressOnAnotherThread) {
    NotificationCenter center;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> finished{false};
    auto token = center.addObserver("N", nullptr, [&](const Notification &) {
        entered.set_value();
        released.wait();
        finished = true;
    });
    std::thread poster([&] { center.post("N"); });
    // The remover starts only once the poster is inside the block, so the reset always overlaps a
    // running call.
    entered.get_future().wait();

    std::atomic<bool> finishedWhenRemoved{false};
    std::thread remover([&] {
        token.reset();
        finishedWhenRemoved = finished.load();
    });
    // The pause gives the remover time to enter reset before the block is released; had reset
    // returned early, finishedWhenRemoved would read false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.set_value();
    remover.join();
    poster.join();
    EXPECT_TRUE(finishedWhenRemoved);
}

// Under the address sanitizer, a block that ran after its token was reset would read freed memory.
TEST(NotificationCenter, ConcurrentPostsWhileObserversComeAndGo) {
    NotificationCenter center;
    std::atomic<bool> stop{false};
    std::atomic<long> delivered{0};

    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&, t] {
            int object = 0;
            while (!stop.load()) {
                // Odd threads post "odd" and even threads "even"; only thread 3 passes an object
                // pointer, so both matching paths run.
                center.post(t % 2 ? "odd" : "even", t == 3 ? &object : nullptr, Dictionary{{"t", t}});
            }
        });
    }
    std::vector<std::thread> churners;
    for (int t = 0; t < 4; ++t) {
        churners.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            for (int round = 0; round < 400; ++round) {
                // Posts on several threads call the block at once.
                auto counter = std::make_unique<std::atomic<long>>(0);
                std::atomic<long> *raw = counter.get();
                // Each round picks at random between an observer of "odd" and one of every name.
                auto token = center.addObserver(random() % 2 ? "odd" : "", nullptr,
                                                [raw, &delivered, &center](const Notification &n) {
                                                    const long count = ++*raw;
                                                    ++delivered;
                                                    // Every seventh "odd" delivery to an observer posts
                                                    // again from inside the block, mixing nested posts
                                                    // with concurrent removal.
                                                    if (n.name == "odd" && count % 7 == 0)
                                                        center.post("nested");
                                                });
                std::this_thread::yield();
                token.reset();
                counter.reset();
            }
        });
    }
    for (auto &thread : churners)
        thread.join();
    // The posters stop only after all churners have finished, so posts keep running through the
    // whole churn.
    stop = true;
    for (auto &thread : posters)
        thread.join();
    // Only checks that something was delivered; the real checks are that nothing deadlocks or
    // crashes.
    EXPECT_GT(delivered.load(), 0);
}
