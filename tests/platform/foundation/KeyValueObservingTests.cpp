/*
 * Tests key-value observing: an object derived from NSKeyValueObserving announces changes to a
 * key, and each observation returned by observe runs its handler after the change, and before it
 * too when asked with prior. Recorder turns those calls into strings so each test compares one
 * list. The tests cover call order, exceptions thrown by the change, handlers that end or start
 * observations, objects that die before their observations, and the thread handlers run on.
 */
#include "platform/foundation/KeyValueObserving.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace foundation;

namespace {

class Knob final : public NSKeyValueObserving {
public:
    int value = 0;

    void setValue(int newValue) {
        // changeValueForKey announces the will and the did around the closure, so an observer with
        // prior sees the old value first.
        changeValueForKey("value", [&] { value = newValue; });
    }
};

// Records each change heard as "tag:key:will" or "tag:key:did", and the value the knob had then.
struct Recorder {
    std::vector<std::string> calls;

    // The handler keeps this, so the Recorder must outlive every observation using it; each test
    // declares it before them so it is destroyed after them.
    NSKeyValueObserving::ChangeHandler record(std::string tag, const Knob *knob = nullptr) {
        return [this, tag, knob](const NSKeyValueObservedChange &change) {
            std::string call = tag + ":" + std::string(change.key) + (change.isPrior ? ":will" : ":did");
            // Reading the knob inside the handler shows which side of the change a call falls on:
            // will=0, then did=7.
            if (knob) {
                call += "=" + std::to_string(knob->value);
            }
            calls.push_back(std::move(call));
        };
    }
};

TEST(KeyValueObserving, ObserversHearTheirObjectsKeyAroundTheChangeInRegistrationOrder) {
    Knob knob, other;
    Recorder heard;
    const NSKeyValueObservation withPrior =
        knob.observe("value", NSKeyValueObservingOptions::prior, heard.record("prior", &knob));
    // Without prior, an observer hears only the did.
    const NSKeyValueObservation plain = knob.observe("value", NSKeyValueObservingOptions::none, heard.record("plain"));
    const NSKeyValueObservation otherKey =
        knob.observe("level", NSKeyValueObservingOptions::prior, heard.record("level"));
    const NSKeyValueObservation otherObject =
        other.observe("value", NSKeyValueObservingOptions::prior, heard.record("other"));

    knob.setValue(7);
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"prior:value:will=0", "prior:value:did=7", "plain:value:did"}));
    heard.calls.clear();
    // The level observer sits on knob, so a did for level on the other object reaches no one,
    // while knob's own will for level does.
    other.didChangeValueForKey("level");
    knob.willChangeValueForKey("level");
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"level:level:will"}));
}

TEST(KeyValueObserving, TheDidChangeIsAnnouncedAlsoWhenTheChangeThrows) {
    Knob knob;
    Recorder heard;
    const NSKeyValueObservation observation =
        knob.observe("value", NSKeyValueObservingOptions::prior, heard.record("o"));
    // The will is announced before the closure throws and the did still follows; the exception
    // then reaches the caller.
    EXPECT_THROW(knob.changeValueForKey("value", []() -> int { throw std::runtime_error("refused"); }),
                 std::runtime_error);
    // changeValueForKey passes back whatever the closure returns.
    EXPECT_EQ(knob.changeValueForKey("value", [] { return 3; }), 3);
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"o:value:will", "o:value:did", "o:value:will", "o:value:did"}));
}

TEST(KeyValueObserving, AHandlerMayEndAndStartObservationsWhileItRuns) {
    Knob knob;
    Recorder heard;
    NSKeyValueObservation second;
    NSKeyValueObservation late;
    // second and late are declared before first because the handler captures them by reference;
    // first is captured too, which works because the handler only uses it once it runs.
    NSKeyValueObservation first =
        knob.observe("value", NSKeyValueObservingOptions::prior, [&](const NSKeyValueObservedChange &change) {
            heard.calls.push_back(change.isPrior ? "first:will" : "first:did");
            if (change.isPrior) {
                second.invalidate();
                first.invalidate();
                late = knob.observe("value", NSKeyValueObservingOptions::none, heard.record("late"));
            }
        });
    second = knob.observe("value", NSKeyValueObservingOptions::prior, heard.record("second"));

    knob.setValue(1);
    // second was ended before it heard anything and first before the did, while late, started
    // during the will, already hears the did of that same change.
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"first:will", "late:value:did"}));
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    heard.calls.clear();
    knob.setValue(2);
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"late:value:did"}));
}

TEST(KeyValueObserving, AnObservationStaysWithItsObjectAndMayOutliveIt) {
    Recorder heard;
    NSKeyValueObservation observation;
    {
        auto knob = std::make_unique<Knob>();
        observation = knob->observe("value", NSKeyValueObservingOptions::prior, heard.record("gone"));
    }
    // A new object, quite possibly at the address of the one that went, has no observers.
    auto successor = std::make_unique<Knob>();
    // The observation did not carry over to the new object, even at the same address.
    successor->setValue(4);
    EXPECT_TRUE(heard.calls.empty());
    // Invalidating once the object is gone is allowed and leaves the observation false.
    observation.invalidate();
    EXPECT_FALSE(observation);
}

TEST(KeyValueObserving, HandlersRunOnTheAnnouncingThread) {
    Knob knob;
    std::thread::id heardOn;
    const NSKeyValueObservation observation =
        knob.observe("value", NSKeyValueObservingOptions::none,
                     [&](const NSKeyValueObservedChange &) { heardOn = std::this_thread::get_id(); });
    std::thread::id announcer;
    std::thread thread([&] {
        announcer = std::this_thread::get_id();
        knob.setValue(5);
    });
    // Joining before the comparison makes the thread's writes to heardOn and announcer visible
    // here.
    thread.join();
    EXPECT_EQ(heardOn, announcer);
}

} // namespace
