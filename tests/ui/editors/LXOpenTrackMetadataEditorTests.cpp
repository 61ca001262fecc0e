/*
 * Tests openTrackMetadataEditor. It is given a presenter, the library, a comma-separated list of
 * track ids and a hook. It reads what the listed tracks share, then hands a registered editor the
 * library, the metadata, the artwork and the id list, in that order. The hook is called next, and
 * the editor is presented only if the hook returns true. SetUp adds two tracks by one artist and
 * registers RecordingEditor as the editor interface, so each test can inspect what the editor
 * received. Nothing arrives until the background read and the main queue have run, so every test
 * settles first.
 */
#include "ui/editors/LXOpenTrackMetadataEditor.h"

#include "tests/ui/editors/LXTrackMetadataEditorFixture.h"

#include "platform/log/Logger.h"

#include <QWidget>

#include <vector>

namespace {

// The editor as a browser's test registers it: it records what it was handed and is never shown.
class RecordingEditor : public LXTrackMetadataEditorViewController {
public:
    // Filled in call order by the overrides below. Each override records its name first, then
    // passes the value to the base class so the getters the tests read still return it.
    std::vector<std::string> calls;
    void setLibrary(std::shared_ptr<LXLibrary> library) override {
        calls.push_back("library");
        LXTrackMetadataEditorViewController::setLibrary(std::move(library));
    }
    void setMetadata(std::shared_ptr<LXTagMetadata> metadata) override {
        calls.push_back("metadata");
        LXTrackMetadataEditorViewController::setMetadata(std::move(metadata));
    }
    void setArtwork(std::shared_ptr<LXArtworkMetadata> artwork) override {
        calls.push_back("artwork");
        LXTrackMetadataEditorViewController::setArtwork(std::move(artwork));
    }
    void setTrackIDsSQLFragment(std::string fragment) override {
        calls.push_back("fragment");
        LXTrackMetadataEditorViewController::setTrackIDsSQLFragment(std::move(fragment));
    }
};

class OpenTrackMetadataEditorTest : public TrackMetadataEditorTest {
protected:
    void SetUp() override {
        TrackMetadataEditorTest::SetUp();
        a = addTrack({.url = "file:///a.flac", .title = "A", .artist = "Ann"});
        b = addTrack({.url = "file:///b.flac", .title = "B", .artist = "Ann"});
        // From here on, every editor the registry makes for this interface is a RecordingEditor,
        // which is what makes the unchecked cast in open() valid.
        appkit::InterfaceRegistry::shared().registerClass(LXTrackMetadataEditorViewController::interfaceName,
                                                          [] { return std::make_shared<RecordingEditor>(); });
    }

    // Opens the editor on the list and waits until the read and the main queue have run; answers the editors
    // that reached `willPresent`.
    std::vector<std::shared_ptr<RecordingEditor>> open(appkit::ViewController &from, const std::string &list,
                                                       bool present = true) {
        std::vector<std::shared_ptr<RecordingEditor>> seen;
        openTrackMetadataEditor(from, library, list, [&](LXTrackMetadataEditorViewController &editor) {
            // shared_from_this needs the editor to be owned by a shared_ptr, which the registry's
            // factory above provides.
            seen.push_back(std::static_pointer_cast<RecordingEditor>(editor.shared_from_this()));
            return present;
        });
        // The hook runs only after the read and the main queue have run, so without settle() seen
        // would still be empty here.
        settle();
        return seen;
    }

    std::int64_t a = 0;
    std::int64_t b = 0;
};

TEST_F(OpenTrackMetadataEditorTest, TheEditorGetsWhatTheListedTracksShareAndIsPresented) {
    const auto seen = open(*presenter, std::to_string(a) + "," + std::to_string(b));
    ASSERT_EQ(seen.size(), 1u);
    const RecordingEditor &editor = *seen[0];
    EXPECT_EQ(editor.calls, (std::vector<std::string>{"library", "metadata", "artwork", "fragment"}));
    EXPECT_EQ(editor.library(), library);
    EXPECT_EQ(editor.trackIDsSQLFragment(), std::to_string(a) + "," + std::to_string(b));
    ASSERT_NE(editor.metadata(), nullptr);
    ASSERT_NE(editor.artwork(), nullptr);
    EXPECT_EQ(editor.metadata()->value<std::string>(KMRAudioMetadataKeyArtist), "Ann");
    // A and B share "Ann" as artist but differ in title, so the title comes back as the
    // multiple-values marker.
    EXPECT_EQ(editor.metadata()->value(KMRAudioMetadataKeyTitle), LXMetadataValue(LXMetadataMultipleValues()));
    ASSERT_EQ(presenter->presentedViewControllers().size(), 1u);
    EXPECT_EQ(presenter->presentedViewControllers()[0], seen[0]);
}

TEST_F(OpenTrackMetadataEditorTest, OnlyTheListedTracksAreRead) {
    const auto seen = open(*presenter, std::to_string(b));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]->metadata()->value<std::string>(KMRAudioMetadataKeyTitle), "B");
}

TEST_F(OpenTrackMetadataEditorTest, WhatOpensNothing) {
    // None of the three cases presents anything, as the last check confirms for all of them
    // together.
    oslog::CaptureSink log;
    // An empty list (a stale selection's), a hook that declines, a read that fails.
    EXPECT_TRUE(open(*presenter, "").empty());
    // A hook that declines is still reached, hence one editor, yet nothing is presented.
    EXPECT_EQ(open(*presenter, std::to_string(a), false).size(), 1u);
    // The space-separated list makes the read fail; the failure is logged at error level instead
    // of opening an editor.
    EXPECT_TRUE(open(*presenter, "1 2").empty());
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error reading metadata and artwork: "));
    EXPECT_TRUE(presenter->presentedViewControllers().empty());
}

TEST_F(OpenTrackMetadataEditorTest, AViewGoneBeforeTheReadEndsOpensNothing) {
    auto lone = std::make_shared<appkit::ViewController>();
    std::size_t reached = 0;
    openTrackMetadataEditor(*lone, library, std::to_string(a), [&](LXTrackMetadataEditorViewController &) {
        ++reached;
        return true;
    });
    // With the view gone before settle(), the hook never runs when the read ends and nothing is
    // presented.
    delete lone->view();
    settle();
    EXPECT_EQ(reached, 0u);
    EXPECT_TRUE(lone->presentedViewControllers().empty());
}

} // namespace
