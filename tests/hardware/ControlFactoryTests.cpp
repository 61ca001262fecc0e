/*
 * Tests how the control factories choose a concrete control class from a control's base class and
 * class ID. AudioControl::make is handed the base class and reads the object's class. From the two
 * it either picks a class directly or passes to the Boolean, level or selector factory, which
 * reads the class again and picks a subclass. A class that no factory knows falls back to that
 * kind's own class and logs a debug line. The tests check this choice table, check that every
 * factory fails without a debug line when the class cannot be read, and check that repeated calls
 * build distinct but equal objects.
 */
#include "hardware/AudioControl.h"
#include "hardware/BooleanControl.h"
#include "hardware/ClipLightControl.h"
#include "hardware/ClockSourceControl.h"
#include "hardware/DataDestinationControl.h"
#include "hardware/DataSourceControl.h"
#include "hardware/HighPassFilterControl.h"
#include "hardware/JackControl.h"
#include "hardware/LFEMuteControl.h"
#include "hardware/LFEVolumeControl.h"
#include "hardware/LevelControl.h"
#include "hardware/LineLevelControl.h"
#include "hardware/ListenbackControl.h"
#include "hardware/MuteControl.h"
#include "hardware/PhantomPowerControl.h"
#include "hardware/PhaseInvertControl.h"
#include "hardware/SelectorControl.h"
#include "hardware/SliderControl.h"
#include "hardware/SoloControl.h"
#include "hardware/StereoPanControl.h"
#include "hardware/TalkbackControl.h"
#include "hardware/VolumeControl.h"
#include "tests/hardware/VirtualHAL.h"

#include <typeindex>

using namespace halvoria;
using hal::Function;
using oslog::Level;

namespace {

constexpr AudioObjectID kControl = 0x30;

class ControlFactory : public test_support::VirtualHALTest {};

TEST_F(ControlFactory, TheBaseClassAndTheClassPickTheControlClass) {
    struct Case {
        AudioClassID baseClass;
        AudioClassID classID;
        std::type_index type;
        const char *debugLine;
    };
    // Each row gives a base class and a class ID, the C++ type that must be built, and the single
    // debug line expected, or null when none may be logged.
    const Case cases[] = {
        {kAudioControlClassID, kAudioSliderControlClassID, typeid(SliderControl), nullptr},
        {kAudioControlClassID, kAudioStereoPanControlClassID, typeid(StereoPanControl), nullptr},
        // Under the base class 'actl' the kind's own factory is not consulted.
        {kAudioControlClassID, kAudioBooleanControlClassID, typeid(BooleanControl), nullptr},
        {kAudioControlClassID, kAudioLevelControlClassID, typeid(LevelControl), nullptr},
        {kAudioControlClassID, kAudioSelectorControlClassID, typeid(SelectorControl), nullptr},
        {kAudioControlClassID, kAudioVolumeControlClassID, typeid(AudioControl),
         "Unknown audio control class 'vlme' for audio object 0x30"},
        {kAudioBooleanControlClassID, kAudioMuteControlClassID, typeid(MuteControl), nullptr},
        {kAudioBooleanControlClassID, kAudioSoloControlClassID, typeid(SoloControl), nullptr},
        {kAudioBooleanControlClassID, kAudioJackControlClassID, typeid(JackControl), nullptr},
        {kAudioBooleanControlClassID, kAudioLFEMuteControlClassID, typeid(LFEMuteControl), nullptr},
        {kAudioBooleanControlClassID, kAudioPhantomPowerControlClassID, typeid(PhantomPowerControl), nullptr},
        {kAudioBooleanControlClassID, kAudioPhaseInvertControlClassID, typeid(PhaseInvertControl), nullptr},
        {kAudioBooleanControlClassID, kAudioClipLightControlClassID, typeid(ClipLightControl), nullptr},
        {kAudioBooleanControlClassID, kAudioTalkbackControlClassID, typeid(TalkbackControl), nullptr},
        {kAudioBooleanControlClassID, kAudioListenbackControlClassID, typeid(ListenbackControl), nullptr},
        {kAudioBooleanControlClassID, kAudioBooleanControlClassID, typeid(BooleanControl), nullptr},
        {kAudioBooleanControlClassID, FourCC("xxxx"), typeid(BooleanControl),
         "Unknown boolean control class 'xxxx' for audio object 0x30"},
        {kAudioLevelControlClassID, kAudioVolumeControlClassID, typeid(VolumeControl), nullptr},
        {kAudioLevelControlClassID, kAudioLFEVolumeControlClassID, typeid(LFEVolumeControl), nullptr},
        {kAudioLevelControlClassID, kAudioLevelControlClassID, typeid(LevelControl), nullptr},
        {kAudioLevelControlClassID, kAudioMuteControlClassID, typeid(LevelControl),
         "Unknown level control class 'mute' for audio object 0x30"},
        {kAudioSelectorControlClassID, kAudioDataSourceControlClassID, typeid(DataSourceControl), nullptr},
        {kAudioSelectorControlClassID, kAudioDataDestinationControlClassID, typeid(DataDestinationControl), nullptr},
        {kAudioSelectorControlClassID, kAudioClockSourceControlClassID, typeid(ClockSourceControl), nullptr},
        {kAudioSelectorControlClassID, kAudioLineLevelControlClassID, typeid(LineLevelControl), nullptr},
        {kAudioSelectorControlClassID, kAudioHighPassFilterControlClassID, typeid(HighPassFilterControl), nullptr},
        {kAudioSelectorControlClassID, kAudioSelectorControlClassID, typeid(SelectorControl), nullptr},
        {kAudioSelectorControlClassID, FourCC("abcd"), typeid(SelectorControl),
         "Unknown selector control class 'abcd' for audio object 0x30"},
        {kAudioSliderControlClassID, kAudioSliderControlClassID, typeid(AudioControl),
         "Unknown audio control base class 'sldr' for audio object 0x30"},
    };
    // The same object ID is re-added with each row's classes, and the log is cleared so the debug
    // check covers only this row's make.
    for (const auto &c : cases) {
        // Printed with any failing expectation, so the row can be found by its two class codes.
        const std::string label = fourCC(c.baseClass) + " " + fourCC(c.classID);
        virtualBackend->addObject(kControl, c.baseClass, c.classID);
        log.clear();
        // The base class is passed in rather than read, so this call asks the backend only for the
        // class.
        const auto control = AudioControl::make(kControl, c.baseClass);
        EXPECT_EQ(std::type_index(typeid(*control)), c.type) << label;
        EXPECT_EQ(control->objectID(), kControl);
        // The comparison is exact: a null row must log no debug line at all, and an unknown class
        // logs exactly one line naming its code and the object.
        EXPECT_EQ(lines(Level::debug), c.debugLine ? std::vector<std::string>{c.debugLine} : std::vector<std::string>{})
            << label;
        // Reached through make, which reads the base class first, a control decides the same way.
        if (c.baseClass != kAudioSliderControlClassID) {
            // AudioObject::make reads the base class from the backend before choosing; the row
            // with the slider as base class is left out of this check.
            EXPECT_EQ(std::type_index(typeid(*AudioObject::make(kControl))), c.type) << label;
        }
    }
}

TEST_F(ControlFactory, AControlWhoseClassCannotBeReadFailsEveryFactory) {
    virtualBackend->addObject(kControl, kAudioControlClassID, kAudioMuteControlClassID);
    // With the class read failing, any factory that reads it throws before it can choose.
    backend->failWith(Function::getPropertyData, kControl, PropertyAddress("clas").rawValue,
                      kAudioHardwareBadObjectError);
    const std::function<void()> makes[] = {
        [] { AudioControl::make(kControl, kAudioControlClassID); },
        [] { AudioControl::make(kControl, FourCC("span")); }, // the base class alone would have decided
        [] { BooleanControl::make(kControl); },
        [] { LevelControl::make(kControl); },
        [] { SelectorControl::make(kControl); },
    };
    for (const auto &make : makes) {
        log.clear();
        const auto error = thrownBy(make);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), kAudioHardwareBadObjectError);
        // Exactly one error line, the failed class read, and no debug line: no factory falls back
        // to a default class when it cannot learn the class.
        EXPECT_EQ(lines(Level::error),
                  std::vector<std::string>{"AudioObjectGetPropertyData (0x30, ('clas', global, main)) failed: '!obj'"});
        EXPECT_TRUE(lines(Level::debug).empty());
    }
}

TEST_F(ControlFactory, EveryCallMakesANewObjectAndTheKindFactoriesReadTheClassAgain) {
    virtualBackend->addObject(kControl, kAudioBooleanControlClassID, kAudioMuteControlClassID);
    const auto first = AudioControl::make(kControl, kAudioBooleanControlClassID);
    // Cleared so the journal counts only the second make.
    backend->clearJournal();
    // The Boolean base class sends this call on to the Boolean factory, which reads the class
    // again instead of reusing the read already made.
    const auto second = AudioControl::make(kControl, kAudioBooleanControlClassID);
    // Each call builds a new object, yet the two compare equal with ==.
    EXPECT_NE(first.get(), second.get());
    EXPECT_TRUE(*first == *second);
    EXPECT_EQ(backend->calls(Function::getPropertyData).size(), 2U); // 'clas' here and in the Boolean factory
}

} // namespace
