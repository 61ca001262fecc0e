#include "platform/appkit/OpenPanel.h"

#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/DispatchQueue.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStringList>

namespace appkit {

namespace {

// Notes whether the last key or button pressed in a window was Return (or Enter). It watches the whole
// application, so that every widget of the window is seen, also those made after it; a key reaches the focus
// widget before it is passed up to the window. A popup that the window opened (the file name's completions)
// takes the keys while it shows, and hands them to the window's field itself: its keys count as the window's.
class ReturnWatcher : public QObject {
public:
    explicit ReturnWatcher(QWidget *window) : QObject(window), window_(window) {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool byReturn() const { return byReturn_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget != nullptr && belongsToWindow(*widget)) {
                const int key = type == QEvent::KeyPress ? static_cast<QKeyEvent *>(event)->key() : 0;
                byReturn_ = key == Qt::Key_Return || key == Qt::Key_Enter;
            }
        }
        return false;
    }

private:
    bool belongsToWindow(const QWidget &widget) const {
        const QWidget *window = widget.window();
        return window == window_ || (window->windowType() == Qt::Popup && QApplication::activeWindow() == window_);
    }

    QWidget *window_;
    bool byReturn_ = false;
};

// A file dialog that can also take folders: AppKit's panel chooses files and folders at once, Qt's dialog
// only one kind, so a folder chosen with the accept button is accepted instead of entered. Return keeps Qt's
// meaning: a folder typed or selected is opened, so that a person can type a path on the way to what they
// choose. Return in the field reaches accept() as a click on the accept button does, so only the input that
// led there tells the two apart.
class FilesAndFoldersDialog : public QFileDialog {
public:
    FilesAndFoldersDialog(QWidget *parent, bool acceptsFolders)
        : QFileDialog(parent), returnWatcher_(acceptsFolders ? new ReturnWatcher(this) : nullptr) {}

    void accept() override {
        if (returnWatcher_ != nullptr && !returnWatcher_->byReturn()) {
            const QStringList chosen = selectedFiles();
            if (!chosen.isEmpty() && std::all_of(chosen.begin(), chosen.end(),
                                                 [](const QString &path) { return QFileInfo::exists(path); })) {
                QDialog::accept();
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    // A child of the dialog, or none where the dialog takes no folders.
    ReturnWatcher *returnWatcher_;
};

} // namespace

OpenPanel::OpenPanel() = default;

OpenPanel::~OpenPanel() {
    if (dialog_ != nullptr)
        dialog_->deleteLater();
}

QFileDialog *OpenPanel::dialog() const {
    return dialog_;
}

void OpenPanel::begin(CompletionHandler handler) {
    show(nullptr, std::move(handler));
}

void OpenPanel::beginSheetModalForWindow(Window *window, CompletionHandler handler) {
    show(window, std::move(handler));
}

void OpenPanel::show(Window *window, CompletionHandler handler) {
    keepAlive_ = shared_from_this();
    handler_ = std::move(handler);
    TestAnswers::Presentation presentation;
    presentation.kind = TestAnswers::Presentation::Kind::openPanel;
    presentation.asSheet = window != nullptr;
    presentation.messageText = title_;
    if (std::optional<TestAnswers::Answer> answer = TestAnswers::presented(std::move(presentation))) {
        std::weak_ptr<OpenPanel> weak = keepAlive_;
        dispatch::DispatchQueue::main()->async([weak, answer = *answer] {
            if (std::shared_ptr<OpenPanel> panel = weak.lock())
                panel->finish(answer.response, answer.urls);
        });
        return;
    }
    const bool folders = canChooseDirectories_;
    auto *dialog = new FilesAndFoldersDialog(window, folders && canChooseFiles_);
    dialog_ = dialog;
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowTitle(QString::fromStdString(title_));
    if (!prompt_.empty())
        dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(prompt_));
    if (!canChooseFiles_ && folders) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(allowsMultipleSelection_ ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (!allowedFileTypes_.empty()) {
        QStringList patterns;
        for (const std::string &type : allowedFileTypes_)
            patterns << QStringLiteral("*.") + QString::fromStdString(type);
        dialog->setNameFilter(patterns.join(QLatin1Char(' ')));
    }
    dialog->setWindowModality(window != nullptr ? Qt::WindowModal : Qt::NonModal);
    QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog](int result) {
        std::vector<foundation::URL> chosen;
        if (result == QDialog::Accepted) {
            for (const QString &path : dialog->selectedFiles())
                chosen.push_back(foundation::URL::fileURL(path.toStdString(), QFileInfo(path).isDir()));
        }
        finish(result == QDialog::Accepted ? ModalResponses::ok : ModalResponses::cancel, std::move(chosen));
    });
    dialog->open();
}

void OpenPanel::finish(ModalResponse response, std::vector<foundation::URL> urls) {
    urls_ = std::move(urls);
    CompletionHandler handler = std::move(handler_);
    std::shared_ptr<OpenPanel> keepAlive = std::move(keepAlive_);
    if (handler)
        handler(response);
}

} // namespace appkit
