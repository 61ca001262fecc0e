/*
 * Finds the user's data, configuration and temporary folders from the XDG environment variables,
 * falling back to HOME and then the user database, and moves items into the freedesktop Trash.
 * trashItemAtURL checks the item with lstat, hands it to moveToTrash and, when that fails, deletes
 * it with remove_all instead. moveToTrash makes the Trash folders, reserves a free name by
 * creating its record exclusively, then renames the item into files/ under that name.
 */
#include "platform/foundation/FileManager.h"

#include "platform/foundation/Bundle.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace foundation {

namespace {

std::optional<std::string> absoluteVariable(const char *name) {
    const char *value = std::getenv(name);
    // Unset, empty and relative values are all ignored alike.
    if (value == nullptr || value[0] != '/')
        return std::nullopt;
    return std::string(value);
}

std::string homeFolder() {
    if (auto home = absoluteVariable("HOME"))
        return *home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it gives no size; 16384 bytes serve then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    // getpwuid_r returns 0 with found still null when the user has no entry, so both are checked.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    throw std::runtime_error("Error locating home folder: HOME is not set and the user has no home folder");
}

std::string dataHome() {
    if (auto dataHome = absoluteVariable("XDG_DATA_HOME"))
        return *dataHome;
    return homeFolder() + "/.local/share";
}

// Writes the whole text to the descriptor; false with errno set when that fails.
bool writeAll(int fd, const std::string &text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// The record of a trashed item, as the freedesktop Trash specification writes it.
std::string trashInfo(const std::string &path) {
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Local time with no zone, the form the record's DeletionDate takes.
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + percentEncodePath(path) + "\nDeletionDate=" + date + "\n";
}

// The candidate names of an item in the Trash: its own name, then "name 2.ext", "name 3.ext", ...
std::string trashName(const std::filesystem::path &name, unsigned attempt) {
    if (attempt == 1)
        return name.string();
    // Attempt 3 for "report.tar.gz" gives "report.tar 3.gz"; a name with no extension, such as
    // ".profile", gives ".profile 3".
    return name.stem().string() + " " + std::to_string(attempt) + name.extension().string();
}

// Moves the item into the Trash of the data folder; the URL there, or nothing (errno set) when it
// cannot go there.
std::optional<URL> moveToTrash(const std::filesystem::path &item) {
    std::filesystem::path trash;
    try {
        trash = std::filesystem::path(dataHome()) / "Trash";
    } catch (const std::runtime_error &) {
        errno = ENOENT;
        return std::nullopt;
    }
    const std::filesystem::path files = trash / "files";
    const std::filesystem::path info = trash / "info";
    std::error_code made;
    // Only the data folder above the Trash is made with its parents; the three Trash folders are
    // made one by one below so that each gets mode 0700.
    std::filesystem::create_directories(trash.parent_path(), made);
    if (made) {
        errno = made.value();
        return std::nullopt;
    }
    for (const auto &folder : {trash, files, info}) {
        // An existing folder is accepted as it stands.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return std::nullopt;
    }
    const std::string record = trashInfo(item.string());
    // Up to 9999 names are tried before giving up with EEXIST.
    for (unsigned attempt = 1; attempt < 10000; ++attempt) {
        const std::string name = trashName(item.filename(), attempt);
        const std::filesystem::path infoPath = info / (name + ".trashinfo");
        // The record is made first and exclusively: it reserves the name against other trashers.
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        const bool written = writeAll(fd, record);
        // Saved before close, which may change errno.
        const int savedErrno = errno;
        ::close(fd);
        struct stat existing {};
        const std::filesystem::path target = files / name;
        // A name free in info/ may still be taken in files/; then the record is dropped and the
        // next name tried.
        if (written && ::lstat(target.c_str(), &existing) == 0) {
            ::unlink(infoPath.c_str());
            continue;
        }
        // rename cannot cross file systems (EXDEV), which sends the caller on to deletion.
        if (written && ::rename(item.c_str(), target.c_str()) == 0)
            return URL::fileURL(target.string());
        // When the record was written the error is rename's, otherwise writeAll's; unlink may
        // change errno, so it is set again afterwards.
        const int failure = written ? errno : savedErrno;
        ::unlink(infoPath.c_str());
        errno = failure;
        return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

} // namespace

URL FileManager::applicationSupportDirectory() {
    return URL::fileURL(dataHome(), true).appendingPathComponent(Bundle::mainBundleIdentifier(), true);
}

URL FileManager::applicationConfigurationDirectory() {
    std::string base;
    if (auto configHome = absoluteVariable("XDG_CONFIG_HOME"))
        base = *configHome;
    else
        base = homeFolder() + "/.config";
    return URL::fileURL(base, true).appendingPathComponent(Bundle::mainBundleIdentifier(), true);
}

URL FileManager::temporaryDirectory() {
    return URL::fileURL(absoluteVariable("TMPDIR").value_or("/tmp"), true);
}

bool FileManager::createDirectoryAtURL(const URL &url, bool withIntermediateDirectories, NSErrorPtr *error) {
    if (!url.isFileURL()) {
        if (error)
            *error = posixError(EINVAL, url);
        return false;
    }
    const std::filesystem::path folder = url.path();
    if (!withIntermediateDirectories) {
        if (::mkdir(folder.c_str(), 0755) == 0)
            return true;
        if (error)
            *error = posixError(errno, url);
        return false;
    }
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    // create_directories reports nothing for a file standing where the folder should be.
    if (!made && !std::filesystem::is_directory(folder, made) && !made)
        made = std::make_error_code(std::errc::not_a_directory);
    if (!made)
        return true;
    if (error)
        *error = posixError(made.value(), url);
    return false;
}

bool FileManager::trashItemAtURL(const URL &url, std::optional<URL> *resultingItemURL, NSErrorPtr *error) {
    // Cleared first, so it holds nothing after a deletion or a failure.
    if (resultingItemURL)
        resultingItemURL->reset();
    const std::filesystem::path item = url.path();
    struct stat status {};
    // lstat looks at the item itself, so a link, even a dangling one, is trashed as a link.
    if (!url.isFileURL() || ::lstat(item.c_str(), &status) != 0) {
        if (error)
            *error = posixError(url.isFileURL() ? errno : EINVAL, url);
        return false;
    }
    if (auto trashed = moveToTrash(item)) {
        if (resultingItemURL)
            *resultingItemURL = std::move(trashed);
        return true;
    }
    // Any failure of the move, not only a missing home folder or another file system, leads here
    // to deletion.
    std::error_code removal;
    std::filesystem::remove_all(item, removal);
    if (removal) {
        if (error)
            *error = posixError(removal.value(), url);
        return false;
    }
    return true;
}

std::unique_ptr<DirectoryEnumerator> FileManager::enumeratorAtURL(const URL &url, DirectoryEnumerationOptions options,
                                                                  DirectoryEnumerator::ErrorHandler errorHandler) {
    if (!url.isFileURL())
        return nullptr;
    // The folder is not checked here; a missing one shows up as an error on the walk's first call.
    return std::make_unique<DirectoryEnumerator>(url, options, std::move(errorHandler));
}

} // namespace foundation
