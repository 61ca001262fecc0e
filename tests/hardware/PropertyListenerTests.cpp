/*
 * Tests how whenPropertyChanges keeps one listener per property address, over a virtual HAL
 * backend that journals each add and remove call. Each test registers listeners on the fixture's
 * device with a private queue and drives notifications through virtualBackend->notify. It then
 * inspects the journal, failures injected with failWith, logged error lines and the counts the
 * listeners keep. The cases cover replacement, removal by nullptr, wildcard scopes, failed calls,
 * concurrent registration, destruction and self-removal.
 */
#include "hardware/AudioObject.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "tests/hardware/VirtualHAL.h"

#include <atomic>
#include <future>
#include <latch>
#include <thread>

using namespace halvoria;
using hal::Function;
using oslog::Level;

namespace {

class PropertyListeners : public test_support::VirtualDeviceTest {
protected:
    // Tells the listeners of the device that the address changed, and waits until the queue has run what
    // that sent it.
    void change(const PropertyAddress &address) {
        // The notification carries the one raw address, and delivery happens on the queue the
        // listener was registered with.
        virtualBackend->notify(kDevice, {address.rawValue});
        // The empty sync block runs only after blocks already queued, so any delivery has finished
        // by the time change returns and checks after it can read the counts.
        queue->sync([] {});
    }

    // A listener that counts its calls and keeps the addresses of the last one.
    PropertyListener counting(std::atomic<int> &calls) {
        // calls is captured by reference, so it must outlive every delivery. lastAddresses is
        // written on the queue and read by the test only after change has synchronised.
        return [&calls, this](const std::vector<PropertyAddress> &addresses) {
            lastAddresses = addresses;
            ++calls;
        };
    }

    // Listeners in these tests run here, except where a test passes nullptr as the queue.
    std::shared_ptr<dispatch::DispatchQueue> queue = dispatch::DispatchQueue::create("org.lyrafon.tests.listeners");
    std::vector<PropertyAddress> lastAddresses;
};

// A second registration for the same address first removes the first block, on the same queue, and
// then adds a new block. The journal therefore holds exactly add, remove, add, and only the second
// listener counts the change.
TEST_F(PropertyListeners, RegisteringAgainRemovesTheFirstListenerBeforeAddingTheSecond) {
    const PropertyAddress address("nsrt");
    std::atomic<int> first = 0, second = 0;
    device->whenPropertyChanges(address, queue, counting(first));
    device->whenPropertyChanges(address, queue, counting(second));

    const auto journal = backend->journal();
    ASSERT_EQ(journal.size(), 3U);
    EXPECT_EQ(journal[0].function, Function::addPropertyListener);
    EXPECT_EQ(journal[1].function, Function::removePropertyListener);
    EXPECT_EQ(journal[1].listener, journal[0].listener);
    EXPECT_EQ(journal[1].queue, queue);
    EXPECT_EQ(journal[2].function, Function::addPropertyListener);
    EXPECT_NE(journal[2].listener, journal[0].listener);

    change(address);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(lastAddresses, std::vector<PropertyAddress>{address});
}

TEST_F(PropertyListeners, RegisteringNothingRemovesTheListenerOrDoesNothing) {
    // With nothing registered, a nullptr listener makes no backend call at all.
    device->whenPropertyChanges(PropertyAddress("nsrt"), queue, nullptr);
    EXPECT_TRUE(backend->journal().empty());

    std::atomic<int> calls = 0;
    device->whenPropertyChanges(PropertyAddress("nsrt"), queue, counting(calls));
    device->whenPropertyChanges(PropertyAddress("nsrt"), queue, nullptr);
    // After a real listener exists, nullptr removes its block once, and a later change reaches no
    // one.
    EXPECT_EQ(backend->calls(Function::removePropertyListener).size(), 1U);
    change(PropertyAddress("nsrt"));
    EXPECT_EQ(calls, 0);
}

// The wildcard-scope and global-scope addresses are separate entries, so the second registration
// removes nothing. A global change reaches both listeners. An output change reaches only the
// wildcard one, which receives the concrete address that changed.
TEST_F(PropertyListeners, AWildcardAddressIsAKeyOfItsOwnAndMatchesEveryScope) {
    std::atomic<int> anyScope = 0, global = 0;
    device->whenPropertyChanges(PropertyAddress("nsrt", PropertyScope::wildcard), queue, counting(anyScope));
    device->whenPropertyChanges(PropertyAddress("nsrt", PropertyScope::global), queue, counting(global));
    EXPECT_EQ(backend->calls(Function::addPropertyListener).size(), 2U);
    EXPECT_TRUE(backend->calls(Function::removePropertyListener).empty());

    change(PropertyAddress("nsrt", PropertyScope::global));
    EXPECT_EQ(anyScope, 1);
    EXPECT_EQ(global, 1);
    change(PropertyAddress("nsrt", PropertyScope::output));
    EXPECT_EQ(anyScope, 2);
    EXPECT_EQ(global, 1);
    EXPECT_EQ(lastAddresses, std::vector<PropertyAddress>{PropertyAddress("nsrt", PropertyScope::output)});
}

TEST_F(PropertyListeners, AListenerToldOfNoAddressesReceivesAnEmptyArray) {
    std::atomic<int> calls = 0;
    lastAddresses = {PropertyAddress("x")};
    device->whenPropertyChanges(PropertyAddress("nsrt"), queue, counting(calls));
    // The block handed to the backend is called directly with a count of zero and a null array.
    // The listener must still run once, with an empty vector that replaces the placeholder set
    // above.
    const auto registration = backend->calls(Function::addPropertyListener).at(0);
    (*registration.listener)(0, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(lastAddresses.empty());
}

// Destroying the device removes all three blocks even though the removal for the mute address
// fails. That failure is only logged, with the call, object, address and status, and the other two
// removals still succeed while reset returns normally.
TEST_F(PropertyListeners, DestructionRemovesEveryListenerAndOnlyLogsAFailedRemoval) {
    const PropertyAddress addresses[] = {PropertyAddress("nsrt"), PropertyAddress("mute", "outp"),
                                         PropertyAddress("volm", "outp", 1)};
    std::atomic<int> calls = 0;
    for (const auto &address : addresses)
        device->whenPropertyChanges(address, queue, counting(calls));
    backend->failWith(Function::removePropertyListener, kDevice, addresses[1], kAudioHardwareIllegalOperationError);

    device.reset();
    const auto removals = backend->calls(Function::removePropertyListener);
    ASSERT_EQ(removals.size(), 3U);
    EXPECT_EQ(std::ranges::count_if(removals, [](const auto &call) { return call.status == 0; }), 2);
    EXPECT_EQ(lines(Level::error), std::vector<std::string>{"AudioObjectRemovePropertyListenerBlock (0x4f, ('mute', "
                                                            "output, main)) failed: 'nope'"});
    change(addresses[0]);
    change(addresses[2]);
    EXPECT_EQ(calls, 0);
}

TEST_F(PropertyListeners, AFailedAddThrowsWithoutNamingTheScopeAndLeavesNoEntry) {
    const PropertyAddress volume("volm", PropertyScope::output, 1);
    backend->failWith(Function::addPropertyListener, kDevice, volume, kAudioHardwareBadObjectError);
    // The thrown error carries the backend status and a message naming only the selector and
    // object, while the logged line gives the full address.
    const auto error = thrownBy([&] { device->whenPropertyChanges(volume, queue, [](const auto &) {}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), kAudioHardwareBadObjectError);
    EXPECT_EQ(descriptionOf(error),
              "The listener block for the property 'volm' on audio object 0x4f could not be added.");
    EXPECT_EQ(lines(Level::error), std::vector<std::string>{"AudioObjectAddPropertyListenerBlock (0x4f, ('volm', "
                                                            "output, 1)) failed: '!obj'"});

    // No entry was kept for the failed add, so this nullptr registration has nothing to remove.
    device->whenPropertyChanges(volume, queue, nullptr);
    EXPECT_TRUE(backend->calls(Function::removePropertyListener).empty());
}

TEST_F(PropertyListeners, AFailedRemovalOfThePreviousListenerRegistersNothingNew) {
    const PropertyAddress address("nsrt");
    device->whenPropertyChanges(address, queue, [](const auto &) {});
    // Times::once limits the failure to the next removal only.
    backend->failWith(Function::removePropertyListener, kDevice, address, kAudioHardwareUnspecifiedError,
                      hal::InstrumentedBackend::Times::once);
    // Replacing the listener fails at the removal step and throws before any second add, so the
    // journal shows only the first add.
    const auto error = thrownBy([&] { device->whenPropertyChanges(address, queue, [](const auto &) {}); });
    EXPECT_EQ(descriptionOf(error),
              "The listener block for the property 'nsrt' on audio object 0x4f could not be removed.");
    EXPECT_EQ(backend->calls(Function::addPropertyListener).size(), 1U);

    // The old entry has left the table: nothing is removed again.
    backend->clearJournal();
    device->whenPropertyChanges(address, queue, nullptr);
    EXPECT_TRUE(backend->journal().empty());
}

// Sixteen threads released together by the latch race to register for one address. Whatever order
// their remove and add pairs take, successful adds must exceed successful removals by exactly one.
// Only that one listener runs on a change, and after destruction the counts balance.
TEST_F(PropertyListeners, ConcurrentRegistrationsForOneAddressLeaveOneAndNoneAfterDestruction) {
    constexpr int kThreads = 16;
    const PropertyAddress address("nsrt");
    std::atomic<int> calls = 0;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            device->whenPropertyChanges(address, queue, [&calls](const auto &) { ++calls; });
        });
    }
    for (auto &thread : threads)
        thread.join();

    const auto succeeded = [this](Function function) {
        return std::ranges::count_if(backend->calls(function), [](const auto &call) { return call.status == 0; });
    };
    EXPECT_EQ(succeeded(Function::addPropertyListener) - succeeded(Function::removePropertyListener), 1);
    change(address);
    EXPECT_EQ(calls, 1);

    device.reset();
    EXPECT_EQ(succeeded(Function::addPropertyListener), succeeded(Function::removePropertyListener));
    change(address);
    EXPECT_EQ(calls, 1);
}

// The semaphore blocks the queue, so the delivery posted by notify waits behind it. The removal
// returns without waiting for that block, and once released the block must find its listener gone
// and call nothing.
TEST_F(PropertyListeners, ADeliveryQueuedBeforeTheRemovalAndRunAfterItCallsNothing) {
    const PropertyAddress address("nsrt");
    std::atomic<int> calls = 0;
    device->whenPropertyChanges(address, queue, counting(calls));

    auto release = dispatch::DispatchSemaphore::create(0);
    queue->async([release] { release->wait(); });
    virtualBackend->notify(kDevice, {address.rawValue});
    // The removal returns while the delivery still waits on the held queue.
    device->whenPropertyChanges(address, queue, nullptr);
    release->signal();
    queue->sync([] {});
    EXPECT_EQ(calls, 0);
}

// With a nullptr queue the listener still runs, on the interface's own queue, and may remove
// itself from inside the call. The promise is set only after that removal returns, and the
// thirty-second wait bounds a hang if it deadlocks.
TEST_F(PropertyListeners, AListenerMayRemoveItselfAndRunsOnTheInterfacesQueueWithoutOne) {
    const PropertyAddress address("nsrt");
    std::promise<void> removed;
    device->whenPropertyChanges(address, nullptr, [&](const auto &) {
        device->whenPropertyChanges(address, nullptr, nullptr);
        removed.set_value();
    });
    virtualBackend->notify(kDevice, {address.rawValue});
    ASSERT_EQ(removed.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(backend->calls(Function::removePropertyListener).size(), 1U);
}

} // namespace
