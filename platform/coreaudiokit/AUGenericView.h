#pragma once

#include "platform/avfaudio/AUAudioUnit.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

namespace appkit {
class Slider;
class TextField;
} // namespace appkit

namespace coreaudiokit {

// What AUGenericView shows besides the parameters (AUGenericViewDisplayFlags).
using AUGenericViewDisplayFlags = unsigned;
inline constexpr AUGenericViewDisplayFlags AUViewTitleDisplayFlag = 1U << 0;
inline constexpr AUGenericViewDisplayFlags AUViewPropertiesDisplayFlag = 1U << 1;
inline constexpr AUGenericViewDisplayFlags AUViewParametersDisplayFlag = 1U << 2;

// The editor a host shows for an audio unit that supplies none of its own (Core Audio Kit's AUGenericView):
// one row for each parameter of the unit's parameter tree, in the tree's order, with the parameter's name,
// a slider over its range, a field with its value and its unit. Moving the slider or entering a number sets
// the parameter at once; text that is no number, or a number outside the range, is refused and the field
// shows the parameter's value again. The title is the unit's name, which the units here do not have, and
// they have no properties a user edits: only the parameters flag changes what is shown. Main thread only.
class AUGenericView : public QWidget {
public:
    AUGenericView(std::shared_ptr<avfaudio::AUAudioUnit> audioUnit, AUGenericViewDisplayFlags displayFlags,
                  QWidget *parent = nullptr);
    ~AUGenericView() override;

    const std::shared_ptr<avfaudio::AUAudioUnit> &audioUnit() const { return audioUnit_; }
    AUGenericViewDisplayFlags displayFlags() const { return displayFlags_; }

    // The controls of the parameter at the index of the tree's parameters, for tests and hosts.
    appkit::Slider *sliderAtIndex(std::size_t index) const;
    appkit::TextField *valueFieldAtIndex(std::size_t index) const;
    std::size_t numberOfParameters() const { return rows_.size(); }

    // Shows the parameters' current values again (after the unit was changed elsewhere).
    void refresh();

private:
    struct Row;
    void addRow(const std::shared_ptr<avfaudio::AUParameter> &parameter);
    void sliderMoved(Row &row);
    void valueEntered(Row &row);
    static void show(Row &row);

    std::shared_ptr<avfaudio::AUAudioUnit> audioUnit_;
    AUGenericViewDisplayFlags displayFlags_;
    std::vector<std::unique_ptr<Row>> rows_;
};

} // namespace coreaudiokit
