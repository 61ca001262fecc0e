#pragma once

#include "engine/decoding/KMRDataInputSource.h"

// A file mapped into memory (read-only) when the source is made.
class KMRMemoryMappedFileInputSource final : public KMRDataInputSource {
public:
    // Nothing, with the error, when the file cannot be mapped. The URL must be a file URL.
    static std::shared_ptr<KMRMemoryMappedFileInputSource> initWithURL(const foundation::URL &url,
                                                                       foundation::NSErrorPtr *error = nullptr);

    KMRMemoryMappedFileInputSource(Storage storage, foundation::URL url);
};
