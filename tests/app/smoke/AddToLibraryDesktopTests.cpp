// The "Add to Library" panel as a person uses it with the keyboard and the mouse.

#include "import/LXImporter.h"

#include "platform/appkit/TestAnswers.h"
#include "platform/dispatch/DispatchTime.h"

#include "tests/app/smoke/DesktopApplication.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/XTestInput.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <X11/keysym.h>

namespace desktop_tests {
namespace {

// The real panel instead of the tests' answers while it lives. Whatever the test meets, the panel is gone
// and the imports it started have ended when this ends, so that the application quits without a question;
// a message box that the panel opens (its own modal loop) is closed and its text kept, so that no wait
// inside the panel's keys can last for ever.
class RealPanel {
public:
    // `messages` gets what the message boxes said.
    explicit RealPanel(std::string &messages) : messages_(messages) {
        appkit::TestAnswers::setAnswersRequired(false);
        messageBoxes_.setInterval(50);
        QObject::connect(&messageBoxes_, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                messages_ += box->text().toStdString() + "\n";
                box->reject();
            }
        });
        messageBoxes_.start();
    }

    ~RealPanel() {
        if (panel_ != nullptr && panel_->isVisible())
            panel_->reject();
        if (importer_ != nullptr)
            test_support::runUntil([&] { return importsDone(); });
        messageBoxes_.stop();
        appkit::TestAnswers::setAnswersRequired(true);
    }

    RealPanel(const RealPanel &) = delete;
    RealPanel &operator=(const RealPanel &) = delete;

    // The panel once it is on the screen, framed by the window manager and active.
    QFileDialog *shown(const std::function<bool(QWidget *)> &isFramed) {
        test_support::runUntil([&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog != nullptr && dialog->isVisible())
                    panel_ = dialog;
            }
            return panel_ != nullptr && isFramed(panel_) && QApplication::activeWindow() == panel_;
        });
        return panel_ != nullptr && QApplication::activeWindow() == panel_ ? panel_.data() : nullptr;
    }

    bool isOpen() const { return panel_ != nullptr && panel_->isVisible(); }

    void watchImports(std::shared_ptr<LXImporter> importer) { importer_ = std::move(importer); }
    bool importsDone() const {
        return importer_->dispatchGroup()->wait(dispatch::DispatchTime::now()) ==
               dispatch::DispatchTimeoutResult::success;
    }

private:
    QPointer<QFileDialog> panel_;
    std::shared_ptr<LXImporter> importer_;
    QTimer messageBoxes_;
    std::string &messages_;
};

// Types the text into the panel's field. Its completions come from a folder model filled on a thread of its
// own: they are given time to show, then closed with Escape as a person does who sees them, or, with
// `keepCompletions`, waited for and left open. Answers whether the field holds the text with the completions
// as asked.
bool typeIntoField(test_support::XTestInput &input, QLineEdit *field, const std::string &text, bool keepCompletions) {
    input.typeText(text);
    QCompleter *completer = field->completer();
    if (keepCompletions) {
        test_support::runUntil([&] { return completer != nullptr && completer->popup()->isVisible(); });
        test_support::runUntilIdle(std::chrono::seconds(2));
        return field->text().toStdString() == text && completer != nullptr && completer->popup()->isVisible();
    }
    test_support::XTestInput::pause(std::chrono::milliseconds(300));
    test_support::runUntilIdle(std::chrono::seconds(2));
    if (completer != nullptr && completer->popup()->isVisible()) {
        input.key(XK_Escape);
        test_support::runUntil([&] { return !completer->popup()->isVisible(); }, std::chrono::seconds(2));
    }
    return field->text().toStdString() == text && (completer == nullptr || !completer->popup()->isVisible());
}

// A folder's path as a person types it into the panel before pressing Return.
struct TypedFolder {
    // Ends the path with "/", as one does who means to go into the folder.
    bool trailingSlash;
    // Leaves the field's completions open, so that their list has the keyboard when Return comes.
    bool completionsOpen;
};

void PrintTo(const TypedFolder &typed, std::ostream *os) {
    *os << (typed.trailingSlash ? "path/" : "path") << (typed.completionsOpen ? ", completions open" : "");
}

using AddToLibraryPanel = DesktopApplicationTest;

// The panel opened with Ctrl+O, a folder's path typed into it and Return: the panel opens the folder, empties
// its field and stays; nothing is imported. The path typed again and the panel's accept button clicked: the
// folder is imported. Return used to import the folder at once, and still did with the completions open
// (their list takes the key, and the panel heard of it only through its field).
TEST_F(AddToLibraryPanel, ReturnOnATypedFolderOpensItAndOnlyTheButtonImports) {
    const TypedFolder cases[] = {{false, false}, {true, false}, {true, true}};
    const auto wave = audio_fixtures::WAVEFile(audio_fixtures::Signal(4410, 2, 16), 2, 16, 44100);
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const std::filesystem::path music = folder.path() / ("music" + std::to_string(index));
        std::filesystem::create_directories(music);
        audio_fixtures::WriteFile(music / "one.wav", wave);
        audio_fixtures::WriteFile(music / "two.wav", wave);
    }

    std::string messages;
    runApplication([&] {
        appkit::Window *window = firstWindowShown();
        ASSERT_NE(window, nullptr);
        auto trackCount = [&] {
            return collection->databaseQueue()->sync([](vantordb::Database &db) {
                return db.prepare("SELECT count(*) FROM track;")->front<std::int64_t>();
            });
        };
        test_support::XTestInput input;
        ASSERT_TRUE(input.isOpen());
        for (std::size_t index = 0; index < std::size(cases); ++index) {
            const TypedFolder &typed = cases[index];
            SCOPED_TRACE(::testing::PrintToString(typed));
            const std::filesystem::path music = folder.path() / ("music" + std::to_string(index));
            const std::string path = music.string() + (typed.trailingSlash ? "/" : "");
            const std::int64_t before = trackCount();
            RealPanel real(messages);
            real.watchImports(collection->importer());

            ASSERT_TRUE(test_support::activate(window));
            input.key(XK_o, {XK_Control_L});
            QFileDialog *panel = real.shown([](QWidget *shown) { return isFramed(shown); });
            ASSERT_NE(panel, nullptr) << "Ctrl+O did not show the panel and make it active";
            auto *field = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(field, nullptr);
            ASSERT_TRUE(test_support::runUntil([&] { return field->hasFocus(); }));

            ASSERT_TRUE(typeIntoField(input, field, path, typed.completionsOpen))
                << "the field holds \"" << field->text().toStdString() << "\"";
            input.key(XK_Return);
            test_support::XTestInput::pause(std::chrono::milliseconds(300));
            ASSERT_TRUE(test_support::runUntil([&] { return real.importsDone(); }));
            EXPECT_EQ(trackCount(), before) << "Return imported the folder";
            ASSERT_TRUE(real.isOpen()) << "Return closed the panel";
            EXPECT_EQ(panel->directory().absolutePath().toStdString(), music.string());
            EXPECT_EQ(field->text().toStdString(), "");

            ASSERT_TRUE(typeIntoField(input, field, path, false))
                << "the field holds \"" << field->text().toStdString() << "\"";
            auto *buttons = panel->findChild<QDialogButtonBox *>();
            ASSERT_NE(buttons, nullptr);
            QAbstractButton *accept = nullptr;
            for (QAbstractButton *button : buttons->buttons()) {
                if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                    accept = button;
            }
            ASSERT_NE(accept, nullptr);
            const QPoint centre = accept->mapToGlobal(accept->rect().center());
            input.click(centre.x(), centre.y());
            ASSERT_TRUE(test_support::runUntil([&] { return !real.isOpen(); })) << "the accept button left the panel";
            EXPECT_TRUE(test_support::runUntil([&] { return real.importsDone() && trackCount() == before + 2; }))
                << trackCount() - before << " tracks imported";
        }
    });
    EXPECT_EQ(messages, "") << "the panel showed a message";
}

} // namespace
} // namespace desktop_tests
