/*
 * Tests the directory enumerator and resource values on a temporary tree that the fixture builds.
 * The walk is depth-first, and its options hide dot-named items, stop below the first level or
 * skip one folder's descendants. Links are listed as links but not entered, unless the root itself
 * is a link. A root that cannot be opened goes to the error handler, and resource values follow
 * links and report missing items. The fixture's walk drains nextObject and records each item's
 * relative path, level and kind, while handler errors collect in errors, so each test checks both
 * what was walked and what failed.
 */
#include "platform/foundation/DirectoryEnumerator.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/URLResourceValues.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using foundation::DirectoryEnumerationOptions;
using foundation::FileManager;
using foundation::URL;

namespace {

struct Walked {
    std::string path; // relative to the root, "/" ending a folder
    // The enumerator's level for the item, 1 for entries of the root itself.
    std::size_t level;
    std::string kind; // "file", "folder", "link" or "?"
};

bool operator==(const Walked &a, const Walked &b) {
    return a.path == b.path && a.level == b.level && a.kind == b.kind;
}

class DirectoryEnumeratorTest : public ::testing::Test {
protected:
    // Builds nested folders, hidden files and a hidden folder, a name with spaces, and two links
    // in a: one to a file and one to folder c.
    void SetUp() override {
        for (const char *folder : {"a", "a/b", "a/.hidden-folder", "c"})
            std::filesystem::create_directories(directory.pathFor(folder));
        for (const char *file : {"top.flac", "a/one.mp3", "a/b/two.ogg", "a/.hidden.flac", "a/.hidden-folder/x.flac",
                                 "c/three.wv", "c/Song with spaces #1.flac"})
            directory.write(file, foundation::Data::fromString("x"));
        std::filesystem::create_symlink(directory.pathFor("c/three.wv"), directory.pathFor("a/file-link.wv"));
        std::filesystem::create_directory_symlink(directory.pathFor("c"), directory.pathFor("a/folder-link"));
    }

    // Everything the walk yields, in its order; each folder's items sorted by name for the comparison, which
    // keeps the order of folders before what they hold.
    std::vector<Walked> walk(const URL &root, DirectoryEnumerationOptions options, const std::string &skipped = "") {
        // The handler records path and code and answers true, so the walk goes on past the error.
        auto enumerator = FileManager::enumeratorAtURL(root, options, [&](const URL &url, const auto &error) {
            errors.emplace_back(url.path(), error->code());
            return true;
        });
        EXPECT_NE(enumerator, nullptr);
        std::vector<Walked> walked;
        const std::string prefix = root.path() + "/";
        while (const auto url = enumerator->nextObject()) {
            foundation::NSErrorPtr error;
            const auto values = enumerator->resourceValues(&error);
            std::string kind = "?";
            // Links come out as link, so the walk's values do not follow them, unlike
            // foundation::resourceValues below.
            if (values)
                kind = values->isRegularFile    ? "file"
                       : values->isDirectory    ? "folder"
                       : values->isSymbolicLink ? "link"
                                                : "?";
            if (values) {
                // A URL has a directory path exactly when its item is a folder.
                EXPECT_EQ(values->isDirectory, url->hasDirectoryPath());
            }
            // Strips the root and its slash and ends a folder with '/', so c becomes c/ while
            // folder-link, a link, stays without one.
            std::string path = url->path().substr(prefix.size()) + (url->hasDirectoryPath() ? "/" : "");
            walked.push_back({path, enumerator->level(), kind});
            // Skipping at the named folder keeps its entry but drops what it holds.
            if (path == skipped)
                enumerator->skipDescendants();
        }
        // A further call after the end still gives nothing.
        EXPECT_FALSE(enumerator->nextObject());
        return walked;
    }

    // The position of each path in the walk.
    static std::map<std::string, std::size_t> positions(const std::vector<Walked> &walked) {
        // Maps each path to its index so that tests can compare order.
        std::map<std::string, std::size_t> result;
        for (std::size_t i = 0; i < walked.size(); ++i)
            result[walked[i].path] = i;
        return result;
    }

    TemporaryDirectory directory;
    // Path and code of each error the handler saw, in order.
    std::vector<std::pair<std::string, std::int64_t>> errors;
};

TEST_F(DirectoryEnumeratorTest, WalksDepthFirstWithoutHiddenItemsOrLinks) {
    const auto walked = walk(directory.url(""), DirectoryEnumerationOptions::skipsPackageDescendants |
                                                    DirectoryEnumerationOptions::skipsHiddenFiles);
    // Compared by path because order within a folder is not checked; order across levels is
    // checked below.
    std::map<std::string, Walked> byPath;
    for (const Walked &item : walked)
        byPath[item.path] = item;
    const std::vector<Walked> expected = {
        {"a/", 1, "folder"},          {"a/b/", 2, "folder"},
        {"a/b/two.ogg", 3, "file"},   {"a/file-link.wv", 2, "link"},
        {"a/folder-link", 2, "link"}, {"a/one.mp3", 2, "file"},
        {"c/", 1, "folder"},          {"c/Song with spaces #1.flac", 2, "file"},
        {"c/three.wv", 2, "file"},    {"top.flac", 1, "file"},
    };
    // Ten items: .hidden.flac and .hidden-folder are left out, and neither link is entered, so c's
    // files appear only under c/.
    ASSERT_EQ(walked.size(), expected.size());
    for (const Walked &item : expected)
        EXPECT_EQ(byPath[item.path], item) << item.path;
    const auto at = positions(walked);
    EXPECT_LT(at.at("a/"), at.at("a/b/"));
    EXPECT_LT(at.at("a/b/"), at.at("a/b/two.ogg"));
    EXPECT_LT(at.at("c/"), at.at("c/three.wv"));
    EXPECT_TRUE(errors.empty());
}

TEST_F(DirectoryEnumeratorTest, OptionsChooseHiddenItemsAndDepth) {
    auto paths = [](const std::vector<Walked> &walked) {
        std::vector<std::string> result;
        for (const Walked &item : walked)
            result.push_back(item.path);
        std::sort(result.begin(), result.end());
        return result;
    };
    // With no options, hidden items appear, and the links are again listed but not entered.
    EXPECT_EQ(paths(walk(directory.url("a"), DirectoryEnumerationOptions::none)),
              (std::vector<std::string>{".hidden-folder/", ".hidden-folder/x.flac", ".hidden.flac", "b/", "b/two.ogg",
                                        "file-link.wv", "folder-link", "one.mp3"}));
    // skipsSubdirectoryDescendants keeps b/ but drops b/two.ogg.
    EXPECT_EQ(paths(walk(directory.url("a"), DirectoryEnumerationOptions::skipsHiddenFiles |
                                                 DirectoryEnumerationOptions::skipsSubdirectoryDescendants)),
              (std::vector<std::string>{"b/", "file-link.wv", "folder-link", "one.mp3"}));
    // Skipping b's descendants by hand gives the same list.
    EXPECT_EQ(paths(walk(directory.url("a"), DirectoryEnumerationOptions::skipsHiddenFiles, "b/")),
              (std::vector<std::string>{"b/", "file-link.wv", "folder-link", "one.mp3"}));
}

TEST_F(DirectoryEnumeratorTest, TheRootIsOpenedThroughALink) {
    std::filesystem::create_directory_symlink(directory.pathFor("c"), directory.pathFor("root-link"));
    // Through root-link the walk lists c's two files, so a root that is a link is followed.
    const auto walked = walk(directory.url("root-link"), DirectoryEnumerationOptions::skipsHiddenFiles);
    EXPECT_EQ(walked.size(), 2u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(DirectoryEnumeratorTest, ARootThatCannotBeOpenedGoesToTheErrorHandler) {
    // A missing root gives ENOENT and a file as root gives ENOTDIR; both walks yield nothing and
    // each error reaches the handler once.
    EXPECT_TRUE(walk(directory.url("missing"), DirectoryEnumerationOptions::none).empty());
    EXPECT_TRUE(walk(directory.url("top.flac"), DirectoryEnumerationOptions::none).empty());
    const std::vector<std::pair<std::string, std::int64_t>> expected = {
        {directory.pathFor("missing").string(), ENOENT}, {directory.pathFor("top.flac").string(), ENOTDIR}};
    EXPECT_EQ(errors, expected);

    // A handler that answers false ends the walk.
    auto enumerator = FileManager::enumeratorAtURL(directory.url("missing"), DirectoryEnumerationOptions::none,
                                                   [](const URL &, const auto &) { return false; });
    EXPECT_FALSE(enumerator->nextObject());
    // A URL that is not a file URL gives no enumerator at all.
    EXPECT_EQ(FileManager::enumeratorAtURL(*URL::fromString("https://example.org/music/"),
                                           DirectoryEnumerationOptions::none, nullptr),
              nullptr);
}

TEST(URLResourceValuesTest, FollowLinksAndReportMissingItems) {
    TemporaryDirectory directory;
    const URL file = directory.write("file.flac", foundation::Data::fromString("12345"));
    std::filesystem::create_symlink(directory.pathFor("file.flac"), directory.pathFor("link.flac"));
    // Unlike the walk, resourceValues follows the link to its target, so the size is 5 and the
    // inode matches the file's.
    const auto values = foundation::resourceValues(directory.url("link.flac"));
    ASSERT_TRUE(values);
    EXPECT_TRUE(values->isRegularFile);
    EXPECT_FALSE(values->isSymbolicLink);
    EXPECT_EQ(values->fileSize, 5u);
    EXPECT_EQ(values->inode, foundation::resourceValues(file)->inode);
    EXPECT_TRUE(foundation::resourceValues(directory.url(""))->isDirectory);

    foundation::NSErrorPtr error;
    // A missing item gives no values and an error carrying ENOENT and the URL asked for.
    EXPECT_FALSE(foundation::resourceValues(directory.url("missing.flac"), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ENOENT);
    EXPECT_EQ(error->url(), directory.url("missing.flac"));
}

} // namespace
