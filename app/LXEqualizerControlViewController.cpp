#include "app/LXEqualizerControlViewController.h"

#include "library/LXLibrary.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/coreaudiokit/AUGenericView.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

// The panel behind the editor, in the window's background colour of the view's appearance (what the
// content-background material of a visual-effect view shows).
class EffectView final : public QWidget {
public:
    explicit EffectView(QWidget *parent) : QWidget(parent) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), appkit::Color::windowBackgroundColor().resolved(this));
    }
};

} // namespace

LXEqualizerControlViewController::LXEqualizerControlViewController()
    : appkit::ViewController("LXEqualizerControlView") {
    setActionHandler("enableEqualizer:", [this](appkit::Object *sender) { enableEqualizer(sender); });
}

LXEqualizerControlViewController::~LXEqualizerControlViewController() = default;

std::shared_ptr<LXPlayer> LXEqualizerControlViewController::player() const {
    if (library_ == nullptr || library_->playerController() == nullptr)
        return nullptr;
    return library_->playerController()->player();
}

void LXEqualizerControlViewController::loadView() {
    auto *view = new QWidget;
    view->setMinimumSize(420, 120);
    equalizerIsEnabledCheckbox_ = appkit::Button::checkboxWithTitle("Enable Equalizer", this, "enableEqualizer:");
    equalizerIsEnabledCheckbox_->setParent(view);
    equalizerIsEnabledCheckbox_->setState(appkit::ControlStateValue::on);
    setView(view);
}

void LXEqualizerControlViewController::viewDidLoad() {
    QWidget *view = this->view();
    // The editor's panel fills the view but for a strip at the bottom, as high as the checkbox and its
    // margins, where the checkbox sits.
    effectView_ = new EffectView(view);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, checkboxBottomMargin);
    layout->setSpacing(0);
    layout->addWidget(effectView_, 1);
    layout->addSpacing(checkboxTopMargin);
    auto *strip = new QHBoxLayout;
    strip->setContentsMargins(16, 0, 16, 0);
    strip->addWidget(equalizerIsEnabledCheckbox_);
    strip->addStretch(1);
    layout->addLayout(strip);

    const std::shared_ptr<LXPlayer> player = this->player();
    const std::shared_ptr<avfaudio::AVAudioUnitEQ> equalizer = player ? player->equalizer() : nullptr;
    if (equalizer == nullptr)
        return;
    const std::shared_ptr<avfaudio::AUAudioUnit> &unit = equalizer->auAudioUnit();
    if (unit != nullptr) {
        // The units here answer no editor of their own (and could hand none that this view could host), so the
        // generic view edits the unit's parameters.
        unit->requestViewControllerWithCompletionHandler([this, &unit](std::shared_ptr<void>) {
            genericView_ = new coreaudiokit::AUGenericView(
                unit, coreaudiokit::AUViewPropertiesDisplayFlag | coreaudiokit::AUViewParametersDisplayFlag,
                effectView_);
            effectView_->layout()->addWidget(genericView_);
        });
    }
    equalizerIsEnabledCheckbox_->setState(equalizer->bypass() ? appkit::ControlStateValue::off
                                                              : appkit::ControlStateValue::on);
}

void LXEqualizerControlViewController::enableEqualizer(appkit::Object *sender) {
    const auto *checkbox = dynamic_cast<appkit::Button *>(sender);
    const std::shared_ptr<LXPlayer> player = this->player();
    if (checkbox == nullptr || player == nullptr || player->equalizer() == nullptr)
        return;
    // On or mixed makes it active.
    player->equalizer()->setBypass(checkbox->state() == appkit::ControlStateValue::off);
}

void registerEqualizerControlViewController(appkit::InterfaceRegistry &registry) {
    registry.registerClass("LXEqualizerControlView",
                           [] { return std::make_shared<LXEqualizerControlViewController>(); });
}
