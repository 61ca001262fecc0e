#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// The user's defaults: named values that outlive the process, looked up first among those the user set
// and then among the defaults the application registered at start-up.
//
// The values the user set live in one JSON file, rewritten whole (a temporary file renamed over it) on
// every change. JSON holds booleans, integers, reals, strings, arrays and dictionaries as they are; a byte
// buffer is stored as {"$data": "<base64>"} and a date as {"$date": <seconds since 2001-01-01 UTC>}, and a
// dictionary key that begins with "$" gets a second "$" in the file. A file that cannot be read or holds
// anything else (malformed JSON, another type, nesting deeper than maxNestingDepth, more than maxFileSize
// bytes) is logged and read as empty; the next change replaces it.
//
// Safe to use from any thread. Observers run on the thread that made the change, after it is stored.
class UserDefaults {
public:
    using KeyObserver = std::function<void(const Value &newValue)>;
    using KeyChangeObserver = std::function<void(const Value &oldValue, const Value &newValue)>;

    static constexpr std::size_t maxFileSize = 8 * 1024 * 1024;
    static constexpr int maxNestingDepth = 64;

    // Defaults kept in the file at the path, read now. A missing file is an empty store; the folder is
    // created on the first change.
    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    // The application's defaults, in standardFilePath(), made on first use and never destroyed. Tests
    // point XDG_CONFIG_HOME at a folder of their own before the first use.
    static UserDefaults &standardUserDefaults();
    // "UserDefaults.json" in FileManager::applicationConfigurationDirectory(); throws std::runtime_error
    // when the user has no home folder.
    static std::filesystem::path standardFilePath();

    // Posted on the default centre, with the defaults as object, after every change of a value.
    static const std::string &didChangeNotification();

    const std::filesystem::path &filePath() const noexcept { return file_; }

    // Adds to (and replaces in) the defaults answered for keys the user has not set. They are not stored
    // in the file and announce nothing.
    void registerDefaults(const Dictionary &registrationDictionary);

    // The value the user set, else the registered one, else null.
    Value objectForKey(std::string_view key) const;
    // A string, or the text of a number; nothing for any other value.
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<Data> dataForKey(std::string_view key) const;
    std::optional<Array> arrayForKey(std::string_view key) const;
    std::optional<Dictionary> dictionaryForKey(std::string_view key) const;
    // Numbers, booleans (1 and 0) and the leading number of a string convert; anything else is 0. Values
    // beyond the range of the result give its nearest end.
    std::int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    // A boolean; a number other than 0; a string beginning (after blanks and zeros) with Y, y, T, t or a
    // digit from 1 to 9. Anything else is false.
    bool boolForKey(std::string_view key) const;

    // Stores the value, or removes the key when the value is null. Throws std::invalid_argument, storing
    // nothing, for a value that the file cannot hold: a type other than those above (null inside a
    // container included), a real that is not finite, text that is not UTF-8, or a store that would exceed
    // maxFileSize. A failure to write the file is logged; the value stays set for this process.
    void setObject(const Value &value, std::string_view key);
    void setBool(bool value, std::string_view key) { setObject(Value(value), key); }
    void setInteger(std::int64_t value, std::string_view key) { setObject(Value(value), key); }
    void setDouble(double value, std::string_view key) { setObject(Value(value), key); }
    void removeObjectForKey(std::string_view key) { setObject(Value(), key); }

    // Every key with its value: the registered defaults overlaid with the values the user set.
    Dictionary dictionaryRepresentation() const;

    // Calls the block with the new value (null when the key has none left) whenever the value answered
    // for the key changes through this object. Lasts as long as the token.
    [[nodiscard]] ObserverToken addObserverForKey(std::string_view key, KeyObserver block);
    // The same, with the value answered before the change as well (null when there was none), on the
    // thread that made the change.
    [[nodiscard]] ObserverToken addObserverForKey(std::string_view key, KeyChangeObserver block);

private:
    Value lookUp(std::string_view key) const;
    void write(const std::string &text, std::uint64_t generation);

    const std::filesystem::path file_;

    mutable std::mutex mutex_;
    Dictionary registered_;
    Dictionary persistent_;
    std::uint64_t generation_ = 0;

    // Orders the writes: an older store is never written over a newer one.
    std::mutex fileMutex_;
    std::uint64_t writtenGeneration_ = 0;

    NotificationCenter keyObservers_;
};

} // namespace foundation
