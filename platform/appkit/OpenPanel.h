#pragma once

#include "platform/appkit/ModalResponse.h"
#include "platform/appkit/Object.h"
#include "platform/foundation/URL.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFileDialog;

namespace appkit {

class Window;

// An open panel (NSOpenPanel): files, folders or both, one or several, limited to path extensions when
// given. begin() shows it without blocking; beginSheetModalForWindow() as a sheet on a window; the handler
// hears OK (1) or Cancel (0), and urls() then holds the choice. The panel keeps itself alive while shown.
// TestAnswers may answer it. Main thread only.
class OpenPanel : public Object, public std::enable_shared_from_this<OpenPanel> {
public:
    using CompletionHandler = std::function<void(ModalResponse response)>;

    OpenPanel();
    ~OpenPanel() override;
    static std::shared_ptr<OpenPanel> make() { return std::make_shared<OpenPanel>(); }

    bool canChooseFiles() const { return canChooseFiles_; }
    void setCanChooseFiles(bool can) { canChooseFiles_ = can; }
    bool canChooseDirectories() const { return canChooseDirectories_; }
    void setCanChooseDirectories(bool can) { canChooseDirectories_ = can; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }
    // Path extensions without the dot; empty allows every file.
    const std::vector<std::string> &allowedFileTypes() const { return allowedFileTypes_; }
    void setAllowedFileTypes(std::vector<std::string> types) { allowedFileTypes_ = std::move(types); }
    const std::string &title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string &prompt() const { return prompt_; }
    void setPrompt(std::string prompt) { prompt_ = std::move(prompt); }

    void begin(CompletionHandler handler);
    void beginSheetModalForWindow(Window *window, CompletionHandler handler);
    const std::vector<foundation::URL> &urls() const { return urls_; }

    // The dialog while shown.
    QFileDialog *dialog() const;

private:
    void show(Window *window, CompletionHandler handler);
    void finish(ModalResponse response, std::vector<foundation::URL> urls);

    bool canChooseFiles_ = true;
    bool canChooseDirectories_ = false;
    bool allowsMultipleSelection_ = false;
    std::vector<std::string> allowedFileTypes_;
    std::string title_;
    std::string prompt_;
    std::vector<foundation::URL> urls_;
    QPointer<QFileDialog> dialog_;
    CompletionHandler handler_;
    std::shared_ptr<OpenPanel> keepAlive_;
};

} // namespace appkit
