#pragma once

#include "engine/files/taglib/GenericTag.h"
#include "engine/files/taglib/StreamProperties.h"

#include <taglib/tfile.h>

#include <memory>

namespace kmr::tl {

// A Shorten file (extension shn) for TagLib 1.13, which has none; read only. Its properties come
// from the stream header as the Shorten decoder parses it (channels, and the rate, bits and frames
// of the embedded WAVE or AIFF header); the bitrate from the file size and the duration. Shorten
// carries no tags: tag() is an empty generic tag.
class ShortenFile final : public TagLib::File {
public:
    ShortenFile(TagLib::IOStream *stream, bool readProperties = true,
                TagLib::AudioProperties::ReadStyle propertiesStyle = TagLib::AudioProperties::Average);
    ~ShortenFile() override;

    GenericTag *tag() const override { return tag_.get(); }
    // Null unless read with properties.
    StreamProperties *audioProperties() const override { return properties_.get(); }
    // Tags cannot be written: false.
    bool save() override { return false; }

private:
    void read(bool readProperties);

    std::unique_ptr<GenericTag> tag_ = std::make_unique<GenericTag>();
    std::unique_ptr<StreamProperties> properties_;
};

} // namespace kmr::tl
