#pragma once

#include "engine/codecs/ape/IAPEIO.h"
#include "engine/decoding/KMROutputTarget.h"

#include <memory>

// The Monkey's Audio codec's byte store over an encoder's output target, which it holds while it
// lives. It writes, reads and seeks; it cannot open, create, delete or truncate anything by name.
// The target's own errors are not kept: the codec learns of a failure from the result code alone.
class APEIOInterface final : public APE::IAPEIO {
public:
    explicit APEIOInterface(std::shared_ptr<KMROutputTarget> outputTarget) : outputTarget_(std::move(outputTarget)) {}

    int Open(const wchar_t *name, bool openReadOnly) override;
    int Close() override;
    int Read(void *buffer, unsigned int bytesToRead, unsigned int *bytesRead) override;
    // ERROR_IO_WRITE, with the count untouched, when fewer bytes than asked were written.
    int Write(const void *buffer, unsigned int bytesToWrite, unsigned int *bytesWritten) override;
    // From the current offset or the end, a query that fails counting as 0; ERROR_IO_READ when the
    // target cannot seek or the seek fails.
    int Seek(std::int64_t position, APE::SeekMethod method) override;
    int Create(const wchar_t *name) override;
    int Delete() override;
    int SetEOF() override;
    unsigned char *GetBuffer(int *bufferBytes) override;
    std::int64_t GetPosition() override;
    std::int64_t GetSize() override;
    // Writes nothing.
    int GetName(wchar_t *buffer) override;

private:
    std::shared_ptr<KMROutputTarget> outputTarget_;
};
