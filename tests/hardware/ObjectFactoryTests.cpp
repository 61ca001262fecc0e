/*
 * Tests AudioObject::make and the type-specific make functions against a virtual backend. The
 * tests check which concrete class comes out for each base class and class pair, which properties
 * the factory reads to decide, what it logs when a class is unknown, and how failed reads surface
 * as errors. Each test registers an object under the fixed id 0x4f, calls a factory, and then
 * inspects the backend's call journal and the captured log lines. The fixture resets the simulated
 * operating system version after each test, so a version set by one test does not reach the next.
 */
#include "hardware/AudioAggregateDevice.h"
#include "hardware/AudioBox.h"
#include "hardware/AudioClockDevice.h"
#include "hardware/AudioControl.h"
#include "hardware/AudioDevice.h"
#include "hardware/AudioEndpoint.h"
#include "hardware/AudioEndpointDevice.h"
#include "hardware/AudioPlugIn.h"
#include "hardware/AudioProcess.h"
#include "hardware/AudioStream.h"
#include "hardware/AudioSubdevice.h"
#include "hardware/AudioSubtap.h"
#include "hardware/AudioSystem.h"
#include "hardware/AudioTap.h"
#include "hardware/AudioTransportManager.h"
#include "hardware/BooleanControl.h"
#include "hardware/LevelControl.h"
#include "hardware/MuteControl.h"
#include "hardware/SelectorControl.h"
#include "platform/foundation/ProcessInfo.h"
#include "tests/hardware/VirtualHAL.h"

#include <thread>
#include <typeindex>
#include <unordered_set>

using namespace halvoria;
using hal::Function;
using oslog::Level;

namespace {

// Every test that uses madeFor registers its object under this id, which is why the expected log
// lines end in 'for audio object 0x4f'.
constexpr AudioObjectID kObject = 0x4f;

// Adds two helpers to the virtual HAL fixture. madeFor registers one object and builds it through
// the generic factory. reads lists the selectors that the factory fetched.
class ObjectFactory : public test_support::VirtualHALTest {
protected:
    void TearDown() override {
        // Passing nullopt removes the override entirely rather than pinning some other version.
        foundation::ProcessInfo::processInfo().setOperatingSystemVersion(std::nullopt);
        VirtualHALTest::TearDown();
    }

    // The class `make` gives an object of the base class and class.
    std::type_index madeFor(AudioClassID baseClass, AudioClassID classID) {
        // The table test calls this with the same id in each loop iteration, so each case depends
        // on the classes given here and not on those of the previous case.
        virtualBackend->addObject(kObject, baseClass, classID);
        const auto object = AudioObject::make(kObject);
        // typeid on the dereferenced pointer gives the dynamic type, so the comparison sees the
        // subclass that make chose rather than AudioObject.
        return typeid(*object);
    }

    // The selectors read, in order.
    std::vector<std::string> reads() const {
        std::vector<std::string> selectors;
        // Only getPropertyData calls count. Each selector is rendered as its four-character code
        // so it can be compared with strings such as "bcls".
        for (const auto &call : backend->calls(Function::getPropertyData))
            selectors.push_back(fourCC(call.address->mSelector));
        return selectors;
    }
};

TEST_F(ObjectFactory, TheUnknownObjectIsAnErrorWithoutDescription) {
    // Making the unknown id fails before any backend call, so the journal stays empty. Its error
    // carries no user info, unlike property failures, whose errors are given a description.
    const auto error = thrownBy([] { AudioObject::make(kAudioObjectUnknown); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), foundation::NSOSStatusErrorDomain);
    EXPECT_EQ(error->code(), kAudioHardwareBadObjectError);
    EXPECT_TRUE(error->userInfo().empty());
    EXPECT_EQ(lines(Level::error), std::vector<std::string>{"kAudioObjectUnknown is not a valid AudioObjectID"});
    EXPECT_TRUE(backend->journal().empty());
}

TEST_F(ObjectFactory, TheSystemObjectIsOneSharedInstanceMadeWithoutReading) {
    // Eight threads race to make the system object. Every result must be the very pointer held by
    // AudioSystem::instance(), and the empty journal shows that the system object is built without
    // reading any property.
    std::vector<std::shared_ptr<AudioObject>> made(8);
    std::vector<std::thread> threads;
    for (auto &object : made)
        threads.emplace_back([&object] { object = AudioObject::make(kAudioObjectSystemObject); });
    for (auto &thread : threads)
        thread.join();
    for (const auto &object : made)
        EXPECT_EQ(object.get(), AudioSystem::instance().get());
    EXPECT_EQ(AudioSystem::instance()->objectID(), kAudioObjectSystemObject);
    EXPECT_TRUE(backend->journal().empty());
}

TEST_F(ObjectFactory, TheBaseClassPicksTheClassOrTheFactoryThatReadsTheClass) {
    struct Case {
        AudioClassID baseClass;
        AudioClassID classID;
        std::type_index type;
        std::vector<std::string> reads;
    };
    // The reads column shows how far the factory looks. A base class of clock device, box, stream,
    // tap, subtap or process settles the type after 'bcls' alone. Device and plug-in base classes
    // add one 'clas' read. The boolean control base class reads 'clas' twice. A plain object base
    // class reads 'clas' once and picks the type from it.
    const Case cases[] = {
        {kAudioClockDeviceClassID, kAudioClockDeviceClassID, typeid(AudioClockDevice), {"bcls"}},
        {kAudioBoxClassID, kAudioBoxClassID, typeid(AudioBox), {"bcls"}},
        {kAudioStreamClassID, kAudioStreamClassID, typeid(AudioStream), {"bcls"}},
        {kAudioDeviceClassID, kAudioAggregateDeviceClassID, typeid(AudioAggregateDevice), {"bcls", "clas"}},
        {kAudioDeviceClassID, kAudioSubDeviceClassID, typeid(AudioSubdevice), {"bcls", "clas"}},
        {kAudioDeviceClassID, kAudioEndPointDeviceClassID, typeid(AudioEndpointDevice), {"bcls", "clas"}},
        {kAudioDeviceClassID, kAudioEndPointClassID, typeid(AudioEndpoint), {"bcls", "clas"}},
        {kAudioDeviceClassID, kAudioDeviceClassID, typeid(AudioDevice), {"bcls", "clas"}},
        {kAudioPlugInClassID, kAudioTransportManagerClassID, typeid(AudioTransportManager), {"bcls", "clas"}},
        {kAudioPlugInClassID, kAudioPlugInClassID, typeid(AudioPlugIn), {"bcls", "clas"}},
        {kAudioBooleanControlClassID, kAudioMuteControlClassID, typeid(MuteControl), {"bcls", "clas", "clas"}},
        // A plain object's class decides alone: no device factory, no second class read.
        {kAudioObjectClassID, kAudioDeviceClassID, typeid(AudioDevice), {"bcls", "clas"}},
        {kAudioObjectClassID, kAudioControlClassID, typeid(AudioControl), {"bcls", "clas"}},
        {kAudioObjectClassID, kAudioPlugInClassID, typeid(AudioPlugIn), {"bcls", "clas"}},
        {kAudioObjectClassID, kAudioBoxClassID, typeid(AudioBox), {"bcls", "clas"}},
        {kAudioObjectClassID, kAudioClockDeviceClassID, typeid(AudioClockDevice), {"bcls", "clas"}},
        {kAudioObjectClassID, kAudioStreamClassID, typeid(AudioStream), {"bcls", "clas"}},
        {kAudioObjectClassID, kAudioObjectClassID, typeid(AudioObject), {"bcls", "clas"}},
        {kAudioTapClassID, kAudioTapClassID, typeid(AudioTap), {"bcls"}},
        {kAudioSubTapClassID, kAudioSubTapClassID, typeid(AudioSubtap), {"bcls"}},
        {kAudioProcessClassID, kAudioProcessClassID, typeid(AudioProcess), {"bcls"}},
        {kAudioObjectClassID, kAudioTapClassID, typeid(AudioTap), {"bcls", "clas"}},
        {kAudioObjectClassID, kAudioProcessClassID, typeid(AudioProcess), {"bcls", "clas"}},
        {kAudioObjectClassID, kAudioSubTapClassID, typeid(AudioSubtap), {"bcls", "clas"}},
    };
    for (const auto &c : cases) {
        // Clearing the journal per case keeps reads() limited to this case's calls.
        backend->clearJournal();
        EXPECT_EQ(madeFor(c.baseClass, c.classID), c.type) << fourCC(c.baseClass) << " " << fourCC(c.classID);
        EXPECT_EQ(reads(), c.reads) << fourCC(c.baseClass) << " " << fourCC(c.classID);
    }
    // No debug line over the whole table means the factory recognised every pair in it.
    EXPECT_TRUE(lines(Level::debug).empty());
}

TEST_F(ObjectFactory, UnknownClassesGivePlainObjectsAndOneDebugLine) {
    struct Case {
        AudioClassID baseClass;
        AudioClassID classID;
        std::type_index type;
        const char *line;
    };
    // The cases show which level reports an unknown class. An unknown base class, or an unknown
    // class under the plain base class, falls back to AudioObject. An unknown class under a device
    // or plug-in base still yields AudioDevice or AudioPlugIn, with a message naming that family.
    const Case cases[] = {
        {FourCC("abcd"), FourCC("abcd"), typeid(AudioObject),
         "Unknown audio object base class 'abcd' for audio object 0x4f"},
        {kAudioObjectClassID, FourCC("wxyz"), typeid(AudioObject),
         "Unknown audio object class 'wxyz' for audio object 0x4f"},
        {kAudioDeviceClassID, FourCC("abcd"), typeid(AudioDevice),
         "Unknown audio device class 'abcd' for audio object 0x4f"},
        {kAudioPlugInClassID, FourCC("abcd"), typeid(AudioPlugIn),
         "Unknown audio plug-in class 'abcd' for audio object 0x4f"},
    };
    for (const auto &c : cases) {
        // Clearing the log per case makes each expectation demand exactly one debug line for that
        // case.
        log.clear();
        EXPECT_EQ(madeFor(c.baseClass, c.classID), c.type) << c.line;
        EXPECT_EQ(lines(Level::debug), std::vector<std::string>{c.line});
    }
    EXPECT_TRUE(lines(Level::error).empty());
}

TEST_F(ObjectFactory, ProcessesAndTapsAreUnknownBefore14Point2) {
    // With the version set to 14.1.0, the tap and process classes are treated as unknown. The tap
    // base class 'tcls' and the process class 'clnt' each give a plain AudioObject and the usual
    // unknown-class debug line.
    foundation::ProcessInfo::processInfo().setOperatingSystemVersion(foundation::OperatingSystemVersion{14, 1, 0});
    EXPECT_EQ(madeFor(kAudioTapClassID, kAudioTapClassID), typeid(AudioObject));
    EXPECT_EQ(lines(Level::debug),
              std::vector<std::string>{"Unknown audio object base class 'tcls' for audio object 0x4f"});
    log.clear();
    EXPECT_EQ(madeFor(kAudioObjectClassID, kAudioProcessClassID), typeid(AudioObject));
    EXPECT_EQ(lines(Level::debug), std::vector<std::string>{"Unknown audio object class 'clnt' for audio object 0x4f"});
}

TEST_F(ObjectFactory, AClassThatCannotBeReadFailsTheFactory) {
    virtualBackend->addObject(kObject, kAudioDeviceClassID, kAudioDeviceClassID);
    // Only the 'clas' read fails, so 'bcls' still succeeds, and the failure arises when the
    // factory goes on to read the class.
    backend->failWith(Function::getPropertyData, kObject, PropertyAddress("clas").rawValue,
                      kAudioHardwareNotReadyError);
    // All three entry points reach the same failing read. Each reports it as an error naming the
    // property, not as an unknown class with a debug line.
    for (const auto &make :
         std::vector<std::function<void()>>{[] { AudioObject::make(kObject); }, [] { AudioDevice::make(kObject); },
                                            [] { AudioPlugIn::make(kObject); }}) {
        log.clear();
        const auto error = thrownBy(make);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), kAudioHardwareNotReadyError);
        EXPECT_EQ(descriptionOf(error),
                  "The property 'clas' in scope global on audio object 0x4f could not be retrieved.");
        EXPECT_TRUE(lines(Level::debug).empty());
    }
    // Once the object is gone, the first read, 'bcls', already fails with the bad-object status,
    // and the error log records that read.
    virtualBackend->removeObject(kObject);
    EXPECT_EQ(thrownBy([] { AudioObject::make(kObject); })->code(), kAudioHardwareBadObjectError);
    EXPECT_EQ(lines(Level::error).back(), "AudioObjectGetPropertyData (0x4f, ('bcls', global, main)) failed: '!obj'");
}

TEST_F(ObjectFactory, ObjectsOfOneIdAreDistinctButEqualAndDescribeThemselves) {
    virtualBackend->addObject(kObject, kAudioDeviceClassID, kAudioDeviceClassID);
    virtualBackend->addObject(0xff, kAudioObjectClassID, kAudioObjectClassID);
    // Making the same id twice, once through each factory, gives two separate instances.
    const auto first = AudioObject::make(kObject);
    const auto second = AudioDevice::make(kObject);
    EXPECT_NE(first.get(), second.get());
    // Equality and hashing follow the object id alone. A device made through AudioObject::make
    // equals one made through AudioDevice::make, and the std::hash specialisation matches hashing
    // the bare id.
    EXPECT_TRUE(*first == *second);
    EXPECT_EQ(first->hash(), second->hash());
    EXPECT_EQ(std::hash<AudioObject>()(*first), std::hash<AudioObjectID>()(kObject));
    const auto plain = AudioObject::make(0xff);
    EXPECT_FALSE(*plain == *first);
    // Descriptions show the dynamic class name and the id in hex, for example 0xff for the plain
    // object and 0x1 for the system object.
    EXPECT_EQ(plain->debugDescription(), "<AudioObject: 0xff>");
    EXPECT_EQ(AudioSystem::instance()->debugDescription(), "<AudioSystem: 0x1>");
}

} // namespace
