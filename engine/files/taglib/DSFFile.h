#pragma once

#include "engine/files/taglib/StreamProperties.h"

#include <taglib/id3v2tag.h>
#include <taglib/tfile.h>

#include <cstdint>
#include <memory>

namespace kmr::tl {

// A DSD Stream File (extension dsf) for TagLib 1.13, which has none: the "DSD " chunk (total file
// size and metadata pointer), the "fmt " chunk, the "data" chunk of sound data, and an ID3v2 tag at
// the end of the file that the metadata pointer points to.
//
// Only a file whose chunks are as the format has them is valid: "DSD " of size 28, "fmt " of size
// 52 (version 1, format 0, 1 to 6 channels, a rate, 1 or 8 bits per sample, block size 4096), "data"
// at offset 80. Nothing in the sound data is ever written.
class DSFFile final : public TagLib::File {
public:
    DSFFile(TagLib::IOStream *stream, bool readProperties = true,
            TagLib::AudioProperties::ReadStyle propertiesStyle = TagLib::AudioProperties::Average);
    ~DSFFile() override;

    // The tag at the metadata pointer when it lies from the data chunk's end to before the end of
    // the file, else an empty one; never null for a valid file.
    TagLib::ID3v2::Tag *tag() const override { return tag_.get(); }
    // Null unless read with properties.
    StreamProperties *audioProperties() const override { return properties_.get(); }

    // Replaces everything after the data chunk with the tag as ID3v2.4 (nothing when it is empty),
    // then sets the metadata pointer (0 without a tag) and the total size. False on a read-only
    // stream and when the data chunk reaches past the end of the file.
    bool save() override;

private:
    void read(bool readProperties);

    std::unique_ptr<TagLib::ID3v2::Tag> tag_;
    std::unique_ptr<StreamProperties> properties_;
    uint64_t dataEnd_ = 0;
};

} // namespace kmr::tl
