#pragma once

#include "engine/decoding/KMRDataInputSource.h"

#include <cerrno>
#include <utility>

// Bytes as a pipe gives them, under a file's URL: read in order, never sought. File sources take only regular
// files, so this is how a test reaches what decoding does with input that cannot seek.
class PipeInputSource final : public KMRDataInputSource {
public:
    PipeInputSource(foundation::Data data, foundation::URL url) : KMRDataInputSource(std::move(data), std::move(url)) {}

    bool supportsSeeking() const override { return false; }
    bool seekToOffset(std::int64_t, foundation::NSErrorPtr *error = nullptr) override {
        if (error)
            *error = posixErrorWithCode(ESPIPE);
        return false;
    }
};
