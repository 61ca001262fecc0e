#include "tests/import/watcher/WatcherFixture.h"

#include <future>

#include <sys/stat.h>

using namespace watcher_test;

namespace {

bool hasStream(const fs::path &folder) {
    return fsevents::testing::createFlags(folder.string()).has_value();
}

} // namespace

// The application stops the watcher as it quits: a batch waiting on the queue then, a file made afterwards
// and a later change of the watch folders all leave the library as it was.
TEST_F(WatcherTest, AStoppedWatcherHandlesNoFurtherBatchAndStartsNoStream) {
    const fs::path other = directory.path() / "Other";
    writeTrack(root / "a.wav", "A");
    writeTrack(other / "c.wav", "C");
    open();
    settle();
    ASSERT_EQ(tracks().size(), 1u);
    ASSERT_TRUE(hasStream(root));

    // The queue is held, so that the delivery of the new file waits on it when the watcher stops.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    collection->folderWatcher()->queue()->async([released] { released.wait(); });
    writeTrack(root / "b.wav", "B");
    struct stat status {};
    ASSERT_EQ(::stat((root / "b.wav").c_str(), &status), 0);
    using Flags = QKFileSystemEvent::Flags;
    ASSERT_TRUE(fsevents::testing::injectDelivery(
        root.string(),
        {foundation::Dictionary{{"path", (root / "b.wav").string()}, {"fileID", std::uint64_t(status.st_ino)}}},
        {(Flags::itemCreated | Flags::itemIsFile).rawValue()}, {FSEventsGetCurrentEventId() + 1000}));

    collection->folderWatcher()->stop();
    collection->folderWatcher()->stop();
    EXPECT_FALSE(hasStream(root));
    release.set_value();
    drain();

    setWatchFolders({root.string(), other.string()});
    collection->folderWatcher()->flushEvents();
    drain();
    EXPECT_FALSE(hasStream(root));
    EXPECT_FALSE(hasStream(other));

    const auto all = tracks();
    EXPECT_EQ(all.size(), 1u);
    EXPECT_TRUE(all.contains(urlOf(root / "a.wav")));
}
