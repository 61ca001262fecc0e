/*
 * Tests the AudioSystem singleton against a virtual HAL backend. It checks that the system object
 * is the instance for id 1 and that string-to-id translations pass their string in the qualifier.
 * It also checks that the boolean flags read any nonzero value as true and write 0 or 1, that the
 * user-id change always writes 1, and that failed reads name object 0x1. Typed selectors are
 * checked to address the global scope and main element.
 */
#include "hardware/AudioSystem.h"
#include "tests/hardware/VirtualHAL.h"

#include <cstring>

using namespace halvoria;
using hal::Function;
using Settable = hal::VirtualBackend::Settable;
using oslog::Level;

namespace {

class SystemObject : public test_support::VirtualHALTest {
protected:
    const std::shared_ptr<AudioSystem> &system = AudioSystem::instance();
};

TEST_F(SystemObject, IsTheOneObjectOfId1) {
    EXPECT_EQ(AudioObject::make(kAudioObjectSystemObject).get(), system.get());
    EXPECT_EQ(system->objectID(), kAudioObjectSystemObject);
    // Getting the instance and making object 1 reach the backend with no calls at all.
    EXPECT_TRUE(backend->journal().empty());
}

TEST_F(SystemObject, TranslationsPassTheStringForTheCallOnlyAndAnswerNoneForNothing) {
    corefoundation::CFReference<CFStringRef> passed;
    hal::VirtualBackend::Accessors translation;
    // Pulls the CFStringRef pointer out of the qualifier and retains it so its count can be
    // checked after the call. It answers 0x4f for the matching UID and 0 otherwise.
    translation.get = [&](std::span<const std::byte> qualifier, std::span<std::byte> data, UInt32 *written) {
        CFStringRef uid = nullptr;
        std::memcpy(&uid, qualifier.data(), std::min(qualifier.size(), sizeof uid));
        passed = corefoundation::CFReference<CFStringRef>::retain(uid);
        const AudioObjectID id = corefoundation::toString(uid) == "Speakers-UID" ? 0x4f : 0;
        std::memcpy(data.data(), &id, sizeof id);
        *written = sizeof id;
        return kAudioHardwareNoError;
    };
    virtualBackend->setAccessors(kAudioObjectSystemObject, PropertyAddress("uidd"), std::move(translation));

    EXPECT_EQ(system->deviceID("Speakers-UID"), 0x4fU);
    const auto read = callsTo(Function::getPropertyData, kAudioObjectSystemObject, FourCC("uidd")).at(0);
    // The qualifier holds one CFStringRef pointer (8 bytes on a 64-bit platform), and the output
    // size is one 4-byte object id.
    EXPECT_EQ(read.qualifier.size(), 8U);
    EXPECT_EQ(read.sizeIn, 4U);
    EXPECT_EQ(CFGetRetainCount(passed.get()), 1); // ours: the model released its string after the read

    // An answer of 0 becomes nullopt without logging an error.
    EXPECT_EQ(system->deviceID("nothing"), std::nullopt);
    EXPECT_TRUE(lines(Level::error).empty());

    // The other translations read their own selectors the same way.
    struct Case {
        AudioObjectPropertySelector selector;
        std::function<std::optional<AudioObjectID>()> translate;
    };
    const Case cases[] = {
        {FourCC("bidp"), [&] { return system->plugInID("org.lyrafon.plugin"); }},
        {FourCC("tmbi"), [&] { return system->transportManagerID("org.lyrafon.transport"); }},
        {FourCC("uidb"), [&] { return system->boxID("box"); }},
        {FourCC("uidc"), [&] { return system->clockDeviceID("clock"); }},
    };
    for (const auto &c : cases) {
        // These translations are answered with a plain 0x77, and each read still passes an 8-byte
        // qualifier.
        virtualBackend->setValue(kAudioObjectSystemObject, PropertyAddress(c.selector), AudioObjectID{0x77});
        EXPECT_EQ(c.translate(), 0x77U) << fourCC(c.selector);
        EXPECT_EQ(callsTo(Function::getPropertyData, kAudioObjectSystemObject, c.selector).at(0).qualifier.size(), 8U);
    }
}

TEST_F(SystemObject, FlagsReadAnyNonZeroAsTrueAndWriteOneOrZero) {
    struct Case {
        AudioObjectPropertySelector selector;
        std::function<bool()> read;
        std::function<void(bool)> write;
    };
    // Cases with a null writer have only a getter in the wrapper.
    const Case cases[] = {
        {FourCC("stmo"), [&] { return system->mixStereoToMono(); }, [&](bool v) { system->setMixStereoToMono(v); }},
        {FourCC("main"), [&] { return system->processIsMain(); }, nullptr},
        {FourCC("mast"), [&] { return system->processIsMaster(); }, nullptr},
        {FourCC("inot"), [&] { return system->isInitingOrExiting(); }, nullptr},
        {FourCC("pmin"), [&] { return system->processInputMute(); }, [&](bool v) { system->setProcessInputMute(v); }},
        {FourCC("pmut"), [&] { return system->processIsAudible(); }, [&](bool v) { system->setProcessIsAudible(v); }},
        {FourCC("slep"), [&] { return system->sleepingIsAllowed(); }, [&](bool v) { system->setSleepingIsAllowed(v); }},
        {FourCC("unld"), [&] { return system->unloadingIsAllowed(); },
         [&](bool v) { system->setUnloadingIsAllowed(v); }},
        {FourCC("hogr"), [&] { return system->hogModeIsAllowed(); }, [&](bool v) { system->setHogModeIsAllowed(v); }},
        {FourCC("user"), [&] { return system->userSessionIsActiveOrHeadless(); }, nullptr},
    };
    for (const auto &c : cases) {
        const PropertyAddress address(c.selector);
        // Storing 2 shows that any nonzero value reads true, while the writes checked below store
        // exactly 0 or 1.
        virtualBackend->setValue(kAudioObjectSystemObject, address, UInt32{2}, Settable::yes);
        EXPECT_TRUE(c.read()) << fourCC(c.selector);
        if (!c.write)
            continue;
        c.write(false);
        EXPECT_EQ(virtualBackend->value<UInt32>(kAudioObjectSystemObject, address), 0U) << fourCC(c.selector);
        EXPECT_FALSE(c.read()) << fourCC(c.selector);
        c.write(true);
        EXPECT_EQ(virtualBackend->value<UInt32>(kAudioObjectSystemObject, address), 1U) << fourCC(c.selector);
    }
}

TEST_F(SystemObject, UserIDChangedWritesOneOnEveryCallAndThePowerHintIsANumber) {
    virtualBackend->setValue(kAudioObjectSystemObject, PropertyAddress("euid"), UInt32{0}, Settable::yes);
    // Called twice to show that each call writes, not only the first.
    system->setUserIDChanged();
    system->setUserIDChanged();
    const auto writes = callsTo(Function::setPropertyData, kAudioObjectSystemObject, FourCC("euid"));
    ASSERT_EQ(writes.size(), 2U);
    for (const auto &write : writes) {
        UInt32 value = 0;
        ASSERT_EQ(write.bytesIn.size(), sizeof value);
        std::memcpy(&value, write.bytesIn.data(), sizeof value);
        EXPECT_EQ(value, 1U);
    }

    virtualBackend->setValue(kAudioObjectSystemObject, PropertyAddress("powh"), kAudioHardwarePowerHintNone,
                             Settable::yes);
    // The hint is a plain number that round-trips through the settable property.
    system->setPowerHint(kAudioHardwarePowerHintFavorSavingPower);
    EXPECT_EQ(system->powerHint(), kAudioHardwarePowerHintFavorSavingPower);
}

TEST_F(SystemObject, AFailedReadNamesTheSelectorTheGlobalScopeAndObject1) {
    // The backend status passes through as the error code, and the log renders it as 'stop'.
    backend->failWith(Function::getPropertyData, kAudioObjectSystemObject, PropertyAddress("stmo"),
                      kAudioHardwareNotRunningError);
    const auto error = thrownBy([&] { system->mixStereoToMono(); });
    EXPECT_EQ(error->code(), kAudioHardwareNotRunningError);
    EXPECT_EQ(descriptionOf(error), "The property 'stmo' in scope global on audio object 0x1 could not be retrieved.");
    EXPECT_EQ(lines(Level::error),
              std::vector<std::string>{"AudioObjectGetPropertyData (0x1, ('stmo', global, main)) failed: 'stop'"});
}

TEST_F(SystemObject, TypedSelectorsAddressTheGlobalScopeAndMainElement) {
    virtualBackend->setValue(kAudioObjectSystemObject, PropertyAddress("stmo"), UInt32{0}, Settable::yes);
    EXPECT_TRUE(system->hasSelector(AudioSystem::Selector::mixStereoToMono));
    EXPECT_TRUE(system->isSelectorSettable(AudioSystem::Selector::mixStereoToMono));
    // 'powh' was never seeded here, so the system object does not have it.
    EXPECT_FALSE(system->hasSelector(AudioSystem::Selector::powerHint));
    // Selectors inherited from AudioObject are also accepted.
    EXPECT_TRUE(system->hasSelector(AudioObject::Selector::classID));
    const auto asked = backend->calls(Function::hasProperty).at(0);
    EXPECT_EQ(asked.address->mScope, kAudioObjectPropertyScopeGlobal);
    EXPECT_EQ(asked.address->mElement, kAudioObjectPropertyElementMain);
}

} // namespace
