#pragma once

#include "engine/decoding/KMRDataInputSource.h"

// A whole file read into memory when the source is made.
class KMRFileContentsInputSource final : public KMRDataInputSource {
public:
    // Nothing, with the read's error, when the file cannot be read. The URL must be a file URL.
    static std::shared_ptr<KMRFileContentsInputSource> initWithContentsOfURL(const foundation::URL &url,
                                                                             foundation::NSErrorPtr *error = nullptr);

    KMRFileContentsInputSource(foundation::Data data, foundation::URL url);
};
