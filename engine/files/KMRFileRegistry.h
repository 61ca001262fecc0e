#pragma once

#include "engine/KMRFormatSelection.h"
#include "engine/decoding/KMRTernaryTruthValue.h"
#include "platform/foundation/FileHandle.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

class KMRAudioFile;

// The name of a format class: one constant per class, matched by identity (the address of the
// constant), never by text.
using KMRAudioFileFormatName = const char *;

namespace kmr {

// What the registry needs of a format class: its class methods and the way to make one.
struct AudioFileClass : FormatClassInfo {
    KMRAudioFileFormatName (*formatName)();
    // Called with a file handle open for reading; answers whether the file's first bytes are this
    // format. False only when reading failed (with the error).
    bool (*testFileHandle)(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                           foundation::NSErrorPtr *error);
    // A new file object for the URL, with empty properties and metadata.
    std::shared_ptr<KMRAudioFile> (*make)(const foundation::URL &url);

    // The class T of base KMRAudioFile, which has the static members formatName,
    // supportedPathExtensions, supportedMIMETypes and testFileHandle and a constructor from the URL.
    template <typename T>
    static AudioFileClass of() {
        AudioFileClass klass;
        klass.type = &typeid(T);
        klass.supportedPathExtensions = &T::supportedPathExtensions;
        klass.supportedMIMETypes = &T::supportedMIMETypes;
        klass.formatName = &T::formatName;
        klass.testFileHandle = &T::testFileHandle;
        klass.make = [](const foundation::URL &url) -> std::shared_ptr<KMRAudioFile> {
            return std::make_shared<T>(url);
        };
        return klass;
    }
};

} // namespace kmr

// One entry of the start-up list: a format class and its priority.
struct KMRAudioFileSubclassInfo {
    kmr::AudioFileClass klass;
    std::int32_t priority = 0;
};

namespace kmr {

// The registered format classes, and the choice among them.
class AudioFileRegistry {
public:
    // The entries of the start-up list, in its order. They are kept sorted by priority, highest
    // first; entries of equal priority keep their order in the list.
    explicit AudioFileRegistry(std::vector<KMRAudioFileSubclassInfo> entries);
    AudioFileRegistry(const AudioFileRegistry &) = delete;
    AudioFileRegistry &operator=(const AudioFileRegistry &) = delete;

    const std::vector<KMRAudioFileSubclassInfo> &entries() const noexcept { return entries_; }

    // Unions over the classes, built on every call.
    std::set<std::string> supportedPathExtensions() const;
    std::set<std::string> supportedMIMETypes() const;
    // Case-insensitive.
    bool handlesPathsWithExtension(std::string_view extension) const;
    bool handlesMIMEType(std::string_view mimeType) const;

    // A new file object of the class that fits the file best by MIME type hint (40 points), path
    // extension (20) and, with detectContentType, its content test (true 75, unknown 10) over one
    // file handle opened for the scan; it must score more than 10, and ties go to the earlier class.
    // Nothing, with the file handle's error when the file cannot be opened, or with code 3
    // (invalidFormat) when no class fits.
    std::shared_ptr<KMRAudioFile> fileForURL(const foundation::URL &url, bool detectContentType,
                                             const std::optional<std::string> &mimeTypeHint,
                                             foundation::NSErrorPtr *error) const;

    // A new file object of the class whose formatName is the very constant given; nothing, with
    // code 1 (unknownFormatName), for no such class.
    std::shared_ptr<KMRAudioFile> fileNamed(const foundation::URL &url, KMRAudioFileFormatName formatName,
                                            foundation::NSErrorPtr *error) const;

    // The file object chosen by content, its properties and metadata read; nothing with the error.
    std::shared_ptr<KMRAudioFile> audioFileWithURL(const foundation::URL &url, foundation::NSErrorPtr *error) const;

    // Reads both files, gives the destination the source's values of every kind (removing the keys
    // the source lacks) and its pictures besides its own, and writes the destination.
    bool copyMetadata(const foundation::URL &sourceURL, const foundation::URL &destinationURL,
                      foundation::NSErrorPtr *error) const;

private:
    std::vector<KMRAudioFileSubclassInfo> entries_;
    std::vector<const AudioFileClass *> classes_;
};

} // namespace kmr
