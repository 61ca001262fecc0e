#include "tests/app/menus/ShellFixture.h"

#include "app/LXPlayerStatusViewController.h"
#include "platform/appkit/TextField.h"

#include "tests/support/ShownText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QWindow>

#include <fstream>

namespace {

using namespace shell_tests;
using test_support::hostileFileNames;
using test_support::hostileTexts;

std::string damagedTitle(std::size_t index) {
    return "Damaged " + std::to_string(index);
}

// Besides the generated tracks: a file named by each text that can name a file, damaged once imported, and a
// file tagged with each text as its title, artist and album.
class ShownTexts : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        const std::vector<std::string> names = hostileFileNames();
        for (std::size_t i = 0; i < names.size(); ++i) {
            ASSERT_TRUE(writeTaggedFile(music / (names[i] + ".wav"), {damagedTitle(i), "Nobody", "Damages", 1}))
                << names[i];
        }
        for (std::size_t i = 0; i < hostileTexts().size(); ++i) {
            const std::string &text = hostileTexts()[i];
            ASSERT_TRUE(writeTaggedFile(music / ("tagged " + std::to_string(i) + ".wav"), {text, text, text, 1}))
                << text;
        }
        importedTracks += names.size() + hostileTexts().size();
    }

    // Overwritten in place with bytes that no decoder reads, so that the track's bookmark still finds it.
    static void damage(const std::filesystem::path &path) {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << std::string(4096, '\x55');
    }

    // The alert on screen, or null.
    static QDialog *shownAlert() {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QDialog *>(window); dialog != nullptr && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    std::shared_ptr<LXPlayerStatusViewController> statusBar() const {
        for (const std::shared_ptr<appkit::ViewController> &child : libraryViewController->children()) {
            if (auto bar = std::dynamic_pointer_cast<LXPlayerStatusViewController>(child))
                return bar;
        }
        return nullptr;
    }
};

} // namespace

// A damaged file played from the track table: the alert names it as it is named, whatever its name holds, and
// hides nothing of the message. A track played: the window's title and the status bar show its tags as written.
TEST_F(ShownTexts, NamesAndTagsShowAsWrittenInTheAlertOfAFailedPlayTheWindowTitleAndTheStatusBar) {
    runWithLibrary([&] {
        showTracks();
        const std::vector<std::string> names = hostileFileNames();
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            damage(music / (names[i] + ".wav"));
            const std::size_t alerts = appkit::TestAnswers::presentations().size();
            ASSERT_TRUE(chooseForRow(rowOf(trackNamed(damagedTitle(i))), "playTrackContextualAction:"));
            ASSERT_TRUE(test_support::runUntil([&] { return shownAlert() != nullptr; })) << "no alert";
            QDialog &alert = *shownAlert();
            ASSERT_EQ(appkit::TestAnswers::presentations().size(), alerts + 1);
            const appkit::TestAnswers::Presentation &presented = appkit::TestAnswers::presentations().back();
            EXPECT_NE(presented.messageText.find("\u201C" + names[i] + ".wav\u201D"), std::string::npos)
                << presented.messageText;
            std::vector<std::string> expected{presented.messageText};
            if (!presented.informativeText.empty())
                expected.push_back(presented.informativeText);
            std::vector<std::string> shown;
            for (QLabel *label : alert.findChildren<QLabel *>()) {
                if (!label->text().isEmpty())
                    shown.push_back(test_support::shownText(*label));
            }
            EXPECT_EQ(shown, expected);
            test_support::saveTestArtefact(alert.grab().toImage(), "failed-play-alert-" + std::to_string(i));
            alert.findChild<QAbstractButton *>()->click();
            ASSERT_TRUE(test_support::runUntil([&] { return shownAlert() == nullptr; }));
        }

        const std::shared_ptr<LXPlayerStatusViewController> bar = statusBar();
        ASSERT_NE(bar, nullptr);
        for (const std::string &text : hostileTexts()) {
            SCOPED_TRACE(text);
            const std::int64_t track = trackNamed(text);
            ASSERT_TRUE(chooseForRow(rowOf(track), "playTrackContextualAction:"));
            ASSERT_TRUE(waitUntilPlaying(track));
            const std::string title = text + " \u2014 " + text + " \u2014 " + text;
            EXPECT_TRUE(test_support::runUntil([&] {
                return window()->windowHandle()->title().toStdString() == title;
            })) << window()->windowHandle()->title().toStdString();
            EXPECT_TRUE(test_support::runUntil([&] { return bar->textField()->stringValue() == text; }))
                << bar->textField()->stringValue();
        }
    });
}
