/*
 * Adapts the codec's byte-store calls to the shared output target. Reads, writes, seeks and the
 * position and size queries go to the target. Calls that name a file (open, create, delete, set
 * end, name) return fixed codes without touching it.
 */
#include "engine/encoding/ape/APEIOInterface.h"

int APEIOInterface::Open(const wchar_t *, bool) {
    return APE::ERROR_INVALID_INPUT_FILE;
}

int APEIOInterface::Close() {
    return APE::ERROR_SUCCESS;
}

int APEIOInterface::Read(void *buffer, unsigned int bytesToRead, unsigned int *bytesRead) {
    std::int64_t count = 0;
    // A short read is not an error: the count the target reports is passed on unchanged.
    if (!outputTarget_->readBytes(buffer, bytesToRead, &count, nullptr))
        return APE::ERROR_IO_READ;
    *bytesRead = static_cast<unsigned int>(count);
    return APE::ERROR_SUCCESS;
}

int APEIOInterface::Write(const void *buffer, unsigned int bytesToWrite, unsigned int *bytesWritten) {
    std::int64_t count = 0;
    if (!outputTarget_->writeBytes(buffer, bytesToWrite, &count, nullptr) || count != bytesToWrite)
        return APE::ERROR_IO_WRITE;
    *bytesWritten = bytesToWrite;
    return APE::ERROR_SUCCESS;
}

int APEIOInterface::Seek(std::int64_t position, APE::SeekMethod method) {
    if (!outputTarget_->supportsSeeking())
        return APE::ERROR_IO_READ;
    // SeekFileBegin, and any other method, counts from 0. For example, Seek(-8, SeekFileEnd) on a
    // 100-byte target moves to offset 92.
    std::int64_t base = 0;
    if (method == APE::SeekFileCurrent && !outputTarget_->getOffset(&base, nullptr))
        base = 0;
    else if (method == APE::SeekFileEnd && !outputTarget_->getLength(&base, nullptr))
        base = 0;
    std::int64_t target = 0;
    // A sum outside the int64 range fails before the target is asked to move.
    if (__builtin_add_overflow(base, position, &target) || !outputTarget_->seekToOffset(target, nullptr))
        return APE::ERROR_IO_READ;
    return APE::ERROR_SUCCESS;
}

int APEIOInterface::Create(const wchar_t *) {
    return APE::ERROR_IO_WRITE;
}

int APEIOInterface::Delete() {
    return APE::ERROR_IO_WRITE;
}

int APEIOInterface::SetEOF() {
    return APE::ERROR_IO_WRITE;
}

unsigned char *APEIOInterface::GetBuffer(int *) {
    return nullptr;
}

std::int64_t APEIOInterface::GetPosition() {
    std::int64_t offset = 0;
    // -1 marks a failed query.
    return outputTarget_->getOffset(&offset, nullptr) ? offset : -1;
}

std::int64_t APEIOInterface::GetSize() {
    std::int64_t length = 0;
    return outputTarget_->getLength(&length, nullptr) ? length : -1;
}

int APEIOInterface::GetName(wchar_t *) {
    return APE::ERROR_SUCCESS;
}
