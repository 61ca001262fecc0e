/*
 * Maps raw SQLite result codes to and from SQLiteResult through one constant table, kinds. Each
 * row gives a Kind its printed name and primary code, and for thirteen kinds a list of recognised
 * extended codes. The constructor scans rows by a code's low byte. info() reaches a row directly
 * by Kind, and findDetail() searches a row's detail list. resultCode(), name() and description()
 * all read back from those same rows.
 */
#include "database/SQLiteResult.h"

#include <array>
#include <span>

namespace vantordb {

namespace {

// One recognised extended code and the identifier description() prints after the detail type.
struct DetailName {
    std::int32_t code;
    const char *name;
};

// One row of kinds. primaryCode is compared with a raw code's low byte, and details is empty for
// the eighteen kinds that have no extended results.
struct KindInfo {
    SQLiteResult::Kind kind;
    const char *name;
    std::int32_t primaryCode;
    // The qualified name of the detail enumeration as descriptions print it; null for kinds without details.
    const char *detailType;
    std::span<const DetailName> details;
};

// Each entry is a full extended code whose low byte equals its kind's primaryCode: 256 & 0xff is 0
// (ok), 257 & 0xff is 1 (error). The values must match the header's enumerators, because
// detail<Detail>() casts the stored code straight to the enumeration.
constexpr DetailName okDetails[] = {{256, "loadPermanently"}, {512, "symLink"}};
constexpr DetailName errorDetails[] = {
    {257, "missingCollSeq"}, {513, "retry"}, {769, "snapshot"}, {1025, "reserveSize"}, {1281, "key"}, {1537, "unable"},
};
constexpr DetailName abortDetails[] = {{516, "rollback"}};
constexpr DetailName busyDetails[] = {{261, "recovery"}, {517, "snapshot"}, {773, "timeout"}};
constexpr DetailName lockedDetails[] = {{262, "sharedCache"}, {518, "vtab"}};
constexpr DetailName readOnlyDetails[] = {
    {264, "recovery"}, {520, "cantLock"}, {776, "rollback"}, {1032, "dbMoved"}, {1288, "cantInit"}, {1544, "directory"},
};
constexpr DetailName ioErrDetails[] = {
    {266, "read"},
    {522, "shortRead"},
    {778, "write"},
    {1034, "fSync"},
    {1290, "dirFSync"},
    {1546, "truncate"},
    {1802, "fStat"},
    {2058, "unlock"},
    {2314, "rdLock"},
    {2570, "delete"},
    {2826, "blocked"},
    {3082, "noMem"},
    {3338, "access"},
    {3594, "checkReservedLock"},
    {3850, "lock"},
    {4106, "close"},
    {4362, "dirClose"},
    {4618, "shmOpen"},
    {4874, "shmSize"},
    {5130, "shmLock"},
    {5386, "shmMap"},
    {5642, "seek"},
    {5898, "deleteNoEnt"},
    {6154, "mmap"},
    {6410, "getTempPath"},
    {6666, "convPath"},
    {6922, "vnode"},
    {7178, "auth"},
    {7434, "beginAtomic"},
    {7690, "commitAtomic"},
    {7946, "rollbackAtomic"},
    {8202, "data"},
    {8458, "corruptFS"},
    {8714, "inPage"},
    {8970, "badkey"},
    {9226, "codec"},
};
constexpr DetailName corruptDetails[] = {{267, "vtab"}, {523, "sequence"}, {779, "index"}};
constexpr DetailName cantOpenDetails[] = {
    {270, "noTempDir"}, {526, "isDir"}, {782, "fullPath"}, {1038, "convPath"}, {1294, "dirtyWAL"}, {1550, "symLink"},
};
// Example: unique is 2067 = 8 * 256 + 19, so its low byte 19 selects constraint.
constexpr DetailName constraintDetails[] = {
    {275, "check"},    {531, "commitHook"},  {787, "foreignKey"}, {1043, "function"},
    {1299, "notNull"}, {1555, "primaryKey"}, {1811, "trigger"},   {2067, "unique"},
    {2323, "vtab"},    {2579, "rowid"},      {2835, "pinned"},    {3091, "datatype"},
};
constexpr DetailName authDetails[] = {{279, "user"}};
constexpr DetailName noticeDetails[] = {{283, "recoverWAL"}, {539, "recoverRollback"}, {795, "rbu"}};
constexpr DetailName warningDetails[] = {{284, "autoindex"}};

using K = SQLiteResult::Kind;

// In the order of Kind.
constexpr KindInfo kinds[] = {
    {K::ok, "ok", 0, "VantorDB.SQLiteResult.OKExtendedResult", okDetails},
    {K::error, "error", 1, "VantorDB.SQLiteResult.ErrorExtendedResult", errorDetails},
    {K::abort, "abort", 4, "VantorDB.SQLiteResult.AbortExtendedResult", abortDetails},
    {K::busy, "busy", 5, "VantorDB.SQLiteResult.BusyExtendedResult", busyDetails},
    {K::locked, "locked", 6, "VantorDB.SQLiteResult.LockedExtendedResult", lockedDetails},
    {K::readOnly, "readOnly", 8, "VantorDB.SQLiteResult.ReadOnlyExtendedResult", readOnlyDetails},
    {K::ioErr, "ioErr", 10, "VantorDB.SQLiteResult.IOErrExtendedResult", ioErrDetails},
    {K::corrupt, "corrupt", 11, "VantorDB.SQLiteResult.CorruptExtendedResult", corruptDetails},
    {K::cantOpen, "cantOpen", 14, "VantorDB.SQLiteResult.CantOpenExtendedResult", cantOpenDetails},
    {K::constraint, "constraint", 19, "VantorDB.SQLiteResult.ConstraintExtendedResult", constraintDetails},
    {K::auth, "auth", 23, "VantorDB.SQLiteResult.AuthExtendedResult", authDetails},
    {K::notice, "notice", 27, "VantorDB.SQLiteResult.NoticeExtendedResult", noticeDetails},
    {K::warning, "warning", 28, "VantorDB.SQLiteResult.WarningExtendedResult", warningDetails},
    {K::internal, "internal", 2, nullptr, {}},
    {K::perm, "perm", 3, nullptr, {}},
    {K::noMem, "noMem", 7, nullptr, {}},
    {K::interrupt, "interrupt", 9, nullptr, {}},
    {K::notFound, "notFound", 12, nullptr, {}},
    {K::full, "full", 13, nullptr, {}},
    {K::protocol, "protocol", 15, nullptr, {}},
    {K::empty, "empty", 16, nullptr, {}},
    {K::schema, "schema", 17, nullptr, {}},
    {K::tooBig, "tooBig", 18, nullptr, {}},
    {K::mismatch, "mismatch", 20, nullptr, {}},
    {K::misuse, "misuse", 21, nullptr, {}},
    {K::noLFS, "noLFS", 22, nullptr, {}},
    {K::format, "format", 24, nullptr, {}},
    {K::range, "range", 25, nullptr, {}},
    {K::notADB, "notADB", 26, nullptr, {}},
    {K::row, "row", 100, nullptr, {}},
    {K::done, "done", 101, nullptr, {}},
};

// Indexes kinds by the enumerator's position, which is why kinds must keep the order of Kind. A
// row out of place would give one kind another kind's name, code and details.
const KindInfo &info(SQLiteResult::Kind kind) noexcept {
    return kinds[static_cast<std::size_t>(kind)];
}

// Linear search over the row's details. An empty span or an unlisted code yields null.
const DetailName *findDetail(const KindInfo &kind, std::int32_t code) noexcept {
    for (const DetailName &detail : kind.details) {
        if (detail.code == code) {
            return &detail;
        }
    }
    return nullptr;
}

} // namespace

// kind_ starts as error, so a code whose low byte matches no row keeps that kind with detailCode_
// 0.
SQLiteResult::SQLiteResult(std::int32_t resultCode) noexcept : kind_(Kind::error) {
    // Example: 2067 & 0xff is 19, constraint's primaryCode, and 2067 is listed, so detailCode_
    // becomes 2067 (unique). A bare 19, or an extended code with low byte 19 that is not listed,
    // gives constraint with no detail.
    const std::int32_t primary = resultCode & 0xff;
    for (const KindInfo &candidate : kinds) {
        if (candidate.primaryCode == primary) {
            kind_ = candidate.kind;
            // The whole code is compared. No listed code is 0, so detailCode_ 0 unambiguously
            // means no detail.
            if (findDetail(candidate, resultCode) != nullptr) {
                detailCode_ = resultCode;
            }
            return;
        }
    }
}

// Without a stored detail this is the primary code, so an unlisted extended code read in comes
// back only as its primary code.
std::int32_t SQLiteResult::resultCode() const noexcept {
    return detailCode_ != 0 ? detailCode_ : info(kind_).primaryCode;
}

const char *SQLiteResult::name(Kind kind) noexcept {
    return info(kind).name;
}

// A kind without a detail type prints only its name, such as tooBig. Busy with 773 prints
// busy(Optional(VantorDB.SQLiteResult.BusyExtendedResult.timeout)); busy without a detail prints
// busy(nil).
std::string SQLiteResult::description() const {
    const KindInfo &kind = info(kind_);
    std::string text = kind.name;
    if (kind.detailType == nullptr) {
        return text;
    }
    // With detailCode_ 0 the lookup finds nothing, since no table lists 0, and the nil form is
    // printed.
    if (const DetailName *detail = findDetail(kind, detailCode_); detail != nullptr) {
        text.append("(Optional(").append(kind.detailType).append(".").append(detail->name).append("))");
    } else {
        text.append("(nil)");
    }
    return text;
}

} // namespace vantordb
