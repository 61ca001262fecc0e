#include "hardware/AudioDevice.h"
#include "hardware/ObjectAllocator.h"
#include "tests/hardware/VirtualHAL.h"

#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

using namespace halvoria;

namespace {

TEST(ObjectAllocator, ABlockFreedOnAThreadServesItsNextObjectOfThatSize) {
    void *first = detail::allocateObjectMemory(96);
    detail::deallocateObjectMemory(first, 96);
    void *second = detail::allocateObjectMemory(90);
    EXPECT_EQ(second, first);
    detail::deallocateObjectMemory(second, 90);

    // Large blocks come and go through operator new and delete.
    void *large = detail::allocateObjectMemory(4096);
    detail::deallocateObjectMemory(large, 4096);
}

#if defined(__SANITIZE_ADDRESS__)
// The leak checker ignores pointers held in poisoned memory: a kept block's link stays readable, so that
// the blocks a live thread keeps are never reported lost, while the rest of it is poisoned.
TEST(ObjectAllocator, AKeptBlockIsPoisonedButForItsLink) {
    std::vector<void *> blocks;
    for (int i = 0; i < 3; ++i) {
        blocks.push_back(detail::allocateObjectMemory(48));
    }
    for (void *block : blocks) {
        detail::deallocateObjectMemory(block, 48);
    }
    for (void *block : blocks) {
        EXPECT_FALSE(__asan_address_is_poisoned(block));
        EXPECT_TRUE(__asan_address_is_poisoned(static_cast<char *>(block) + sizeof(void *)));
        EXPECT_TRUE(__asan_address_is_poisoned(static_cast<char *>(block) + 47));
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        blocks[i] = detail::allocateObjectMemory(48);
        EXPECT_FALSE(__asan_region_is_poisoned(blocks[i], 48));
    }
    for (void *block : blocks) {
        detail::deallocateObjectMemory(block, 48);
    }
}
#endif

class ObjectsAcrossThreads : public test_support::VirtualHALTest {};

// Run under the sanitizers, which report a block freed twice, lost, or touched after it was kept.
TEST_F(ObjectsAcrossThreads, ObjectsMayBeFreedOnOtherThreadsAndThreadsMayEndHoldingBlocks) {
    std::vector<AudioObjectID> ids(300);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ids[i] = static_cast<AudioObjectID>(0x100 + i);
        virtualBackend->addObject(ids[i], kAudioDeviceClassID, kAudioDeviceClassID);
    }
    virtualBackend->setArray(kAudioObjectSystemObject, PropertyAddress("dev#"), std::span<const AudioObjectID>(ids));

    for (int round = 0; round < 3; ++round) {
        // Made here and dropped on a thread that makes objects of its own, and on one that makes none.
        auto handedOver = AudioDevice::devices();
        auto dropped = AudioDevice::devices();
        std::thread maker([&handedOver] {
            const auto own = AudioDevice::devices();
            EXPECT_EQ(own.size(), 300U);
            handedOver.clear();
            EXPECT_EQ(AudioDevice::devices().back()->objectID(), 0x100U + 299);
        });
        std::thread dropper([&dropped] { dropped.clear(); });
        maker.join();
        dropper.join();
        const auto again = AudioDevice::devices();
        EXPECT_EQ(again.front()->objectID(), 0x100U);
    }
}

} // namespace
