// The "Add to Library" panel as a person uses it with the keyboard and the mouse.

#include "import/LXImporter.h"

#include "platform/appkit/TestAnswers.h"
#include "platform/dispatch/DispatchTime.h"

#include "tests/app/smoke/DesktopApplication.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/XTestInput.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCompleter>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>

#include <X11/keysym.h>

#include <functional>

namespace desktop_tests {
namespace {

using AddToLibraryPanel = DesktopApplicationTest;

// A folder's path typed into the panel and Return: the panel opens the folder and stays, nothing is imported.
// The path typed again and the panel's accept button clicked: the folder is imported. Return used to import
// the folder at once.
TEST_F(AddToLibraryPanel, ReturnOnATypedFolderOpensItAndOnlyTheButtonImports) {
    const std::filesystem::path music = folder.path() / "music";
    std::filesystem::create_directories(music);
    const auto wave = audio_fixtures::WAVEFile(audio_fixtures::Signal(4410, 2, 16), 2, 16, 44100);
    audio_fixtures::WriteFile(music / "one.wav", wave);
    audio_fixtures::WriteFile(music / "two.wav", wave);

    std::string directoryAfterReturn;
    bool openAfterReturn = false;
    std::int64_t tracksAfterReturn = -1;
    std::int64_t tracksAfterButton = -1;
    runApplication([&] {
        ASSERT_NE(firstWindowShown(), nullptr);
        auto trackCount = [&] {
            return collection->databaseQueue()->sync([](vantordb::Database &db) {
                return db.prepare("SELECT count(*) FROM track;")->front<std::int64_t>();
            });
        };
        auto importsDone = [&] {
            return collection->importer()->dispatchGroup()->wait(dispatch::DispatchTime::now()) ==
                   dispatch::DispatchTimeoutResult::success;
        };
        // The panel itself this time, as the user meets it; whatever happens, the application quits without
        // a question (an import still running would ask).
        QPointer<QFileDialog> panel;
        class RealPanels {
        public:
            explicit RealPanels(std::function<void()> atEnd) : atEnd_(std::move(atEnd)) {
                appkit::TestAnswers::setAnswersRequired(false);
            }
            ~RealPanels() {
                atEnd_();
                appkit::TestAnswers::setAnswersRequired(true);
            }

        private:
            std::function<void()> atEnd_;
        } realPanels([&] {
            if (panel != nullptr && panel->isVisible())
                panel->reject();
            test_support::runUntil(importsDone);
        });
        delegate->tryToPerform("openDocument:", nullptr);
        ASSERT_TRUE(test_support::runUntil([&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog != nullptr && dialog->isVisible())
                    panel = dialog;
            }
            return panel != nullptr && isFramed(panel) && QApplication::activeWindow() == panel;
        }));
        auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        ASSERT_TRUE(test_support::runUntil([&] { return name->hasFocus(); }));

        test_support::XTestInput input;
        ASSERT_TRUE(input.isOpen());
        input.typeText(music.string());
        input.key(XK_Return);
        test_support::XTestInput::pause(std::chrono::milliseconds(300));
        ASSERT_TRUE(test_support::runUntilIdle());
        tracksAfterReturn = test_support::runUntil(importsDone) ? trackCount() : -1;
        openAfterReturn = panel != nullptr && panel->isVisible();
        if (!openAfterReturn)
            return;
        directoryAfterReturn = panel->directory().absolutePath().toStdString();

        input.typeText(music.string());
        // The field offers completions as the path is typed; their list takes the next click for itself.
        test_support::XTestInput::pause(std::chrono::milliseconds(200));
        if (QCompleter *completer = name->completer(); completer != nullptr && completer->popup()->isVisible()) {
            input.key(XK_Escape);
            ASSERT_TRUE(test_support::runUntil([&] { return !completer->popup()->isVisible(); }));
        }
        ASSERT_TRUE(panel->isVisible());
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
        ASSERT_TRUE(test_support::runUntil([&] { return panel == nullptr || !panel->isVisible(); }));
        ASSERT_TRUE(test_support::runUntil([&] { return importsDone() && trackCount() == 2; }));
        tracksAfterButton = trackCount();
    });

    EXPECT_TRUE(openAfterReturn);
    EXPECT_EQ(directoryAfterReturn, music.string());
    EXPECT_EQ(tracksAfterReturn, 0);
    EXPECT_EQ(tracksAfterButton, 2);
}

} // namespace
} // namespace desktop_tests
