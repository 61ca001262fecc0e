#pragma once

#include "platform/foundation/StringFormat.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace oslog {

// The levels of the unified log, lowest first; `notice` is the platform's "default" level.
enum class Level : std::uint8_t { debug, info, notice, error, fault };

// "Debug", "Info", "Default", "Error", "Fault".
const char *levelName(Level level) noexcept;

struct Entry {
    Level level;
    std::string subsystem;
    std::string category;
    std::string message;
};

// A log for one subsystem and category. Messages are formatted by foundation::stringWithFormat
// (so "%{public}@" of an NSError prints its description) and written to standard error as
// "<time> <process>[<pid>:<tid>] <Level> [subsystem:category] message" when their level reaches
// the threshold: the level named by LYRAFON_LOG_LEVEL (debug, info, default, error, fault), or
// default when that is unset. Installed capture sinks receive every message of every level.
// Loggers are cheap to copy and safe to use from any thread, but not from a real-time thread.
class Logger {
public:
    Logger(std::string subsystem, std::string category);

    // The default log, without subsystem or category.
    static const Logger &defaultLog();

    const std::string &subsystem() const noexcept { return subsystem_; }
    const std::string &category() const noexcept { return category_; }

    template <typename... Arguments>
    void debug(std::string_view format, const Arguments &...arguments) const {
        write(Level::debug, format, arguments...);
    }
    template <typename... Arguments>
    void info(std::string_view format, const Arguments &...arguments) const {
        write(Level::info, format, arguments...);
    }
    template <typename... Arguments>
    void notice(std::string_view format, const Arguments &...arguments) const {
        write(Level::notice, format, arguments...);
    }
    // The default level.
    template <typename... Arguments>
    void log(std::string_view format, const Arguments &...arguments) const {
        write(Level::notice, format, arguments...);
    }
    template <typename... Arguments>
    void error(std::string_view format, const Arguments &...arguments) const {
        write(Level::error, format, arguments...);
    }
    template <typename... Arguments>
    void fault(std::string_view format, const Arguments &...arguments) const {
        write(Level::fault, format, arguments...);
    }

    template <typename... Arguments>
    void write(Level level, std::string_view format, const Arguments &...arguments) const {
        if (isEnabled(level))
            emit(level, foundation::stringWithFormat(format, arguments...));
    }

    // Whether a message of the level would go anywhere; formatting is skipped when not.
    static bool isEnabled(Level level) noexcept;

    void emit(Level level, std::string message) const;

private:
    std::string subsystem_;
    std::string category_;
};

// Collects every message logged while it exists, from every thread, for tests to examine.
// Messages still go to standard error as well.
class CaptureSink {
public:
    CaptureSink();
    ~CaptureSink();
    CaptureSink(const CaptureSink &) = delete;
    CaptureSink &operator=(const CaptureSink &) = delete;

    std::vector<Entry> entries() const;
    std::vector<std::string> messages() const;
    // Whether some message of the level contains the text.
    bool contains(Level level, std::string_view text) const;
    void clear();

    // Waits until a captured message satisfies the predicate (true) or the timeout passes (false).
    bool waitFor(const std::function<bool(const Entry &)> &predicate,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    // Called by the loggers.
    void receive(const Entry &entry);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Entry> entries_;
};

} // namespace oslog
