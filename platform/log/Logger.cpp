/*
 * Writes formatted log lines to standard error and hands every message to the installed capture
 * sinks. Standard-error output is limited by a threshold that is read once from LYRAFON_LOG_LEVEL.
 * Sinks enter a process-wide registry on construction and leave it on destruction; its atomic
 * count lets emit and isEnabled skip the mutex when no sink is installed. Each sink keeps its
 * entries under its own mutex and wakes waitFor callers when an entry arrives.
 */
#include "platform/log/Logger.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace oslog {

namespace {

// The count mirrors sinks.size() and is only written under the mutex, so it can be read without
// taking the lock.
struct SinkRegistry {
    std::mutex mutex;
    std::vector<CaptureSink *> sinks;
    std::atomic<std::size_t> count{0};
};

SinkRegistry &sinkRegistry() {
    // Never destroyed: threads may still log while static objects are torn down at exit.
    static auto *registry = new SinkRegistry;
    return *registry;
}

// Matching ignores letter case by setting bit 0x20 on both sides. So "ERROR" finds "Error", and
// "default" finds notice through its name "Default". An unset or unrecognised value gives notice.
Level thresholdFromEnvironment() {
    const char *name = std::getenv("LYRAFON_LOG_LEVEL");
    if (name == nullptr)
        return Level::notice;
    std::string_view value(name);
    for (Level level : {Level::debug, Level::info, Level::notice, Level::error, Level::fault}) {
        std::string_view levelText = levelName(level);
        if (level == Level::notice && value == "notice")
            return level;
        if (value.size() == levelText.size() && std::equal(value.begin(), value.end(), levelText.begin(),
                                                           [](char a, char b) { return (a | 0x20) == (b | 0x20); }))
            return level;
    }
    return Level::notice;
}

Level threshold() {
    static const Level level = thresholdFromEnvironment();
    return level;
}

std::string timestamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char date[32], zone[8], text[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);
    // Nanoseconds become zero-padded microseconds, followed by the UTC offset. For example,
    // 5000123 ns gives ".005000", then an offset such as "+0100".
    std::snprintf(text, sizeof text, "%s.%06ld%s", date, now.tv_nsec / 1000, zone);
    return text;
}

void writeToStandardError(const std::string &line) {
    std::size_t written = 0;
    // write may take only part of the line, so the loop resumes after the bytes already written.
    // It retries the call when a signal interrupts it.
    while (written < line.size()) {
        ssize_t result = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            return; // Nowhere left to report a failing standard error.
        }
        written += static_cast<std::size_t>(result);
    }
}

} // namespace

const char *levelName(Level level) noexcept {
    switch (level) {
    case Level::debug: return "Debug";
    case Level::info: return "Info";
    case Level::notice: return "Default";
    case Level::error: return "Error";
    case Level::fault: return "Fault";
    }
    return "Default";
}

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

const Logger &Logger::defaultLog() {
    static const auto *log = new Logger("", "");
    return *log;
}

bool Logger::isEnabled(Level level) noexcept {
    // True when standard error would take the message or any sink is installed. Callers of write
    // therefore format a message only when something will receive it.
    return level >= threshold() || sinkRegistry().count.load(std::memory_order_acquire) > 0;
}

void Logger::emit(Level level, std::string message) const {
    if (level >= threshold()) {
        std::string line = timestamp() + " " + program_invocation_short_name + "[" + std::to_string(getpid()) + ":" +
                           std::to_string(static_cast<long>(syscall(SYS_gettid))) + "] <" + levelName(level) + ">";
        if (!subsystem_.empty() || !category_.empty())
            line += " [" + subsystem_ + ":" + category_ + "]";
        line += " " + message + "\n";
        writeToStandardError(line);
    }
    SinkRegistry &registry = sinkRegistry();
    // Without sinks, the entry is never built and the registry mutex is never taken.
    if (registry.count.load(std::memory_order_acquire) == 0)
        return;
    Entry entry{level, subsystem_, category_, std::move(message)};
    // Sinks receive entries under the registry lock, and a sink's destructor takes the same lock
    // to leave. So no sink can be removed while it is being handed an entry.
    std::lock_guard lock(registry.mutex);
    for (CaptureSink *sink : registry.sinks)
        sink->receive(entry);
}

CaptureSink::CaptureSink() {
    SinkRegistry &registry = sinkRegistry();
    std::lock_guard lock(registry.mutex);
    registry.sinks.push_back(this);
    registry.count.store(registry.sinks.size(), std::memory_order_release);
}

CaptureSink::~CaptureSink() {
    SinkRegistry &registry = sinkRegistry();
    std::lock_guard lock(registry.mutex);
    std::erase(registry.sinks, this);
    registry.count.store(registry.sinks.size(), std::memory_order_release);
}

std::vector<Entry> CaptureSink::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> CaptureSink::messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> messages;
    for (const Entry &entry : entries_)
        messages.push_back(entry.message);
    return messages;
}

bool CaptureSink::contains(Level level, std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry &entry) {
        return entry.level == level && entry.message.find(text) != std::string::npos;
    });
}

void CaptureSink::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

bool CaptureSink::waitFor(const std::function<bool(const Entry &)> &predicate,
                          std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate is tried against every entry captured so far, so a message that arrived before
    // the call satisfies it at once. A spurious wakeup just runs the check again.
    return changed_.wait_for(lock, timeout, [&] { return std::any_of(entries_.begin(), entries_.end(), predicate); });
}

void CaptureSink::receive(const Entry &entry) {
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
    }
    // Notifies after releasing the sink's lock, so woken waiters can take the lock at once.
    changed_.notify_all();
}

} // namespace oslog
