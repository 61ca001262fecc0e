#pragma once

#include "engine/decoding/modules/lib/DumbHandles.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// What the decoder needs of DUMB 0.9.3 beyond its plain calls. DUMB 0.9.3 has no reader that
// detects the module type itself: it has one reader per type, and its MOD reader takes almost any
// data as an old 15-sample module, so the type is chosen here by the signatures of the other
// three. Its readers trust the header fields that the checks below look at; a module that fails a
// check is one DUMB would crash on, stall on or allocate gigabytes for, and is not handed to it.
namespace kmr::dumb {

enum class ModuleType { it, xm, s3m, mod };

// The bytes at the start of a module that moduleTypeOfHeader and hasInitialTempo look at.
inline constexpr std::size_t kModuleHeaderLength = 80;

// IT for "IMPM" at offset 0, XM for "Extended Module: " at 0, S3M for "SCRM" at 44; MOD, the type
// without a signature of its own, for anything else. A header shorter than a signature does not
// match it.
ModuleType moduleTypeOfHeader(const std::uint8_t *header, std::size_t length) noexcept;

// Whether the header of a module of the type states an initial tempo other than 0. DUMB 0.9.3
// divides by that tempo without checking it (and keeps only the low byte of an XM's 16-bit
// tempo), so a module without one stops the process with a division by zero. MODs have no
// initial tempo in their header. False for a header too short to hold the tempo.
bool hasInitialTempo(ModuleType type, const std::uint8_t *header, std::size_t length) noexcept;

// Reads length bytes at an offset from the start of the module into the buffer; false when they
// cannot all be read.
using ReadAt = std::function<bool(std::int64_t offset, std::uint8_t *buffer, std::size_t length)>;

// Whether no pattern of an IT or XM module has 0 rows, as far as the pattern headers can be read.
// DUMB 0.9.3 takes such a pattern and never finishes reading the module. MOD and S3M patterns
// always have 64 rows. A header that cannot be read ends the check: DUMB then fails to read the
// module itself.
bool patternsHaveRows(ModuleType type, const ReadAt &readAt);

// Whether every sample of an IT, XM or S3M module that has data states a size the module's length
// can hold: at most length bytes, or for a compressed IT sample (at least one bit a sample) at
// most 32 times that. DUMB 0.9.3 allocates and fills the size a sample header states before it
// reads any data, so a header of a few bytes would otherwise cost gigabytes and minutes (and
// crash the IT decompressor). A sample header that cannot be read fails the check. MOD samples
// are at most 128 KiB.
bool samplesFitModule(ModuleType type, const ReadAt &readAt, std::int64_t length);

// Reads a module of the type from the file's position with DUMB's reader for that type. Null when
// the data is no such module. The reader does not look for the module's length (see playLength).
DuhPtr readModule(DUMBFILE *file, ModuleType type) noexcept;

// A stereo renderer of the module from its start that ends where the module would loop back or
// where an XM sets speed 0. Null when none can be started.
SigRendererPtr startRenderer(DUH *duh) noexcept;

// The frames (DUMB's time unit) that a new renderer of startRenderer plays until it ends, found by
// rendering it through without output; -1 when it plays for more than limit frames. DUMB's own
// readers find a module's length the same way, but without a limit: a module made to play for
// days keeps them busy for minutes.
long playLength(DUH_SIGRENDERER *renderer, long limit) noexcept;

} // namespace kmr::dumb
