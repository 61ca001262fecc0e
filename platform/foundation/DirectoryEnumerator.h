#pragma once

#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/URLResourceValues.h"

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace foundation {

enum class DirectoryEnumerationOptions : std::uint32_t {
    none = 0,
    // Yields the folder's own items without descending into subfolders.
    skipsSubdirectoryDescendants = 1u << 0,
    // Accepted for the callers' sake: there are no packages here, so it changes nothing.
    skipsPackageDescendants = 1u << 1,
    // Items whose name begins with "." are neither yielded nor descended into.
    skipsHiddenFiles = 1u << 2,
};

constexpr DirectoryEnumerationOptions operator|(DirectoryEnumerationOptions a, DirectoryEnumerationOptions b) noexcept {
    return static_cast<DirectoryEnumerationOptions>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool contains(DirectoryEnumerationOptions options, DirectoryEnumerationOptions option) noexcept {
    return (static_cast<std::uint32_t>(options) & static_cast<std::uint32_t>(option)) != 0;
}

// Walks everything below a folder, depth first, yielding each folder before what it holds, each folder's
// items in the order the file system lists them. Made by FileManager::enumeratorAtURL.
//
// Symbolic links inside the walk are yielded as links: never followed, so never descended into and never
// regular files. The folder itself is opened through any link that names it.
//
// A folder that cannot be opened or read goes to the error handler with its URL and a POSIX error; the
// walk goes on when the handler answers true and ends when it answers false. One enumerator is used by one
// thread at a time; it holds one open descriptor per level of the walk.
class DirectoryEnumerator {
public:
    using ErrorHandler = std::function<bool(const URL &url, const NSErrorPtr &error)>;

    // The URL must be a file URL.
    DirectoryEnumerator(const URL &url, DirectoryEnumerationOptions options, ErrorHandler errorHandler);
    ~DirectoryEnumerator();
    DirectoryEnumerator(const DirectoryEnumerator &) = delete;
    DirectoryEnumerator &operator=(const DirectoryEnumerator &) = delete;

    // The next item, or nothing at the end of the walk. A folder's URL ends in "/".
    std::optional<URL> nextObject();

    // The values of the item that nextObject() returned last, as lstat(2) read them while listing it; nothing,
    // with the POSIX error and the item's URL, when that failed (the item vanished meanwhile).
    std::optional<URLResourceValues> resourceValues(NSErrorPtr *error = nullptr) const;

    // Keeps the walk out of the folder that nextObject() returned last.
    void skipDescendants() noexcept { descend_ = false; }

    // The depth of the item that nextObject() returned last: 1 for the items of the folder itself.
    std::size_t level() const noexcept { return levels_.size(); }

private:
    struct Level {
        DIR *directory;
        URL url;
    };

    // Opens the folder of the last item (or the root) and pushes it; false when the walk should end.
    bool open(int parent, const std::string &name, const URL &url);
    // Reports the error; false when the handler ends the walk.
    bool report(const URL &url, int code);

    const URL url_;
    const DirectoryEnumerationOptions options_;
    const ErrorHandler errorHandler_;
    std::vector<Level> levels_;
    bool started_ = false;
    bool finished_ = false;
    // The last item: its name, URL and what lstat said; whether the walk enters it next.
    std::string name_;
    std::optional<URL> current_;
    std::optional<URLResourceValues> values_;
    int statusError_ = 0;
    bool descend_ = false;
};

} // namespace foundation
