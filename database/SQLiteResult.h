#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

namespace vantordb {

// SQLite's 32-bit result codes in typed form: one of the 31 primary codes, and for thirteen of them
// an optional extended detail. Each detail enumerator's value is the full extended code it stands for.
class SQLiteResult {
public:
    enum class Kind {
        ok,
        error,
        abort,
        busy,
        locked,
        readOnly,
        ioErr,
        corrupt,
        cantOpen,
        constraint,
        auth,
        notice,
        warning,
        internal,
        perm,
        noMem,
        interrupt,
        notFound,
        full,
        protocol,
        empty,
        schema,
        tooBig,
        mismatch,
        misuse,
        noLFS,
        format,
        range,
        notADB,
        row,
        done,
    };

    enum class OKExtendedResult : std::int32_t { loadPermanently = 256, symLink = 512 };
    // reserveSize, key and unable carry SQLite's own extended codes of those names.
    enum class ErrorExtendedResult : std::int32_t {
        missingCollSeq = 257,
        retry = 513,
        snapshot = 769,
        reserveSize = 1025,
        key = 1281,
        unable = 1537,
    };
    enum class AbortExtendedResult : std::int32_t { rollback = 516 };
    enum class BusyExtendedResult : std::int32_t { recovery = 261, snapshot = 517, timeout = 773 };
    enum class LockedExtendedResult : std::int32_t { sharedCache = 262, vtab = 518 };
    enum class ReadOnlyExtendedResult : std::int32_t {
        recovery = 264,
        cantLock = 520,
        rollback = 776,
        dbMoved = 1032,
        cantInit = 1288,
        directory = 1544,
    };
    enum class IOErrExtendedResult : std::int32_t {
        read = 266,
        shortRead = 522,
        write = 778,
        fSync = 1034,
        dirFSync = 1290,
        truncate = 1546,
        fStat = 1802,
        unlock = 2058,
        rdLock = 2314,
        delete_ = 2570,
        blocked = 2826,
        noMem = 3082,
        access = 3338,
        checkReservedLock = 3594,
        lock = 3850,
        close = 4106,
        dirClose = 4362,
        shmOpen = 4618,
        shmSize = 4874,
        shmLock = 5130,
        shmMap = 5386,
        seek = 5642,
        deleteNoEnt = 5898,
        mmap = 6154,
        getTempPath = 6410,
        convPath = 6666,
        vnode = 6922,
        auth = 7178,
        beginAtomic = 7434,
        commitAtomic = 7690,
        rollbackAtomic = 7946,
        data = 8202,
        corruptFS = 8458,
        inPage = 8714,
        badkey = 8970,
        codec = 9226,
    };
    enum class CorruptExtendedResult : std::int32_t { vtab = 267, sequence = 523, index = 779 };
    enum class CantOpenExtendedResult : std::int32_t {
        noTempDir = 270,
        isDir = 526,
        fullPath = 782,
        convPath = 1038,
        dirtyWAL = 1294,
        symLink = 1550,
    };
    enum class ConstraintExtendedResult : std::int32_t {
        check = 275,
        commitHook = 531,
        foreignKey = 787,
        function = 1043,
        notNull = 1299,
        primaryKey = 1555,
        trigger = 1811,
        unique = 2067,
        vtab = 2323,
        rowid = 2579,
        pinned = 2835,
        datatype = 3091,
    };
    enum class AuthExtendedResult : std::int32_t { user = 279 };
    enum class NoticeExtendedResult : std::int32_t { recoverWAL = 283, recoverRollback = 539, rbu = 795 };
    enum class WarningExtendedResult : std::int32_t { autoindex = 284 };

    // The low 8 bits choose the kind; for a kind with details the whole code chooses the detail, which is
    // absent when no listed code matches. A code whose low 8 bits are no primary SQLite code (SQLite never
    // reports one) reads as `error` without detail.
    explicit SQLiteResult(std::int32_t resultCode) noexcept;

    // A kind with its detail, for example SQLiteResult(SQLiteResult::ConstraintExtendedResult::unique).
    template <typename Detail>
    requires std::is_enum_v<Detail>
    explicit SQLiteResult(Detail detail) noexcept : SQLiteResult(static_cast<std::int32_t>(detail)) {}

    Kind kind() const noexcept { return kind_; }

    // The detail when this value's kind has details of type Detail and one is present.
    template <typename Detail>
    std::optional<Detail> detail() const noexcept {
        if (detailCode_ == 0 || kindOfDetail<Detail>() != kind_) {
            return std::nullopt;
        }
        return static_cast<Detail>(detailCode_);
    }

    bool hasDetail() const noexcept { return detailCode_ != 0; }

    // The detail's extended code when present, otherwise the primary code.
    std::int32_t resultCode() const noexcept;

    // The enumeration's textual form, for example busy(nil) or
    // ioErr(Optional(VantorDB.SQLiteResult.IOErrExtendedResult.read)).
    std::string description() const;

    // The name of a kind as written in descriptions, for example "ioErr".
    static const char *name(Kind kind) noexcept;

private:
    template <typename Detail>
    static constexpr Kind kindOfDetail() noexcept;

    Kind kind_;
    std::int32_t detailCode_ = 0;
};

template <typename Detail>
constexpr SQLiteResult::Kind SQLiteResult::kindOfDetail() noexcept {
    if constexpr (std::is_same_v<Detail, OKExtendedResult>)
        return Kind::ok;
    else if constexpr (std::is_same_v<Detail, ErrorExtendedResult>)
        return Kind::error;
    else if constexpr (std::is_same_v<Detail, AbortExtendedResult>)
        return Kind::abort;
    else if constexpr (std::is_same_v<Detail, BusyExtendedResult>)
        return Kind::busy;
    else if constexpr (std::is_same_v<Detail, LockedExtendedResult>)
        return Kind::locked;
    else if constexpr (std::is_same_v<Detail, ReadOnlyExtendedResult>)
        return Kind::readOnly;
    else if constexpr (std::is_same_v<Detail, IOErrExtendedResult>)
        return Kind::ioErr;
    else if constexpr (std::is_same_v<Detail, CorruptExtendedResult>)
        return Kind::corrupt;
    else if constexpr (std::is_same_v<Detail, CantOpenExtendedResult>)
        return Kind::cantOpen;
    else if constexpr (std::is_same_v<Detail, ConstraintExtendedResult>)
        return Kind::constraint;
    else if constexpr (std::is_same_v<Detail, AuthExtendedResult>)
        return Kind::auth;
    else if constexpr (std::is_same_v<Detail, NoticeExtendedResult>)
        return Kind::notice;
    else {
        static_assert(std::is_same_v<Detail, WarningExtendedResult>, "not a detail enumeration of SQLiteResult");
        return Kind::warning;
    }
}

} // namespace vantordb
