/*
 * Checks how Workspace::shared().selectFile reveals a file. Over D-Bus it asks a file manager to
 * show the file; when there is no bus, no file manager, or the call fails, it opens the containing
 * folder through QDesktopServices instead. The fixtures route file: URLs to an OpenedURLs object
 * and, on a private session bus, export a FakeFileManager from a second connection. Because
 * Workspace is shared, TearDown clears the URL handler, the select-file hook and the connection
 * after every test. A select-file handler takes the request in place of both paths, and only file
 * URLs are accepted.
 */
#include "platform/appkit/Workspace.h"

#include "tests/support/PrivateSessionBus.h"
#include "tests/support/UITest.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A file manager on the bus that keeps what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
public:
    std::vector<QStringList> shownItems;
    std::vector<QString> startupIDs;
public Q_SLOTS:
    // ExportAllSlots turns this slot into the bus method Workspace calls. Each call's URI list and
    // startup id are kept side by side.
    void ShowItems(const QStringList &uris, const QString &startupID) {
        shownItems.push_back(uris);
        startupIDs.push_back(startupID);
    }
};

// Stands in for the desktop's handler of file: URLs.
class OpenedURLs : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls.push_back(url); }
};

#include "WorkspaceTests.moc"

namespace {

using appkit::Workspace;
using foundation::URL;

class WorkspaceTest : public testing::Test {
protected:
    // Sends every file: URL opened through QDesktopServices to opened.open, so the fallback is
    // recorded rather than reaching the desktop.
    void SetUp() override { QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open"); }
    void TearDown() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // Workspace is a shared instance, so a hook or connection left here would carry into the
        // next test.
        Workspace::shared().setSelectFileHandler({});
        Workspace::shared().setConnection(std::nullopt);
    }

    const URL file = URL::fileURL("/music/Some Artist/01 Intro.flac");
    OpenedURLs opened;
};

class WorkspaceOnBusTest : public WorkspaceTest {
protected:
    void SetUp() override {
        SKIP_WITHOUT_SESSION_BUS(bus);
        WorkspaceTest::SetUp();
        // Two named connections to the same private bus, one for each side, so the calls really
        // cross the bus instead of staying inside one connection.
        applicationSide = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "workspace-app");
        fileManagerSide = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "workspace-fm");
        ASSERT_TRUE(applicationSide.isConnected());
        ASSERT_TRUE(fileManagerSide.isConnected());
        Workspace::shared().setConnection(applicationSide);
    }
    void TearDown() override {
        WorkspaceTest::TearDown();
        // Qt keeps a named connection until it is disconnected by that name, so without this the
        // next test would reuse a stale connection.
        QDBusConnection::disconnectFromBus("workspace-app");
        QDBusConnection::disconnectFromBus("workspace-fm");
    }

    // The object is exported at the path and interface Workspace uses before the service name is
    // claimed, so once the name appears it already answers ShowItems.
    void startFileManager() {
        ASSERT_TRUE(fileManagerSide.registerObject(QLatin1String(Workspace::fileManagerPath),
                                                   QLatin1String(Workspace::fileManagerInterface), &fileManager,
                                                   QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(fileManagerSide.registerService(QLatin1String(Workspace::fileManagerService)));
    }

    test_support::PrivateSessionBus bus;
    // Connections with an empty name stand unconnected until SetUp replaces them.
    QDBusConnection applicationSide{QString()};
    QDBusConnection fileManagerSide{QString()};
    FakeFileManager fileManager;
};

TEST_F(WorkspaceOnBusTest, TheFileManagerOnTheBusIsAskedToShowTheFile) {
    startFileManager();
    ASSERT_TRUE(Workspace::shared().selectFile(file));
    ASSERT_TRUE(test_support::runUntil([&] { return !fileManager.shownItems.empty(); }));
    // The fake is expected to receive the file as a single percent-encoded URI, with an empty
    // startup id.
    EXPECT_EQ(fileManager.shownItems,
              (std::vector<QStringList>{{QStringLiteral("file:///music/Some%20Artist/01%20Intro.flac")}}));
    EXPECT_EQ(fileManager.startupIDs, std::vector<QString>{QString()});
    // The call has been answered: had it failed, the folder would be opening now.
    ASSERT_TRUE(test_support::runUntilIdle());
    EXPECT_TRUE(opened.urls.empty());
}

TEST_F(WorkspaceOnBusTest, WithoutAFileManagerOnTheBusTheFolderOpens) {
    ASSERT_TRUE(Workspace::shared().selectFile(file));
    ASSERT_TRUE(test_support::runUntil([&] { return !opened.urls.empty(); }));
    // The fallback opens the parent folder, with a trailing slash, not the file itself.
    EXPECT_EQ(opened.urls, std::vector<QUrl>{QUrl(QStringLiteral("file:///music/Some%20Artist/"))});
}

TEST_F(WorkspaceOnBusTest, AFileManagerThatFailsTheCallOpensTheFolder) {
    // The name is owned, but nothing answers the method: the bus replies with an error.
    ASSERT_TRUE(fileManagerSide.registerService(QLatin1String(Workspace::fileManagerService)));
    ASSERT_TRUE(Workspace::shared().selectFile(file));
    ASSERT_TRUE(test_support::runUntil([&] { return !opened.urls.empty(); }));
    EXPECT_EQ(opened.urls, std::vector<QUrl>{QUrl(QStringLiteral("file:///music/Some%20Artist/"))});
}

TEST_F(WorkspaceTest, WithoutABusTheFolderOpensAtOnce) {
    // The UI test main keeps the process away from any session bus.
    ASSERT_TRUE(Workspace::shared().selectFile(file));
    // With no bus the fallback is synchronous, so the result is checked without running the event
    // loop.
    EXPECT_EQ(opened.urls, std::vector<QUrl>{QUrl(QStringLiteral("file:///music/Some%20Artist/"))});
}

TEST_F(WorkspaceTest, OnlyFileURLsAreShown) {
    std::vector<std::string> handed;
    Workspace::shared().setSelectFileHandler([&](const URL &url) { handed.push_back(url.absoluteString()); });
    // An https URL is refused with false and never reaches the handler, which therefore records
    // only the file URL.
    EXPECT_FALSE(Workspace::shared().selectFile(*URL::fromString("https://example.org/a.flac")));
    EXPECT_TRUE(Workspace::shared().selectFile(file));
    EXPECT_EQ(handed, std::vector<std::string>{file.absoluteString()});
    EXPECT_TRUE(opened.urls.empty());
}

} // namespace
