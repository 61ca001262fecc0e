// Every opener of a user's file takes nothing but a regular file, and refuses a FIFO without waiting for a
// writer: a FIFO named like an audio file would otherwise block an import or a play request for ever.

#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/KMRInputSource.h"
#include "engine/files/KMRAudioFile.h"
#include "engine/files/taglib/FileStream.h"
#include "platform/foundation/FileHandle.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/RegularFile.h"
#include "tests/support/FIFOWriter.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

using foundation::NSErrorPtr;
using foundation::URL;

namespace {

// What an opener made of a file: whether it opened it, and the error it answered when it has one to give.
struct Outcome {
    bool opened = false;
    // An opener that gives no error, such as the tag streams, leaves this null, and the test then
    // checks only that nothing was opened.
    NSErrorPtr error;
};

struct Opener {
    const char *name;
    std::function<Outcome(const URL &url)> open;
};

// Can fail either in the factory, which opens the file at once for the memory flags, or in open,
// and both failures land in the same error.
Outcome openedSource(const URL &url, KMRInputSourceFlags flags) {
    Outcome outcome;
    const std::shared_ptr<KMRInputSource> source = KMRInputSource::inputSourceForURL(url, flags, &outcome.error);
    outcome.opened = source && source->open(&outcome.error);
    return outcome;
}

// One entry for each way a user's path gets opened: file handle, the three input source kinds, the
// tag stream in both modes, a whole audio file and a decoder.
const Opener openers[] = {
    {"file handle",
     [](const URL &url) {
         Outcome outcome;
         outcome.opened = foundation::FileHandle::fileHandleForReadingFromURL(url, &outcome.error) != nullptr;
         return outcome;
     }},
    {"file input source", [](const URL &url) { return openedSource(url, 0); }},
    {"file read into memory", [](const URL &url) { return openedSource(url, KMRInputSourceFlagsLoadFilesInMemory); }},
    {"file mapped into memory", [](const URL &url) { return openedSource(url, KMRInputSourceFlagsMemoryMapFiles); }},
    {"tag stream for reading",
     [](const URL &url) {
         return Outcome{kmr::tl::FileStream(url.path(), true).isOpen(), nullptr};
     }},
    {"tag stream for writing",
     [](const URL &url) {
         return Outcome{kmr::tl::FileStream(url.path(), false).isOpen(), nullptr};
     }},
    {"audio file",
     [](const URL &url) {
         Outcome outcome;
         outcome.opened = KMRAudioFile::audioFileWithURL(url, &outcome.error) != nullptr;
         return outcome;
     }},
    {"decoder",
     [](const URL &url) {
         Outcome outcome;
         const std::shared_ptr<KMRAudioDecoder> decoder = KMRAudioDecoder::initWithURL(url, &outcome.error);
         outcome.opened = decoder && decoder->open(&outcome.error);
         return outcome;
     }},
};

class NonRegularFileTests : public ::testing::Test {
protected:
    // Makes four non-regular entries named like FLAC files: a FIFO, a directory, a symbolic link
    // to the /dev/null device, and a bound UNIX socket, which leaves a socket file in the folder.
    void SetUp() override {
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::filesystem::create_directory(folder.pathFor("folder.flac"));
        std::filesystem::create_symlink("/dev/null", folder.pathFor("null.flac"));
        socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(socket_, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string socketPath = folder.pathFor("socket.flac").string();
        // sun_path is a fixed array, so the path and its terminating NUL must fit before strcpy
        // copies it.
        ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
        std::strcpy(address.sun_path, socketPath.c_str());
        ASSERT_EQ(::bind(socket_, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    }
    void TearDown() override { ::close(socket_); }

    // Declared before fifo, because fifo's initializer asks folder for a path and members are
    // built in declaration order.
    TemporaryDirectory folder;
    std::filesystem::path fifo = folder.pathFor("fifo.flac");
    int socket_ = -1;
};

TEST_F(NonRegularFileTests, EveryOpenerRefusesThemWithoutWaiting) {
    struct Kind {
        const char *name;
        // The POSIX error of the openers that answer one: EINVAL, but for a socket, which open(2) refuses itself.
        int code;
    };
    const Kind kinds[] = {
        {"fifo.flac", EINVAL}, {"folder.flac", EINVAL}, {"null.flac", EINVAL}, {"socket.flac", ENXIO}};
    for (const Opener &opener : openers) {
        for (const Kind &kind : kinds) {
            SCOPED_TRACE(std::string(opener.name) + " of " + kind.name);
            Outcome outcome;
            // The FIFO never gets a writer, so an opener that waited on it would not come back;
            // the check fails with the message below if the open waited.
            EXPECT_TRUE(test_support::returnsWithoutAWriter(fifo, [&] {
                outcome = opener.open(folder.url(kind.name));
            })) << "the open waited for a writer";
            EXPECT_FALSE(outcome.opened);
            // Only POSIX errors are compared. Errors of other domains, or none at all, pass as
            // long as nothing opened.
            if (outcome.error && outcome.error->domain() == foundation::NSPOSIXErrorDomain) {
                EXPECT_EQ(outcome.error->code(), kind.code);
                EXPECT_EQ(outcome.error->url(), folder.url(kind.name));
            }
        }
    }
}

TEST_F(NonRegularFileTests, ARegularFileOpensForBlockingIO) {
    const URL url = folder.write("song.flac", foundation::Data::fromString("fLaC"));
    for (const int accessMode : {O_RDONLY, O_RDWR}) {
        struct stat status {};
        const int fileDescriptor = foundation::openRegularFile(url.path().c_str(), accessMode, &status);
        ASSERT_GE(fileDescriptor, 0) << std::strerror(errno);
        // Both access modes come back with O_NONBLOCK clear, so later reads block as usual, with
        // close-on-exec as the only descriptor flag and the stat filled in with the 4-byte size.
        EXPECT_EQ(::fcntl(fileDescriptor, F_GETFL) & (O_ACCMODE | O_NONBLOCK), accessMode);
        EXPECT_EQ(::fcntl(fileDescriptor, F_GETFD), FD_CLOEXEC);
        EXPECT_EQ(status.st_size, 4);
        ::close(fileDescriptor);
    }
    // errno is cleared first, so the EINVAL seen afterwards can only come from the refused FIFO.
    errno = 0;
    EXPECT_EQ(foundation::openRegularFile(fifo.c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, EINVAL);
}

} // namespace
