/*
 * Builds an alert from Qt widgets: an icon at the left, and a column holding the message, the
 * informative text, an optional suppression checkbox and a button row. Each button's click calls
 * finish with its response. finish stores the response, ends and hides the dialog, and calls any
 * completion handler once. runModal blocks in exec and returns the stored response.
 * beginSheetModalForWindow shows the dialog without blocking and keeps the alert alive until
 * finish. Both call prepare first and let TestAnswers answer instead of the dialog.
 */
#include "platform/appkit/Alert.h"

#include "platform/appkit/Button.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/PlainText.h"
#include "platform/appkit/SymbolImages.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace appkit {

namespace {

// The dialog of an alert: the window close button and Escape do nothing of their own (the buttons' key
// equivalents answer), as an alert can only be answered through its buttons.
class AlertDialog : public QDialog {
public:
    using QDialog::QDialog;

protected:
    // Escape and the close button both go through reject. Doing nothing here leaves the dialog
    // open until a button's finish closes it.
    void reject() override {}
};

// Marks the dialog of an error's alert.
constexpr const char *kPresentsErrorProperty = "presentsError";

} // namespace

// The icon label and button row get object names so that prepare and addButtonWithTitle can find
// them later with findChild.
Alert::Alert() : dialog_(new AlertDialog) {
    auto *layout = new QHBoxLayout(dialog_);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(16);
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("icon"));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column_ = column;
    column->setSpacing(8);
    layout->addLayout(column, 1);
    // The texts are plain: an error's text holds names of files, which may look like HTML.
    message_ = new QLabel;
    message_->setTextFormat(Qt::PlainText);
    message_->setFont(Font::boldSystemFont(Font::systemFontSize()).qfont());
    message_->setWordWrap(true);
    column->addWidget(message_);
    informative_ = new QLabel;
    informative_->setTextFormat(Qt::PlainText);
    informative_->setFont(Font::systemFont(Font::smallSystemFontSize()).qfont());
    informative_->setWordWrap(true);
    column->addWidget(informative_);
    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("buttons"));
    row->addStretch(1);
    column->addLayout(row);
    dialog_->setMinimumWidth(420);
}

Alert::~Alert() {
    // The dialog is hidden at once, but deleting it is left to the event loop. Destroying the
    // alert from inside one of the dialog's own signals then does not delete the emitter under it.
    if (dialog_ != nullptr) {
        dialog_->hide();
        dialog_->deleteLater();
    }
}

std::shared_ptr<Alert> Alert::alertWithError(const foundation::NSErrorPtr &error) {
    auto alert = make();
    if (error != nullptr) {
        alert->setMessageText(error->localizedDescription());
        std::optional<std::string> details = error->localizedRecoverySuggestion();
        // The recovery suggestion wins over the failure reason. With neither, the informative text
        // is empty and setInformativeText hides its label.
        if (!details)
            details = error->localizedFailureReason();
        alert->setInformativeText(details.value_or(std::string()));
    }
    alert->addButtonWithTitle(foundation::Bundle::localizedString("OK"));
    // The property lets errorAlertIsModal tell this dialog apart from other modal widgets.
    alert->dialog_->setProperty(kPresentsErrorProperty, true);
    return alert;
}

bool Alert::errorAlertIsModal() {
    const QWidget *modal = QApplication::activeModalWidget();
    return modal != nullptr && modal->property(kPresentsErrorProperty).toBool();
}

void Alert::setMessageText(std::string text) {
    messageText_ = std::move(text);
    message_->setText(QString::fromStdString(messageText_));
}

void Alert::setInformativeText(std::string text) {
    informativeText_ = std::move(text);
    informative_->setText(QString::fromStdString(informativeText_));
    informative_->setVisible(!informativeText_.empty());
}

Button *Alert::addButtonWithTitle(const std::string &title) {
    auto *button = Button::withTitle(title, nullptr, {});
    // The response is alertFirstButton plus the count of earlier buttons, so the third button
    // answers alertFirstButton + 2. Only the first button gets Return. A later one titled with the
    // localized "Cancel" gets Escape, as reject ignores it.
    const ModalResponse response = ModalResponses::alertFirstButton + static_cast<ModalResponse>(buttons_.size());
    if (buttons_.empty())
        button->setKeyEquivalent("\r");
    else if (title == foundation::Bundle::localizedString("Cancel"))
        button->setKeyEquivalent("\x1b");
    QObject::connect(button, &QAbstractButton::clicked, dialog_.data(), [this, response] { finish(response); });
    // Inserting at index 1, just after the leading stretch, pushes earlier buttons right. Adding
    // OK then Cancel gives the row: stretch, Cancel, OK.
    auto *row = dialog_->findChild<QHBoxLayout *>(QStringLiteral("buttons"));
    // AppKit places the first button rightmost.
    row->insertWidget(1, button);
    buttons_.push_back(button);
    return button;
}

void Alert::setShowsSuppressionButton(bool shows) {
    showsSuppressionButton_ = shows;
    suppressionButton()->setVisible(shows);
}

Button *Alert::suppressionButton() {
    // Made on first use at column index 2, after the two texts and before the button row. Its
    // visibility follows showsSuppressionButton_, so merely asking for it does not show it.
    if (suppressionButton_ == nullptr) {
        suppressionButton_ = Button::checkboxWithTitle(
            foundation::Bundle::localizedString("Do not show this message again"), nullptr, {});
        suppressionButton_->setVisible(showsSuppressionButton_);
        column_->insertWidget(2, suppressionButton_);
    }
    return suppressionButton_;
}

void Alert::prepare() {
    if (buttons_.empty())
        addButtonWithTitle(foundation::Bundle::localizedString("OK"));
    // Informational alerts use info.circle and others exclamationmark.circle. Critical is tinted
    // red, the rest yellow. Without the symbol no icon is set, and the pixel ratio makes the image
    // draw at its 32-point size.
    const char *symbol = style_ == Style::informational ? "info.circle" : "exclamationmark.circle";
    if (std::optional<Image> icon = SymbolImages::systemSymbol(symbol, 32)) {
        const Color tint = style_ == Style::critical ? Color::systemRedColor() : Color::systemYellowColor();
        QImage image = icon->tinted(tint.resolved(dialog_.data()));
        image.setDevicePixelRatio(icon->scale());
        dialog_->findChild<QLabel *>(QStringLiteral("icon"))->setPixmap(QPixmap::fromImage(image));
    }
    dialog_->setWindowTitle(plainWindowTitle(QString::fromStdString(messageText_)));
}

std::optional<ModalResponse> Alert::answerFromTests(bool asSheet, bool modal) {
    TestAnswers::Presentation presentation;
    presentation.kind = TestAnswers::Presentation::Kind::alert;
    presentation.asSheet = asSheet;
    presentation.messageText = messageText_;
    presentation.informativeText = informativeText_;
    for (Button *button : buttons_)
        presentation.buttonTitles.push_back(button->title());
    const std::optional<TestAnswers::Answer> answer = modal ? TestAnswers::presentedModally(std::move(presentation))
                                                            : TestAnswers::presented(std::move(presentation));
    if (!answer)
        return std::nullopt;
    // A test answer also sets the checkbox, but only when the checkbox is shown.
    if (showsSuppressionButton_)
        suppressionButton()->setState(answer->suppress ? ControlStateValue::on : ControlStateValue::off);
    return answer->response;
}

ModalResponse Alert::runModal() {
    prepare();
    if (std::optional<ModalResponse> answer = answerFromTests(false, true))
        return *answer;
    // abort remains the result unless a button's finish sets another before exec returns.
    response_ = ModalResponses::abort;
    dialog_->setWindowModality(Qt::ApplicationModal);
    shown_ = true;
    dialog_->exec();
    shown_ = false;
    return response_;
}

void Alert::beginSheetModalForWindow(Window *window, CompletionHandler handler) {
    prepare();
    // keepAlive_ holds the alert while it is up, so the caller may drop its own pointer. This
    // needs the alert to be owned by a shared_ptr.
    keepAlive_ = shared_from_this();
    handler_ = std::move(handler);
    if (std::optional<ModalResponse> answer = answerFromTests(window != nullptr, false)) {
        // Answered as a person would, later: never inside the call that shows the sheet.
        std::weak_ptr<Alert> weak = keepAlive_;
        dispatch::DispatchQueue::main()->async([weak, response = *answer] {
            if (std::shared_ptr<Alert> alert = weak.lock())
                alert->finish(response);
        });
        return;
    }
    if (window != nullptr) {
        // With a window the dialog becomes a sheet child that blocks only that window. Without one
        // it blocks the whole application.
        dialog_->setParent(window, Qt::Sheet | Qt::Dialog);
        dialog_->setWindowModality(Qt::WindowModal);
    } else {
        dialog_->setWindowModality(Qt::ApplicationModal);
    }
    shown_ = true;
    // Not open(): that makes every dialog window-modal, and one without a window then holds nothing back.
    dialog_->show();
}

void Alert::beginModal(CompletionHandler handler) {
    beginSheetModalForWindow(nullptr, std::move(handler));
}

QDialog *Alert::dialog() const {
    return shown_ ? dialog_.data() : nullptr;
}

void Alert::finish(ModalResponse response) {
    response_ = response;
    if (shown_) {
        shown_ = false;
        dialog_->done(0);
        dialog_->hide();
    }
    // The handler and keepAlive_ are moved out before the handler runs, so a second finish finds
    // no handler. The alert also stays alive until the handler returns and the local shared
    // pointer goes.
    CompletionHandler handler = std::move(handler_);
    std::shared_ptr<Alert> keepAlive = std::move(keepAlive_);
    if (handler)
        handler(response);
}

} // namespace appkit
