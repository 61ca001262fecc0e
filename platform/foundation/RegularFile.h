#pragma once

#include <sys/stat.h>

namespace foundation {

// Opens an existing file for reading (O_RDONLY) or for reading and writing (O_RDWR) when it is a regular
// file, without ever waiting in the open: a FIFO opened for reading waits for a writer, and a device's open
// may wait for its hardware. The file is opened non-blocking, judged by the status of the open descriptor
// (a path examined before the open could be replaced in between) and only then set to blocking I/O again.
// Answers the close-on-exec descriptor, or -1 with errno set: EINVAL for anything but a regular file, else
// the failed call's. With status, also fills in the file's status.
int openRegularFile(const char *path, int accessMode, struct stat *status = nullptr) noexcept;

} // namespace foundation
