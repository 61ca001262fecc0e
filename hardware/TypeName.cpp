#include "hardware/TypeName.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace halvoria::detail {

namespace {

std::string demangledUnqualifiedName(const std::type_info &type) {
    int status = 0;
    char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
    std::free(demangled);
    const auto separator = name.rfind("::");
    return separator == std::string::npos ? name : name.substr(separator + 2);
}

struct Entry {
    explicit Entry(const std::type_info &type)
        : type(&type), name(demangledUnqualifiedName(type)), descriptionPrefix("<" + name + ": 0x") {}

    const std::type_info *type;
    std::string name;
    std::string descriptionPrefix;
};

// The names found so far, by type_info address, open addressed. Descriptions ask for the names of a few
// dozen classes over and over, and demangling is slow. Entries are made once and kept for the life of the
// process, so that readers take no lock and the names they get stay valid. (A class may have more than one
// type_info object across shared libraries; each gets an entry with the same name.)
constexpr std::size_t kSlots = 256;
std::atomic<const Entry *> names[kSlots];

const Entry &entryOf(const std::type_info &type) {
    const std::size_t start = (reinterpret_cast<std::uintptr_t>(&type) >> 4) % kSlots;
    for (std::size_t probe = 0; probe < kSlots; ++probe) {
        std::atomic<const Entry *> &slot = names[(start + probe) % kSlots];
        const Entry *entry = slot.load(std::memory_order_acquire);
        if (entry == nullptr) {
            const auto *made = new Entry(type);
            if (slot.compare_exchange_strong(entry, made, std::memory_order_acq_rel, std::memory_order_acquire))
                return *made;
            // Another thread filled the slot first: `entry` is its entry.
            delete made;
        }
        if (entry->type == &type)
            return *entry;
    }
    // More classes than slots: the program has far fewer. Made afresh, valid until the next call here.
    thread_local std::optional<Entry> unlisted;
    unlisted.emplace(type);
    return *unlisted;
}

} // namespace

const std::string &unqualifiedTypeName(const std::type_info &type) {
    return entryOf(type).name;
}

const std::string &descriptionPrefix(const std::type_info &type) {
    return entryOf(type).descriptionPrefix;
}

} // namespace halvoria::detail
