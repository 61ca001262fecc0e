#pragma once

#include "app/LXLibraryClient.h"

#include "platform/appkit/Button.h"
#include "platform/appkit/ViewController.h"
#include "platform/coreaudiokit/AUGenericView.h"

#include <QPointer>

#include <memory>

class LXPlayer;

namespace appkit {
class InterfaceRegistry;
} // namespace appkit

// The equalizer popover of a library window: the editor of the equalizer unit in the window's player's
// graph above a checkbox that switches the unit on (off: bypassed). The unit supplies no editor of its own,
// so the popover hosts the generic parameter view of its audio unit, which edits the unit directly; the
// window controller keeps the unit's state and bypass in the window's saved state.
//
// The library view controller makes it from the interface registry ("LXEqualizerControlView") and hands it
// the window's library before its view loads. The editor is built once, when the view loads; a player
// without an equalizer gives an empty editor and a checkbox that does nothing. Main thread only.
class LXEqualizerControlViewController final : public appkit::ViewController, public LXLibraryClient {
public:
    // The strip below the editor holds the checkbox with these margins above and below it.
    static constexpr int checkboxTopMargin = 20;
    static constexpr int checkboxBottomMargin = 15;

    LXEqualizerControlViewController();
    ~LXEqualizerControlViewController() override;

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

    void loadView() override;
    void viewDidLoad() override;

    // The outlet, once the view has loaded.
    appkit::Button *equalizerIsEnabledCheckbox() const { return equalizerIsEnabledCheckbox_; }
    // The panel the editor sits in, and the generic editor when one was made.
    QWidget *effectView() const { return effectView_; }
    coreaudiokit::AUGenericView *genericView() const { return genericView_; }

    // The checkbox's action.
    void enableEqualizer(appkit::Object *sender);

private:
    std::shared_ptr<LXPlayer> player() const;

    QPointer<appkit::Button> equalizerIsEnabledCheckbox_;
    QPointer<QWidget> effectView_;
    QPointer<coreaudiokit::AUGenericView> genericView_;
    std::shared_ptr<LXLibrary> library_;
};

// Registers the class under its nib's name, "LXEqualizerControlView". The application's setup calls it.
void registerEqualizerControlViewController(appkit::InterfaceRegistry &registry);
