#pragma once

#include <taglib/flacfile.h>
#include <taglib/tiostream.h>

#include <cstddef>
#include <memory>

namespace kmr::tl {

// The view of a FLAC file through which FLACReadingFile reads it; first, as a base, so that it is
// made before TagLib's file reads through it and outlives it.
class FLACReadingView {
protected:
    explicit FLACReadingView(TagLib::IOStream *stream);
    ~FLACReadingView();

    class Stream;
    std::unique_ptr<Stream> stream_;
    // The picture blocks of the file that are not empty.
    std::size_t pictureBlocks_ = 0;
};

// A FLAC file opened to read its properties and tags past damaged metadata blocks.
//
// TagLib 1.13 takes a metadata block of length zero (other than padding or a seek table) for a
// damaged file and gives up on all of it: one empty picture block would cost a file that plays to
// its end its tags, its properties and its format. This file reads through a view of the stream in
// which such a block is padding, which TagLib skips. It is never saved. A picture block that TagLib
// cannot parse it drops by itself; both are logged.
class FLACReadingFile final : private FLACReadingView, public TagLib::FLAC::File {
public:
    explicit FLACReadingFile(TagLib::IOStream *stream);
    ~FLACReadingFile() override;
};

} // namespace kmr::tl
