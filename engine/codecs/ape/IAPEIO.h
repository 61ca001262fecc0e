#pragma once

#include "engine/codecs/ape/APEResults.h"

#include <cstdint>

namespace APE {

// How Seek reads its position: from the start, from the current position, or from the end.
enum SeekMethod : int {
    SeekFileBegin = 0,
    SeekFileCurrent = 1,
    SeekFileEnd = 2,
};

// The byte store through which the compressor writes and the decompressor reads a Monkey's Audio
// stream. The caller supplies it; the codec never owns it. The operations answer the result codes
// of APEResults.h. The order of the virtual operations is part of the interface.
class IAPEIO {
public:
    virtual ~IAPEIO() = default;

    virtual int Open(const wchar_t *name, bool openReadOnly = false) = 0;
    virtual int Close() = 0;
    virtual int Read(void *buffer, unsigned int bytesToRead, unsigned int *bytesRead) = 0;
    virtual int Write(const void *buffer, unsigned int bytesToWrite, unsigned int *bytesWritten) = 0;
    virtual int Seek(std::int64_t position, SeekMethod method) = 0;
    virtual int Create(const wchar_t *name) = 0;
    virtual int Delete() = 0;
    virtual int SetEOF() = 0;
    // A buffer that holds the whole store, for stores that have one; null otherwise.
    virtual unsigned char *GetBuffer(int *bufferBytes) = 0;
    // The current position and the size, -1 when they cannot be had.
    virtual std::int64_t GetPosition() = 0;
    virtual std::int64_t GetSize() = 0;
    virtual int GetName(wchar_t *buffer) = 0;
};

} // namespace APE
