/*
 * A test VFS that wraps the process's default VFS and can be made to fail every write. It is
 * registered once, as a non-default VFS, by the first call to `shared()`. Each opened file is a
 * `File` record with the default VFS's own file right after it in the same block, and every I/O
 * method forwards to that inner file. Setting `failWrites` makes `xWrite` return
 * `SQLITE_IOERR_WRITE` and count the refusal in `failedWrites`. Version 1 of both tables keeps
 * SQLite from calling shared-memory or mmap methods.
 */
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <string>

// A VFS over the default one whose writes fail with SQLITE_IOERR_WRITE while `failWrites` is set. Files are
// opened through it with sqlite3_open_v2(..., FaultInjectingVFS::name). Version-1 files only: no WAL, no mmap.
class FaultInjectingVFS {
public:
    static constexpr const char *name = "vantordb-test-faulty";

    // Registers the VFS on first use.
    static FaultInjectingVFS &shared() {
        // A function-local static, so the constructor, and with it the registration, runs only
        // once even with several threads.
        static FaultInjectingVFS vfs;
        return vfs;
    }

    // Read on every write through `shared()`; atomic so tests may flip it while another thread
    // writes.
    std::atomic<bool> failWrites{false};
    std::atomic<int> failedWrites{0};

private:
    // The wrapper's `sqlite3_file` comes first, so SQLite's file pointer can be cast to `File`.
    // `real` points at the default VFS's file stored just after this record.
    struct File {
        sqlite3_file base;
        sqlite3_file *real;
    };

    FaultInjectingVFS() {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.iVersion = 1;
        vfs_.zName = name;
        // SQLite allocates this many bytes per open file: room for the wrapper plus the default
        // VFS's own file record.
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
        // `pAppData` holds the wrapped VFS, and `realOf` reads it back in each forwarding method.
        vfs_.pAppData = real_;
        vfs_.pNext = nullptr;
        vfs_.xOpen = open;
        vfs_.xDelete = [](sqlite3_vfs *vfs, const char *path, int syncDir) {
            return realOf(vfs)->xDelete(realOf(vfs), path, syncDir);
        };
        vfs_.xAccess = [](sqlite3_vfs *vfs, const char *path, int flags, int *result) {
            return realOf(vfs)->xAccess(realOf(vfs), path, flags, result);
        };
        vfs_.xFullPathname = [](sqlite3_vfs *vfs, const char *path, int size, char *out) {
            return realOf(vfs)->xFullPathname(realOf(vfs), path, size, out);
        };

        methods_.iVersion = 1;
        methods_.xClose = [](sqlite3_file *file) {
            const int result = realOf(file)->pMethods->xClose(realOf(file));
            // Clearing `pMethods` marks the file closed, so no method is called on it again.
            file->pMethods = nullptr;
            return result;
        };
        methods_.xRead = [](sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset) {
            return realOf(file)->pMethods->xRead(realOf(file), buffer, amount, offset);
        };
        methods_.xWrite = [](sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset) {
            if (shared().failWrites) {
                ++shared().failedWrites;
                return SQLITE_IOERR_WRITE;
            }
            return realOf(file)->pMethods->xWrite(realOf(file), buffer, amount, offset);
        };
        methods_.xTruncate = [](sqlite3_file *file, sqlite3_int64 size) {
            return realOf(file)->pMethods->xTruncate(realOf(file), size);
        };
        methods_.xSync = [](sqlite3_file *file, int flags) {
            return realOf(file)->pMethods->xSync(realOf(file), flags);
        };
        methods_.xFileSize = [](sqlite3_file *file, sqlite3_int64 *size) {
            return realOf(file)->pMethods->xFileSize(realOf(file), size);
        };
        methods_.xLock = [](sqlite3_file *file, int lock) { return realOf(file)->pMethods->xLock(realOf(file), lock); };
        methods_.xUnlock = [](sqlite3_file *file, int lock) {
            return realOf(file)->pMethods->xUnlock(realOf(file), lock);
        };
        methods_.xCheckReservedLock = [](sqlite3_file *file, int *result) {
            return realOf(file)->pMethods->xCheckReservedLock(realOf(file), result);
        };
        methods_.xFileControl = [](sqlite3_file *file, int operation, void *argument) {
            return realOf(file)->pMethods->xFileControl(realOf(file), operation, argument);
        };
        methods_.xSectorSize = [](sqlite3_file *file) { return realOf(file)->pMethods->xSectorSize(realOf(file)); };
        methods_.xDeviceCharacteristics = [](sqlite3_file *file) {
            return realOf(file)->pMethods->xDeviceCharacteristics(realOf(file));
        };
        // The 0 keeps the default VFS as it is; only opens that name this VFS go through it.
        sqlite3_vfs_register(&vfs_, 0);
    }

    static sqlite3_vfs *realOf(sqlite3_vfs *vfs) { return static_cast<sqlite3_vfs *>(vfs->pAppData); }
    static sqlite3_file *realOf(sqlite3_file *file) { return reinterpret_cast<File *>(file)->real; }

    static int open(sqlite3_vfs *vfs, sqlite3_filename path, sqlite3_file *file, int flags, int *outFlags) {
        auto *wrapper = reinterpret_cast<File *>(file);
        // `wrapper + 1` is the first byte after the `File` record, inside the extra space reserved
        // by `szOsFile`.
        wrapper->real = reinterpret_cast<sqlite3_file *>(wrapper + 1);
        const int result = realOf(vfs)->xOpen(realOf(vfs), path, wrapper->real, flags, outFlags);
        // If the inner open left no methods, the wrapper has none either, and SQLite then does not
        // call `xClose` on a file that never opened.
        wrapper->base.pMethods = wrapper->real->pMethods != nullptr ? &shared().methods_ : nullptr;
        return result;
    }

    sqlite3_vfs *real_;
    sqlite3_vfs vfs_{};
    sqlite3_io_methods methods_{};
};
