/*
 * Describes one event from the file-system event stream as a plain value: its path, file id, flag
 * set and event id. Flags wraps the raw 32-bit mask, so flags combine with | and are tested with
 * contains, and the named constants below each give one bit. Equality compares every field, while
 * the ordering operators compare only eventID, so two events can be neither less nor greater than
 * each other and still be unequal.
 */
#pragma once

#include <cstdint>
#include <string>

// One file-system event as the folder watcher sees it.
struct QKFileSystemEvent {
    // The item flags of the event stream, with the same values.
    class Flags {
    public:
        constexpr Flags() noexcept = default;
        // Explicit, so a bare integer never turns into a Flags by accident; every bit is kept,
        // including bits that have no named constant.
        constexpr explicit Flags(std::uint32_t rawValue) noexcept : rawValue_(rawValue) {}

        // Declared here and defined after the struct as inline constexpr, because Flags is still
        // incomplete inside its own body.
        static const Flags none, mustScanSubDirs, userDropped, kernelDropped, eventIDsWrapped, historyDone, rootChanged,
            mount, unmount, itemCreated, itemRemoved, itemInodeMetaMod, itemRenamed, itemModified, itemFinderInfoMod,
            itemChangeOwner, itemXattrMod, itemIsFile, itemIsDir, itemIsSymlink, ownEvent, itemIsHardlink,
            itemIsLastHardlink, itemCloned;

        constexpr std::uint32_t rawValue() const noexcept { return rawValue_; }
        // Every member of `other` is in this set.
        constexpr bool contains(Flags other) const noexcept { return (rawValue_ & other.rawValue_) == other.rawValue_; }

        // contains(a | b) holds only when both bits are set: raw 0x10100 contains itemCreated |
        // itemIsFile (0x10100) but not itemRemoved | itemIsFile (0x10200), since 0x10100 & 0x10200
        // gives 0x10000.
        friend constexpr Flags operator|(Flags lhs, Flags rhs) noexcept { return Flags(lhs.rawValue_ | rhs.rawValue_); }
        friend constexpr bool operator==(Flags lhs, Flags rhs) noexcept = default;

    private:
        // Zero by default, so a default-constructed Flags equals none.
        std::uint32_t rawValue_ = 0;
    };

    std::string path;
    // The item's file id (its inode number).
    std::uint64_t inode = 0;
    Flags flags;
    std::uint64_t eventID = 0;

    // Equal in all four fields.
    friend bool operator==(const QKFileSystemEvent &lhs, const QKFileSystemEvent &rhs) = default;
    // Ordered by event id alone.
    friend bool operator<(const QKFileSystemEvent &lhs, const QKFileSystemEvent &rhs) noexcept {
        // Two events with the same id but different paths are neither < nor > each other, yet they
        // are not ==; sorting by these operators leaves such events in no fixed relative order.
        return lhs.eventID < rhs.eventID;
    }
    friend bool operator<=(const QKFileSystemEvent &lhs, const QKFileSystemEvent &rhs) noexcept {
        return lhs.eventID <= rhs.eventID;
    }
    friend bool operator>(const QKFileSystemEvent &lhs, const QKFileSystemEvent &rhs) noexcept {
        return lhs.eventID > rhs.eventID;
    }
    friend bool operator>=(const QKFileSystemEvent &lhs, const QKFileSystemEvent &rhs) noexcept {
        return lhs.eventID >= rhs.eventID;
    }
};

// none is the empty set: contains(none) holds for every Flags, and none | x equals x.
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::none{0x0};
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::mustScanSubDirs{0x1};
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::userDropped{0x2};
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::kernelDropped{0x4};
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::eventIDsWrapped{0x8};
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::historyDone{0x10};
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::rootChanged{0x20};
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::mount{0x40};
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::unmount{0x80};
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::itemCreated{0x100};
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::itemRemoved{0x200};
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::itemInodeMetaMod{0x400};
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::itemRenamed{0x800};
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::itemModified{0x1000};
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::itemFinderInfoMod{0x2000};
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::itemChangeOwner{0x4000};
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::itemXattrMod{0x8000};
// The kind bits come alongside the change bits, so an event for a created file can carry
// itemCreated | itemIsFile, raw 0x10100.
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::itemIsFile{0x10000};
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::itemIsDir{0x20000};
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::itemIsSymlink{0x40000};
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::ownEvent{0x80000};
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::itemIsHardlink{0x100000};
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::itemIsLastHardlink{0x200000};
inline constexpr QKFileSystemEvent::Flags QKFileSystemEvent::Flags::itemCloned{0x400000};
