/*
 * Keeps a store of defaults both in memory and in its JSON file. The constructor reads and decodes
 * the file once. The getters look a key up under mutex_, first among the values the user set and
 * then among the registered ones, and convert the result. setObject builds the changed store on a
 * copy, encodes it and swaps it in under mutex_, then writes it after releasing mutex_, under
 * fileMutex_. Each change carries a generation number, so a late writer of an older store skips
 * its write. Key observers are told through the private keyObservers_ centre, and each change is
 * also posted on the default centre.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaultsFormat.h"
#include "platform/log/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace foundation {

namespace {

// The observers of one key are those of a notification named after it; the prefix keeps the empty key
// from naming every notification.
std::string observedName(std::string_view key) {
    std::string name = ":";
    name += key;
    return name;
}

// Keys of the userInfo dictionary that setObject posts and that both addObserverForKey wrappers
// read back, so both sides must use these names.
const std::string newValueKey = "value";
const std::string oldValueKey = "old";

// Owns one POSIX descriptor and closes it on destruction unless close() already did. A negative
// value means there is nothing to close, so the result of a failed open can be wrapped as well.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) noexcept : descriptor_(descriptor) {}
    ~FileDescriptor() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const noexcept { return descriptor_; }
    // Closes now, reporting the error that a deferred write may only show here.
    bool close() noexcept {
        // The member is set to -1 before closing, so the destructor never closes it a second time,
        // even when this close fails.
        const int descriptor = std::exchange(descriptor_, -1);
        return ::close(descriptor) == 0;
    }

private:
    int descriptor_;
};

// Reads errno, so it must run before any other call can change errno; for this reason the fail
// lambda below builds its message before calling unlink.
std::string systemError(const char *call) {
    return std::string(call) + ": " + std::strerror(errno);
}

// The file's text; nothing when there is no file. Throws std::runtime_error when the file cannot be read
// or is not a regular file of at most maxSize bytes.
std::optional<std::string> readFile(const std::filesystem::path &file, std::size_t maxSize) {
    // Non-blocking, so that a FIFO put in the file's place cannot stall the open.
    FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    // A missing file is an empty store, not an error. Any other failure of open, such as a denied
    // permission, is thrown and then logged by the constructor.
    if (descriptor.get() < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw std::runtime_error(systemError("open"));
    }
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0) {
        throw std::runtime_error(systemError("fstat"));
    }
    // Rejects folders, devices and a FIFO that O_NONBLOCK let open succeed on.
    if (!S_ISREG(status.st_mode)) {
        throw std::runtime_error("not a regular file");
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
        if (count < 0) {
            // An interrupted read is retried; any other read error is thrown.
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(systemError("read"));
        }
        // End of file: the text read so far, possibly empty, goes back for decode to judge.
        if (count == 0) {
            return text;
        }
        // Checked while reading: the file may grow after fstat.
        if (text.size() + static_cast<std::size_t>(count) > maxSize) {
            throw std::runtime_error("the file is larger than " + std::to_string(maxSize) + " bytes");
        }
        // A file of exactly maxSize bytes is accepted. With maxSize 10, reads of 8 and then 2
        // bytes reach 10 and pass, while one more byte throws before it is appended.
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

// Writes a temporary file next to the file and renames it over the file, so that a reader (or a crash)
// sees the old text or the new one, never part of either. Throws std::runtime_error.
void writeFileAtomically(const std::filesystem::path &file, const std::string &text) {
    // The folder may not exist before the first change; create_directories also succeeds when it
    // already exists.
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) {
        throw std::runtime_error("creating the folder: " + error.message());
    }
    // mkostemp replaces the six X characters in place, so temporary holds the real name
    // afterwards. Creating it in the same folder keeps the rename on one file system, where it
    // replaces the old file in a single step.
    std::string temporary = file.string() + ".XXXXXX";
    FileDescriptor descriptor(::mkostemp(temporary.data(), O_CLOEXEC));
    if (descriptor.get() < 0) {
        throw std::runtime_error(systemError("mkostemp"));
    }
    // After the temporary file exists, every failure removes it, so the old file stays untouched
    // and no temporary file is left behind.
    const auto fail = [&](const char *call) {
        const std::string message = systemError(call);
        ::unlink(temporary.c_str());
        throw std::runtime_error(message);
    };
    // write may take fewer bytes than asked, so the loop carries on from where the last call
    // stopped until every byte is out.
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(descriptor.get(), text.data() + written, text.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("write");
        }
        written += static_cast<std::size_t>(count);
    }
    // Flushing before the rename ensures the file's name never points at bytes that have not yet
    // reached the disk.
    if (::fsync(descriptor.get()) != 0) {
        fail("fsync");
    }
    // Closed here so that an error reported only at close stops the rename instead of being lost
    // in the destructor.
    if (!descriptor.close()) {
        fail("close");
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        fail("rename");
    }
}

// The number converted into the range of T, saturating at its ends; NaN is 0.
template <typename T>
T clamped(double number) {
    // Checked first because every comparison with NaN is false, which would let NaN through to the
    // cast.
    if (std::isnan(number)) {
        return 0;
    }
    // A double outside T's range cannot be cast, so both ends are caught here. For int64_t the max
    // becomes 2^63 as a double, so 1e19 gives the max, while 9.2e18, which is below 2^63, reaches
    // the cast.
    if (number <= static_cast<double>(std::numeric_limits<T>::lowest())) {
        return std::numeric_limits<T>::lowest();
    }
    if (number >= static_cast<double>(std::numeric_limits<T>::max())) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(number);
}

// Skips the same characters that isspace accepts in the C locale. Text that is empty or all blanks
// gives an empty view.
std::string_view trimmedLeadingSpace(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t\n\r\f\v");
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// The leading number of the text, as the platform's string conversions read it; 0 when there is none.
double leadingReal(std::string_view text) {
    // from_chars accepts neither leading blanks nor '+', so both are removed first. Text after the
    // number is ignored, so "2.5kg" gives 2.5 and "kg" gives 0.
    text = trimmedLeadingSpace(text);
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // A number out of range gives an infinity, whose sign follows a leading '-'.
    if (error == std::errc::result_out_of_range) {
        return text.starts_with('-') ? -HUGE_VAL : HUGE_VAL;
    }
    return error == std::errc() ? number : 0;
}

std::int64_t leadingInteger(std::string_view text) {
    text = trimmedLeadingSpace(text);
    // The sign is read before a '+' is removed. A '-' stays in the text because from_chars reads
    // it for integers; "12.9" gives 12 because reading stops at the '.'.
    const bool negative = text.starts_with('-');
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error == std::errc::result_out_of_range) {
        return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return error == std::errc() ? number : 0;
}

// Example: "  -007yes" loses its blanks, its sign and its zeros, then '7' makes it true. "000" and
// "" are false, and "no" is false because 'n' is not an accepted letter.
bool leadingTruth(std::string_view text) {
    text = trimmedLeadingSpace(text);
    if (text.starts_with('+') || text.starts_with('-')) {
        text.remove_prefix(1);
    }
    const std::size_t start = text.find_first_not_of('0');
    if (start == std::string_view::npos) {
        return false;
    }
    const char c = text[start];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

} // namespace

// A file that cannot be read or decoded only gets logged and leaves persistent_ empty, so a bad
// file never makes construction fail; the next setObject replaces it.
UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    try {
        if (std::optional<std::string> text = readFile(file_, maxFileSize)) {
            persistent_ = userdefaults::decode(*text, maxNestingDepth);
        }
    } catch (const std::exception &error) {
        oslog::Logger::defaultLog().error("Error reading user defaults from %{public}@: %{public}@", file_.string(),
                                          std::string(error.what()));
    }
}

UserDefaults::~UserDefaults() = default;

UserDefaults &UserDefaults::standardUserDefaults() {
    // Allocated and never deleted, so the shared defaults stay usable during static destruction.
    // The local static is initialised once, even when the first calls run at the same time.
    static UserDefaults *defaults = new UserDefaults(standardFilePath());
    return *defaults;
}

std::filesystem::path UserDefaults::standardFilePath() {
    return std::filesystem::path(FileManager::applicationConfigurationDirectory().path()) / "UserDefaults.json";
}

const std::string &UserDefaults::didChangeNotification() {
    static const std::string name = "NSUserDefaultsDidChangeNotification";
    return name;
}

// A later registration replaces an earlier value for the same key. Nothing is written or posted,
// and a value in persistent_ still wins in lookUp.
void UserDefaults::registerDefaults(const Dictionary &registrationDictionary) {
    const std::lock_guard lock(mutex_);
    for (const auto &[key, value] : registrationDictionary) {
        registered_.insert_or_assign(key, value);
    }
}

// The caller must hold mutex_. A key the user set hides the registered value, and a key in neither
// store gives a null Value.
Value UserDefaults::lookUp(std::string_view key) const {
    if (auto found = persistent_.find(key); found != persistent_.end()) {
        return found->second;
    }
    if (auto found = registered_.find(key); found != registered_.end()) {
        return found->second;
    }
    return Value();
}

Value UserDefaults::objectForKey(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    return lookUp(key);
}

// A boolean gives "1" or "0" and a number gives its description, such as "2.5" for a real. Data,
// dates, arrays, dictionaries and null give nothing.
std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    const Value value = objectForKey(key);
    if (const std::string *text = value.asString()) {
        return *text;
    }
    switch (value.type()) {
    case Value::Type::boolean: return *value.asBool() ? "1" : "0";
    case Value::Type::int64:
    case Value::Type::uint64:
    case Value::Type::real: return value.description();
    default: return std::nullopt;
    }
}

std::optional<Data> UserDefaults::dataForKey(std::string_view key) const {
    const Value value = objectForKey(key);
    return value.asData() ? std::optional(*value.asData()) : std::nullopt;
}

std::optional<Array> UserDefaults::arrayForKey(std::string_view key) const {
    const Value value = objectForKey(key);
    return value.asArray() ? std::optional(*value.asArray()) : std::nullopt;
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
    const Value value = objectForKey(key);
    return value.asDictionary() ? std::optional(*value.asDictionary()) : std::nullopt;
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    const Value value = objectForKey(key);
    switch (value.type()) {
    case Value::Type::boolean: return *value.asBool() ? 1 : 0;
    case Value::Type::int64: return *value.asInt64();
    // An unsigned value above INT64_MAX saturates at the maximum instead of wrapping; smaller
    // values convert exactly.
    case Value::Type::uint64: return value.asInt64().value_or(std::numeric_limits<std::int64_t>::max());
    case Value::Type::real: return clamped<std::int64_t>(*value.asDouble());
    case Value::Type::string: return leadingInteger(*value.asString());
    default: return 0;
    }
}

double UserDefaults::doubleForKey(std::string_view key) const {
    const Value value = objectForKey(key);
    switch (value.type()) {
    case Value::Type::boolean: return *value.asBool() ? 1 : 0;
    case Value::Type::int64: return static_cast<double>(*value.asInt64());
    case Value::Type::uint64: return static_cast<double>(*value.asUInt64());
    case Value::Type::real: return *value.asDouble();
    // Example: " 3.5e2 apples" gives 350.
    case Value::Type::string: return leadingReal(*value.asString());
    default: return 0;
    }
}

bool UserDefaults::boolForKey(std::string_view key) const {
    const Value value = objectForKey(key);
    switch (value.type()) {
    case Value::Type::boolean: return *value.asBool();
    case Value::Type::int64: return *value.asInt64() != 0;
    case Value::Type::uint64: return *value.asUInt64() != 0;
    case Value::Type::real: return *value.asDouble() != 0;
    case Value::Type::string: return leadingTruth(*value.asString());
    default: return false;
    }
}

// The change is built on a copy and compared with the store. Setting an equal value, or removing a
// key that is absent, returns before anything is encoded, written or posted.
void UserDefaults::setObject(const Value &value, std::string_view key) {
    std::string text;
    std::uint64_t generation = 0;
    Value newValue;
    Value oldValue;
    bool announce = false;
    {
        const std::lock_guard lock(mutex_);
        Dictionary changed = persistent_;
        if (value.isNull()) {
            if (auto found = changed.find(key); found != changed.end()) {
                changed.erase(found);
            }
        } else {
            changed.insert_or_assign(std::string(key), value);
        }
        if (changed == persistent_) {
            return;
        }
        // Encoding runs under mutex_ and before persistent_ changes, so a value the file cannot
        // hold throws and leaves the store as it was.
        try {
            text = userdefaults::encode(changed);
        } catch (const std::invalid_argument &error) {
            throw std::invalid_argument("Error storing user default \"" + std::string(key) + "\": " + error.what());
        }
        if (text.size() > maxFileSize) {
            throw std::invalid_argument("Error storing user default \"" + std::string(key) +
                                        "\": the defaults would take " + std::to_string(text.size()) +
                                        " bytes, more than " + std::to_string(maxFileSize));
        }
        // Both values come from lookUp, so they are what the getters answer, registered defaults
        // included, not only what was stored.
        oldValue = lookUp(key);
        persistent_ = std::move(changed);
        generation = ++generation_;
        newValue = lookUp(key);
        // Setting the registered value, or removing a value equal to it, changes nothing that is answered.
        announce = !(newValue == oldValue);
    }
    // Called outside mutex_, so disk I/O never holds up readers. When two changes race, the higher
    // generation wins: if generation 4 is written first, a later write of 3 returns at once.
    write(text, generation);
    // Posted after the write and outside both locks, so an observer may call back into these
    // defaults.
    if (announce) {
        keyObservers_.post(observedName(key), nullptr, Dictionary{{newValueKey, newValue}, {oldValueKey, oldValue}});
        NotificationCenter::defaultCenter().post(didChangeNotification(), this);
    }
}

void UserDefaults::write(const std::string &text, std::uint64_t generation) {
    const std::lock_guard lock(fileMutex_);
    // A store no newer than the last one written is skipped, because a later change has already
    // written its whole store.
    if (generation <= writtenGeneration_) {
        return;
    }
    // On failure writtenGeneration_ is unchanged, so the next change writes its full store again;
    // meanwhile the value stays set in memory.
    try {
        writeFileAtomically(file_, text);
        writtenGeneration_ = generation;
    } catch (const std::exception &error) {
        oslog::Logger::defaultLog().error("Error writing user defaults to %{public}@: %{public}@", file_.string(),
                                          std::string(error.what()));
    }
}

Dictionary UserDefaults::dictionaryRepresentation() const {
    const std::lock_guard lock(mutex_);
    // Starts from registered_ and overlays persistent_, so a key held in both takes the user's
    // value, as lookUp does.
    Dictionary representation = registered_;
    for (const auto &[key, value] : persistent_) {
        representation.insert_or_assign(key, value);
    }
    return representation;
}

ObserverToken UserDefaults::addObserverForKey(std::string_view key, KeyObserver block) {
    // The key goes through observedName as it does when setObject posts, and the wrapper takes the
    // new value from the userInfo that setObject attaches.
    return keyObservers_.addObserver(observedName(key), nullptr, [block = std::move(block)](const Notification &note) {
        const auto found = note.userInfo->find(newValueKey);
        block(found->second);
    });
}

ObserverToken UserDefaults::addObserverForKey(std::string_view key, KeyChangeObserver block) {
    return keyObservers_.addObserver(observedName(key), nullptr, [block = std::move(block)](const Notification &note) {
        block(note.userInfo->find(oldValueKey)->second, note.userInfo->find(newValueKey)->second);
    });
}

} // namespace foundation
