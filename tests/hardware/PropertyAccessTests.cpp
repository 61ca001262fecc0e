/*
 * Tests AudioObject's generic property access against a virtual device fixture: reads, writes,
 * size and mutability queries, lists, raw bytes, CF references, translations and qualifiers. Each
 * failing call is expected to log one line naming the HAL function, address and status. It must
 * also throw an error whose description names the property, scope and object. The tests inject
 * faults, short writes and shrinking lists through the instrumented backend, and they check the
 * sizes and qualifiers recorded in the journal to show what reaches the interface. Retain counts
 * show that each CF reference read is released once.
 */
#include "hardware/AudioObject.h"
#include "platform/corefoundation/CFBridging.h"
#include "platform/corefoundation/CFNumber.h"
#include "platform/coreaudio/AudioStreamBasicDescription.h"
#include "tests/hardware/VirtualHAL.h"

#include <cstring>

using namespace halvoria;
using hal::Function;
using Settable = hal::VirtualBackend::Settable;
using oslog::Level;

namespace {

// Uses the fixture's device and its id kDevice, which the log lines show as 0x4f.
class PropertyAccess : public test_support::VirtualDeviceTest {};

TEST_F(PropertyAccess, AFailedReadLogsOneLineAndThrowsTheStatusWithAnEnglishDescription) {
    // Removing the device makes the read fail with the status the log shows as '!obj'. The error
    // carries that status as its code and exactly one userInfo entry, unlike the unknown-object
    // error, which has none.
    virtualBackend->removeObject(kDevice);
    const auto error = thrownBy([] { AudioObject::getPropertyData<Float64>(kDevice, PropertyAddress("nsrt")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), foundation::NSOSStatusErrorDomain);
    EXPECT_EQ(error->code(), 560947818);
    EXPECT_EQ(descriptionOf(error), "The property 'nsrt' in scope global on audio object 0x4f could not be retrieved.");
    EXPECT_EQ(error->userInfo().size(), 1U);
    EXPECT_EQ(lines(Level::error),
              std::vector<std::string>{"AudioObjectGetPropertyData (0x4f, ('nsrt', global, main)) failed: '!obj'"});
}

TEST_F(PropertyAccess, EachFailingCallHasItsOwnLineAndDescription) {
    struct Case {
        Function function;
        PropertyAddress address;
        OSStatus status;
        std::function<void(const AudioObject &)> call;
        const char *line;
        const char *description;
    };
    // A non-default scope and element appear in the log as ('lnam', output, 3) and in the
    // description as scope output.
    const PropertyAddress lnamOutput3("lnam", PropertyScope::output, 3);
    // The wildcard selector is printed as the bare word wildcard, not as a quoted code.
    const PropertyAddress wildcard(PropertySelector::wildcard);
    // Each function has its own wording. A data read 'could not be retrieved' and a write 'could
    // not be set'. A size query starts with 'Size information for', and a settable query with
    // 'Mutability information for'. kAudio_ParamError has no four-character form and logs as
    // '-50'.
    const Case cases[] = {
        {Function::getPropertyData, lnamOutput3, kAudioHardwareUnknownPropertyError,
         [&](const AudioObject &o) { o.getProperty<CFStringRef>(lnamOutput3); },
         "AudioObjectGetPropertyData (0x4f, ('lnam', output, 3)) failed: 'who?'",
         "The property 'lnam' in scope output on audio object 0x4f could not be retrieved."},
        {Function::getPropertyData, wildcard, kAudioHardwareUnknownPropertyError,
         [&](const AudioObject &o) { o.getProperty<UInt32>(wildcard); },
         "AudioObjectGetPropertyData (0x4f, (wildcard, global, main)) failed: 'who?'",
         "The property wildcard in scope global on audio object 0x4f could not be retrieved."},
        {Function::setPropertyData, PropertyAddress("nsrt", "outp"), kAudioHardwareIllegalOperationError,
         [](const AudioObject &o) { o.setProperty(PropertyAddress("nsrt", "outp"), Float64{48000}); },
         "AudioObjectSetPropertyData (0x4f, ('nsrt', output, main)) failed: 'nope'",
         "The property 'nsrt' in scope output on audio object 0x4f could not be set."},
        {Function::getPropertyDataSize, PropertyAddress("ownd"), kAudioHardwareNotReadyError,
         [](const AudioObject &o) { AudioObject::propertyDataSize(o.objectID(), PropertyAddress("ownd")); },
         "AudioObjectGetPropertyDataSize (0x4f, ('ownd', global, main)) failed: 'nrdy'",
         "Size information for the property 'ownd' in scope global on audio object 0x4f could not be retrieved."},
        {Function::isPropertySettable, PropertyAddress("nsrt"), kAudioHardwareUnspecifiedError,
         [](const AudioObject &o) { o.isPropertySettable(PropertyAddress("nsrt")); },
         "AudioObjectIsPropertySettable (0x4f, ('nsrt', global, main)) failed: 'what'",
         "Mutability information for the property 'nsrt' in scope global on audio object 0x4f could not be "
         "retrieved."},
        {Function::getPropertyData, PropertyAddress("nsrt"), kAudio_ParamError,
         [](const AudioObject &o) { o.getProperty<Float64>(PropertyAddress("nsrt")); },
         "AudioObjectGetPropertyData (0x4f, ('nsrt', global, main)) failed: '-50'",
         "The property 'nsrt' in scope global on audio object 0x4f could not be retrieved."},
    };
    for (const auto &c : cases) {
        // Clearing faults first stops an earlier case's injected failure from firing in place of
        // this one.
        backend->clearFaults();
        backend->failWith(c.function, kDevice, c.address, c.status);
        log.clear();
        const auto error = thrownBy([&] { c.call(*device); });
        ASSERT_TRUE(error) << c.line;
        EXPECT_EQ(error->code(), c.status) << c.line;
        EXPECT_EQ(descriptionOf(error), c.description);
        EXPECT_EQ(lines(Level::error), std::vector<std::string>{c.line});
    }
}

TEST_F(PropertyAccess, PresenceNeverFailsNorLogs) {
    virtualBackend->setValue(kDevice, PropertyAddress("nsrt"), Float64{44100}, Settable::yes);
    EXPECT_TRUE(device->hasProperty(PropertyAddress("nsrt")));
    EXPECT_FALSE(device->hasProperty(PropertyAddress("volm")));
    // The same selector in output scope is a different address, and it is absent.
    EXPECT_FALSE(device->hasProperty(PropertyAddress("nsrt", "outp")));
    EXPECT_TRUE(device->hasSelector(AudioObject::Selector::classID));
    EXPECT_FALSE(device->hasSelector(AudioObject::Selector::name, PropertyScope::output));
    EXPECT_TRUE(device->isPropertySettable(PropertyAddress("nsrt")));
    EXPECT_FALSE(device->isSelectorSettable(AudioObject::Selector::classID));
    // hasProperty on a removed object answers false rather than throwing, and no error is logged.
    virtualBackend->removeObject(kDevice);
    EXPECT_FALSE(device->hasProperty(PropertyAddress("nsrt")));
    EXPECT_TRUE(lines(Level::error).empty());
}

TEST_F(PropertyAccess, NumbersAndStructuresAreReadAndWrittenWhole) {
    virtualBackend->setValue(kDevice, PropertyAddress("nsrt"), Float64{44100}, Settable::yes);
    virtualBackend->setValue(kDevice, PropertyAddress("pmin"), AudioValueRange{44100, 96000});
    EXPECT_EQ(device->getProperty<Float64>(PropertyAddress("nsrt")), 44100);
    const auto range = device->getProperty<AudioValueRange>(PropertyAddress("pmin"));
    EXPECT_EQ(range.mMinimum, 44100);
    EXPECT_EQ(range.mMaximum, 96000);

    device->setProperty(PropertyAddress("nsrt"), Float64{96000});
    EXPECT_EQ(virtualBackend->value<Float64>(kDevice, PropertyAddress("nsrt")), 96000);
    const auto write = backend->calls(Function::setPropertyData).back();
    // A Float64 write passes its 8 bytes and no qualifier.
    EXPECT_EQ(write.sizeIn, 8U);
    EXPECT_TRUE(write.qualifier.empty());

    // A wrong size is refused by the interface: a 4-byte write of an 8-byte value.
    EXPECT_EQ(thrownBy([&] { device->setProperty(PropertyAddress("nsrt"), UInt32{1}); })->code(),
              kAudioHardwareBadPropertySizeError);
}

TEST_F(PropertyAccess, BytesTheInterfaceLeavesUnwrittenKeepTheInitialValue) {
    virtualBackend->setValue(kDevice, PropertyAddress("iden"), UInt32{0x11223344});
    backend->writeFewerBytes(kDevice, PropertyAddress("iden"), 2);
    // The third argument is the value the buffer starts with. The backend writes only 2 of the 4
    // bytes, so 0x11223344 and a fill of 0xAAAAAAAA combine into 0xAAAA3344. The low half, 0x3344,
    // is written, and the high half keeps the fill.
    const UInt32 value = device->getProperty<UInt32>(PropertyAddress("iden"), std::nullopt, 0xAAAAAAAA);
    EXPECT_EQ(value, 0xAAAA3344U);
}

TEST_F(PropertyAccess, ListsHoldTheWholeElementsTheReadWrote) {
    const PropertyAddress list("dev#");
    // A size that is not a multiple of the element: 10 bytes of 2-byte units hold two 4-byte ids, and the
    // read is told 8 bytes, not 10.
    std::vector<std::byte> bytes(10);
    const UInt32 ids[] = {0x11, 0x22};
    std::memcpy(bytes.data(), ids, sizeof ids);
    virtualBackend->setArray(kDevice, list, bytes, 2);
    EXPECT_EQ(device->getProperty(list, elementType<AudioObjectID>), (std::vector<AudioObjectID>{0x11, 0x22}));
    const auto read = backend->calls(Function::getPropertyData).back();
    EXPECT_EQ(read.sizeIn, 8U);
    // The written size is also 8, so nothing past the two ids is read back.
    EXPECT_EQ(read.sizeOut, 8U);

    // A list that shrinks between the size query and the read comes back with the ids it was given.
    const UInt32 four[] = {5, 6, 7, 8};
    virtualBackend->setArray(kDevice, list, std::span<const UInt32>(four));
    // shrinkList has the read write only 8 bytes, which is two of the four ids. The result is cut
    // to the bytes written, not to the size the query announced.
    backend->shrinkList(kDevice, list, 8);
    EXPECT_EQ(device->getProperty(list, elementType<AudioObjectID>), (std::vector<AudioObjectID>{5, 6}));

    virtualBackend->setArray(kDevice, list, std::span<const UInt32>());
    backend->clearJournal();
    // An empty list is not an error: the zero-byte read gives an empty vector.
    EXPECT_TRUE(device->getProperty(list, elementType<AudioObjectID>).empty());
    EXPECT_EQ(backend->journal().size(), 2U); // one size query, one read
}

TEST_F(PropertyAccess, AListWriteGivesWholeElementsAndItsQualifier) {
    const PropertyAddress list("stmo");
    virtualBackend->setArray(kDevice, list, std::span<const UInt32>(), Settable::yes);
    const UInt32 channels[] = {1, 2};
    const UInt32 qualifier = kAudioStreamClassID;
    // The qualifier is passed with its size, 4 bytes for one UInt32, and the two channels make an
    // 8-byte write.
    device->setPropertyData(kDevice, list, std::span(channels), PropertyQualifier(&qualifier));
    const auto write = backend->calls(Function::setPropertyData).back();
    EXPECT_EQ(write.sizeIn, 8U);
    EXPECT_EQ(write.qualifier.size(), 4U);
    EXPECT_EQ(device->getProperty(list, elementType<UInt32>), (std::vector<UInt32>{1, 2}));
}

TEST_F(PropertyAccess, RawReadsAnswerTheBytesWrittenAndRawWritesPassTheirSize) {
    const UInt32 stored[] = {7, 8, 9};
    virtualBackend->setArray(kDevice, PropertyAddress("dev#"), std::span<const UInt32>(stored));
    UInt32 ids[4] = {};
    // The raw read answers the 12 bytes written for three ids, although the buffer holds 16; the
    // fourth slot keeps its zero.
    EXPECT_EQ(AudioObject::readRawPropertyData(kDevice, PropertyAddress("dev#"), ids, sizeof ids), 12);
    EXPECT_EQ(ids[2], 9U);

    virtualBackend->setValue(kDevice, PropertyAddress("iden"), UInt32{0}, Settable::yes);
    const UInt32 on = 1;
    // The raw write passes the size it is given, 4 bytes here, and the stored value becomes 1.
    AudioObject::writeRawPropertyData(kDevice, PropertyAddress("iden"), &on, sizeof on);
    EXPECT_EQ(virtualBackend->value<UInt32>(kDevice, PropertyAddress("iden")), 1U);
}

TEST_F(PropertyAccess, ObjectReadsHandTheReferenceToTheCallerWhoReleasesItOnce) {
    const auto name = corefoundation::bridge("Speakers");
    virtualBackend->setCFValue(kDevice, PropertyAddress("lnam"), name.get());
    ASSERT_EQ(CFGetRetainCount(name.get()), 2); // ours and the backend's
    {
        // The read returns an owning reference: while it lives the count is 3, and leaving the
        // block releases it back to 2.
        const auto read = device->getProperty<CFStringRef>(PropertyAddress("lnam"));
        EXPECT_EQ(read.get(), name.get());
        EXPECT_EQ(CFGetRetainCount(name.get()), 3);
    }
    EXPECT_EQ(CFGetRetainCount(name.get()), 2);
    // name() reads and converts the string, and the count is back at 2 afterwards, so the
    // reference it read is released.
    EXPECT_EQ(device->name(), "Speakers");
    EXPECT_EQ(CFGetRetainCount(name.get()), 2);
}

TEST_F(PropertyAccess, AReplyThatFormsNoValueFailsAsAReadWithWhat) {
    // A null reference, and a number where a string was promised.
    hal::VirtualBackend::Accessors null;
    // Replies with success but writes a null CFTypeRef.
    null.get = [](std::span<const std::byte>, std::span<std::byte> data, UInt32 *written) {
        const CFTypeRef none = nullptr;
        std::memcpy(data.data(), &none, sizeof none);
        *written = sizeof none;
        return kAudioHardwareNoError;
    };
    virtualBackend->setAccessors(kDevice, PropertyAddress("lnam"), null);
    // 'lmak' holds a CFNumber where the manufacturer read expects a string.
    const auto number = corefoundation::bridgeValue(foundation::Value(std::int64_t{3}));
    virtualBackend->setCFValue(kDevice, PropertyAddress("lmak"), number.get());

    auto error = thrownBy([&] { device->name(); });
    // A successful reply that forms no value becomes the unspecified-error status, logged as
    // 'what' with the read's address.
    EXPECT_EQ(error->code(), kAudioHardwareUnspecifiedError);
    EXPECT_EQ(descriptionOf(error), "The property 'lnam' in scope global on audio object 0x4f could not be retrieved.");
    error = thrownBy([&] { device->manufacturer(); });
    EXPECT_EQ(error->code(), kAudioHardwareUnspecifiedError);
    EXPECT_EQ(CFGetRetainCount(number.get()), 2); // the unwanted reference was released
    EXPECT_EQ(lines(Level::error),
              (std::vector<std::string>{"AudioObjectGetPropertyData (0x4f, ('lnam', global, main)) failed: 'what'",
                                        "AudioObjectGetPropertyData (0x4f, ('lmak', global, main)) failed: 'what'"}));
}

TEST_F(PropertyAccess, TranslationsPassTheirRecordAndHandBackTheOutput) {
    // A conversion in place of a number, and a translation of a number to a string.
    hal::VirtualBackend::Accessors toDecibels;
    // Copies the AudioValueTranslation record out of the buffer, multiplies the 4-byte input by
    // -10 into the output buffer, and fails unless both sides are 4 bytes. For example, 0.5
    // becomes -5.
    toDecibels.get = [](std::span<const std::byte>, std::span<std::byte> data, UInt32 *written) {
        AudioValueTranslation translation;
        std::memcpy(&translation, data.data(), sizeof translation);
        Float32 scalar;
        std::memcpy(&scalar, translation.mInputData, sizeof scalar);
        const Float32 decibels = scalar * -10;
        std::memcpy(translation.mOutputData, &decibels, sizeof decibels);
        *written = sizeof translation;
        return translation.mInputDataSize == 4 && translation.mOutputDataSize == 4 ? kAudioHardwareNoError
                                                                                   : kAudioHardwareBadPropertySizeError;
    };
    virtualBackend->setAccessors(kDevice, PropertyAddress("v2db"), toDecibels);
    // translatingValue supplies the input and toType the output type; the result is the translated
    // Float32 rather than the record.
    EXPECT_EQ(device->getProperty(PropertyAddress("v2db"), translatingValue(Float32{0.5}), toType<Float32>), -5.0F);

    hal::VirtualBackend::Accessors toName;
    // Stores a new CFString, 'source ' followed by the input id, in the output and hands over its
    // reference. The 8-byte output check matches one pointer.
    toName.get = [](std::span<const std::byte>, std::span<std::byte> data, UInt32 *written) {
        AudioValueTranslation translation;
        std::memcpy(&translation, data.data(), sizeof translation);
        UInt32 id;
        std::memcpy(&id, translation.mInputData, sizeof id);
        const CFTypeRef name = corefoundation::bridge("source " + std::to_string(id)).transfer();
        std::memcpy(translation.mOutputData, &name, sizeof name);
        *written = sizeof translation;
        return translation.mOutputDataSize == 8 ? kAudioHardwareNoError : kAudioHardwareBadPropertySizeError;
    };
    virtualBackend->setAccessors(kDevice, PropertyAddress("lscn", "outp"), toName);
    const auto name =
        device->getProperty(PropertyAddress("lscn", "outp"), translatingValue(UInt32{7}), toType<CFStringRef>);
    EXPECT_EQ(corefoundation::toString(name.get()), "source 7");
    // A count of 1 shows that the read adopted the reference the accessor created rather than
    // retaining it again.
    EXPECT_EQ(CFGetRetainCount(name.get()), 1);
}

TEST_F(PropertyAccess, AQualifierReachesTheInterfaceAsGiven) {
    // A translation by string: the qualifier holds the string's reference, 8 bytes.
    hal::VirtualBackend::Accessors byUID;
    // Maps a qualifier holding a CFStringRef equal to "BuiltIn" to 0x4f. Anything else, including
    // a qualifier of the wrong size, maps to 0.
    byUID.get = [](std::span<const std::byte> qualifier, std::span<std::byte> data, UInt32 *written) {
        CFStringRef uid = nullptr;
        if (qualifier.size() == sizeof uid)
            std::memcpy(&uid, qualifier.data(), sizeof uid);
        const UInt32 id = uid != nullptr && corefoundation::toString(uid) == "BuiltIn" ? 0x4f : 0;
        std::memcpy(data.data(), &id, sizeof id);
        *written = sizeof id;
        return kAudioHardwareNoError;
    };
    virtualBackend->setAccessors(kAudioObjectSystemObject, PropertyAddress("uidd"), byUID);
    for (const auto &[uid, id] : {std::pair{"BuiltIn", 0x4fU}, std::pair{"Other", 0U}}) {
        const auto string = corefoundation::bridge(uid);
        // The qualifier points at the reference itself, so the interface receives 8 bytes, the
        // size of one pointer.
        const CFStringRef reference = string.get();
        EXPECT_EQ(AudioObject::getPropertyData<AudioObjectID>(kAudioObjectSystemObject, PropertyAddress("uidd"),
                                                              PropertyQualifier(&reference)),
                  id);
        EXPECT_EQ(backend->calls(Function::getPropertyData).back().qualifier.size(), 8U);
    }
}

} // namespace
