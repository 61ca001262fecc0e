/*
 * Checks that AUGenericView builds one slider and one value field for each parameter in an audio
 * unit's parameter tree. Each control shows the parameter's range and current value. Moving a
 * slider or entering text writes through the parameter's setter and updates the other control. The
 * fixture keeps parameter values in plain fields reached through getter and setter lambdas, so the
 * tests can read what the view wrote and change values without the view knowing. A second test
 * shows the view lists nothing when the parameters flag is missing, the unit is null or the unit
 * has no parameter tree.
 */
#include "platform/coreaudiokit/AUGenericView.h"

#include "platform/appkit/Slider.h"
#include "platform/appkit/TextField.h"
#include "tests/support/UITest.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using avfaudio::AUParameter;
using avfaudio::AUParameterDescription;
using avfaudio::AUValue;

// A unit of two parameters kept in plain values: a gain in dB and a generic amount.
struct TwoParameterUnit {
    // These are the starting values the view must show: -6 dB within -40..10, and 0.25 within
    // 0..1.
    AUValue gain = -6;
    AUValue amount = 0.25f;
    // The getters and setters capture this, so the struct has to stay where it was built; a copy's
    // unit would still read and write the original's fields.
    std::shared_ptr<avfaudio::AUAudioUnit> unit = std::make_shared<avfaudio::AUAudioUnit>(
        std::make_shared<avfaudio::AUParameterTree>(std::vector<std::shared_ptr<AUParameter>>{
            std::make_shared<AUParameter>(
                0, 0, 0, 0, [this] { return gain; }, [this](AUValue value) { gain = value; },
                AUParameterDescription{"gain", "Gain", -40, 10, avfaudio::kAudioUnitParameterUnit_Decibels, 0}),
            std::make_shared<AUParameter>(
                1, 1, 0, 0, [this] { return amount; }, [this](AUValue value) { amount = value; },
                AUParameterDescription{"amount", "", 0, 1, avfaudio::kAudioUnitParameterUnit_Generic, 0}),
        }),
        avfaudio::AUScheduleParameterBlock());
};

TEST(AUGenericView, ShowsEachParameterWithItsRangeAndSetsItFromSliderAndField) {
    TwoParameterUnit parameters;
    QWidget window;
    window.resize(480, 160);
    auto *view = new coreaudiokit::AUGenericView(
        parameters.unit, coreaudiokit::AUViewPropertiesDisplayFlag | coreaudiokit::AUViewParametersDisplayFlag,
        &window);
    view->setGeometry(window.rect());
    ASSERT_TRUE(test_support::activate(&window));
    ASSERT_EQ(view->numberOfParameters(), 2u);
    // An index past the two parameters gives a null slider.
    EXPECT_EQ(view->sliderAtIndex(2), nullptr);

    struct Row {
        double minimum, maximum, value;
        std::string text;
    };
    // Each row pairs a parameter's range and value with its field text, which carries two
    // decimals: -6 shows as "-6.00" and 0.25 as "0.25".
    const std::vector<Row> rows = {{-40, 10, -6, "-6.00"}, {0, 1, 0.25, "0.25"}};
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(view->sliderAtIndex(index)->minValue(), rows[index].minimum);
        EXPECT_EQ(view->sliderAtIndex(index)->maxValue(), rows[index].maximum);
        EXPECT_DOUBLE_EQ(view->sliderAtIndex(index)->doubleValue(), rows[index].value);
        EXPECT_EQ(view->valueFieldAtIndex(index)->stringValue(), rows[index].text);
    }
    test_support::saveTestArtefact(window.grab().toImage(), "au-generic-view");

    view->sliderAtIndex(0)->setDoubleValue(-20);
    // Setting the slider's value alone reaches no parameter; sending the action writes -20 through
    // the setter and rewrites the field.
    view->sliderAtIndex(0)->sendAction();
    EXPECT_EQ(parameters.gain, -20);
    EXPECT_EQ(view->valueFieldAtIndex(0)->stringValue(), "-20.00");

    // Numbers within the range are taken; anything else is refused and the value shows again.
    appkit::TextField *field = view->valueFieldAtIndex(1);
    struct Entry {
        std::string text;
        AUValue amount;
    };
    // "much" is not a number, "2" lies above the maximum of 1 and "-" is not a complete number, so
    // each leaves the 0.5 from the first entry; "1" equals the maximum and is taken.
    for (const Entry &entry : std::vector<Entry>{{"0.5", 0.5f}, {"much", 0.5f}, {"2", 0.5f}, {"-", 0.5f}, {"1", 1}}) {
        SCOPED_TRACE(entry.text);
        field->setStringValue(entry.text);
        field->sendAction();
        EXPECT_EQ(parameters.amount, entry.amount);
        EXPECT_DOUBLE_EQ(view->sliderAtIndex(1)->doubleValue(), entry.amount);
    }

    // Values changed elsewhere show once refreshed.
    parameters.gain = 3;
    // refresh reads each getter again, which picks up the gain of 3 set directly on the fixture.
    view->refresh();
    EXPECT_EQ(view->valueFieldAtIndex(0)->stringValue(), "3.00");
}

TEST(AUGenericView, ShowsNoParametersWithoutTheirFlagOrWithoutAUnit) {
    TwoParameterUnit parameters;
    EXPECT_EQ(
        coreaudiokit::AUGenericView(parameters.unit, coreaudiokit::AUViewPropertiesDisplayFlag).numberOfParameters(),
        0u);
    // A null unit yields a view with no parameters.
    EXPECT_EQ(coreaudiokit::AUGenericView(nullptr, coreaudiokit::AUViewParametersDisplayFlag).numberOfParameters(), 0u);
    const auto unitWithoutParameters =
        std::make_shared<avfaudio::AUAudioUnit>(nullptr, avfaudio::AUScheduleParameterBlock());
    EXPECT_EQ(coreaudiokit::AUGenericView(unitWithoutParameters, coreaudiokit::AUViewParametersDisplayFlag)
                  .numberOfParameters(),
              0u);
}

} // namespace
