#pragma once

#include "platform/appkit/ModalResponse.h"
#include "platform/appkit/Object.h"
#include "platform/foundation/NSError.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QDialog;
class QLabel;
class QVBoxLayout;

namespace appkit {

class Button;
class Window;

// An alert (NSAlert): a message, informative text, buttons answering 1000, 1001, ... in the order added
// (the first is the default button, Return; one titled "Cancel" answers Escape), and an optional
// suppression checkbox. Shown as a sheet on a window, application-modally without waiting, or with
// runModal, the one nested event loop of the application. An alert keeps itself alive while shown.
// TestAnswers may answer it. Main thread only.
class Alert : public Object, public std::enable_shared_from_this<Alert> {
public:
    enum class Style : int { warning = 0, informational = 1, critical = 2 };
    using CompletionHandler = std::function<void(ModalResponse response)>;

    Alert();
    ~Alert() override;
    static std::shared_ptr<Alert> make() { return std::make_shared<Alert>(); }
    // The error's description as message, its recovery suggestion (else failure reason) as informative
    // text, one "OK" button.
    static std::shared_ptr<Alert> alertWithError(const foundation::NSErrorPtr &error);
    // Whether the modal window on top is an alert made by alertWithError, shown and not yet answered.
    static bool errorAlertIsModal();

    const std::string &messageText() const { return messageText_; }
    void setMessageText(std::string text);
    const std::string &informativeText() const { return informativeText_; }
    void setInformativeText(std::string text);
    Style alertStyle() const { return style_; }
    void setAlertStyle(Style style) { style_ = style; }
    Button *addButtonWithTitle(const std::string &title);
    const std::vector<Button *> &buttons() const { return buttons_; }
    bool showsSuppressionButton() const { return showsSuppressionButton_; }
    void setShowsSuppressionButton(bool shows);
    Button *suppressionButton();

    ModalResponse runModal();
    void beginSheetModalForWindow(Window *window, CompletionHandler handler);
    // Application-modal, without a nested event loop: the handler hears the answer.
    void beginModal(CompletionHandler handler);

    // The dialog while it is shown.
    QDialog *dialog() const;

private:
    void prepare();
    std::optional<ModalResponse> answerFromTests(bool asSheet, bool modal);
    void finish(ModalResponse response);

    std::string messageText_;
    std::string informativeText_;
    Style style_ = Style::warning;
    bool showsSuppressionButton_ = false;
    // Deleted later: the alert may end inside a click on one of its own buttons.
    QPointer<QDialog> dialog_;
    QPointer<QLabel> message_;
    QPointer<QLabel> informative_;
    QPointer<QVBoxLayout> column_;
    std::vector<Button *> buttons_;
    Button *suppressionButton_ = nullptr;
    CompletionHandler handler_;
    std::shared_ptr<Alert> keepAlive_;
    ModalResponse response_ = ModalResponses::abort;
    bool shown_ = false;
};

} // namespace appkit
