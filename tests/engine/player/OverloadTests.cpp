#include "tests/engine/player/PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace player_tests {
namespace {

class OverloadTest : public PlayerTest {
protected:
    // Raises an overload on each device in turn, then answers how many reached the delegate. A device's
    // announcement queues the message before it returns, and the events queue runs in order: once a
    // block queued after them has run, every message has come.
    std::size_t overloadsHeardAfterRaising(const std::vector<std::shared_ptr<coreaudio::VirtualOutputDevice>> &on) {
        for (const auto &raised : on)
            raised->raiseOverload();
        const auto ran = std::make_shared<std::atomic<bool>>(false);
        kmr::AudioPlayerProbe::eventQueue(core())->async([ran] { *ran = true; });
        EXPECT_TRUE(WaitUntil([&] { return ran->load(); }));
        return delegate->messagesNamed("audioProcessingOverload").size();
    }
};

// An overload of the device the engine renders to reaches the delegate from the events queue; one of
// another device does not, nor one of a device the engine has left.
TEST_F(OverloadTest, OnlyTheEnginesDeviceOverloadsReachTheDelegate) {
    const auto other = addDevice({.name = "Other", .uid = "org.lyrafon.Other"});
    makePlayer();
    EXPECT_EQ(overloadsHeardAfterRaising({other, device}), 1U);
    EXPECT_EQ(delegate->messagesNamed("audioProcessingOverload")[0].context, "events queue");

    foundation::NSErrorPtr error;
    ASSERT_TRUE(player->setOutputDeviceID(other->objectID(), &error)) << (error ? error->description() : "");
    EXPECT_EQ(overloadsHeardAfterRaising({device, other}), 2U);
}

TEST_F(OverloadTest, ADelegateWithoutTheMethodIsNotSentIt) {
    makePlayer(KMRAudioPlayerDelegate::AllMethods & ~KMRAudioPlayerDelegate::AudioProcessingOverload);
    EXPECT_EQ(overloadsHeardAfterRaising({device}), 0U);
}

} // namespace
} // namespace player_tests
