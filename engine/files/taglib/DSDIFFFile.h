#pragma once

#include "engine/files/taglib/DIINTag.h"
#include "engine/files/taglib/DSDIFFTag.h"
#include "engine/files/taglib/StreamProperties.h"

#include <taglib/id3v2tag.h>
#include <taglib/tfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kmr::tl {

// A DSD Interchange File Format file (extension dff) for TagLib 1.13, which has none. Every size is
// a big-endian 64-bit number, and a chunk of odd size is followed by a pad byte it does not count.
// Read: the "FRM8" form of type "DSD "; "PROP" of type "SND " with "FS  " (rate), "CHNL" (channels)
// and "CMPR"; the sound data, "DSD " or "DST " (with "FRTE", the frame count); "DIIN" with "DITI"
// (title) and "DIAR" (artist), each a 4-byte count and the text (UTF-8, else Latin-1); an ID3v2 tag
// in an "ID3 " chunk at the root or inside "PROP". Every size is checked against its parent before
// it drives a seek or a read.
class DSDIFFFile final : public TagLib::File {
public:
    DSDIFFFile(TagLib::IOStream *stream, bool readProperties = true,
               TagLib::AudioProperties::ReadStyle propertiesStyle = TagLib::AudioProperties::Average);
    ~DSDIFFFile() override;

    // The ID3v2 tag's fields where it has them, else the DIIN tag's; setters write to both.
    DSDIFFTag *tag() const override { return tag_.get(); }
    // Null unless read with properties.
    StreamProperties *audioProperties() const override { return properties_.get(); }

    // Whether the file holds a "DIIN" chunk; DIINTag() is an object either way.
    bool hasDIINTag() const noexcept { return layout_.diin.has_value(); }
    DIIN::Tag *DIINTag() const { return diinTag_.get(); }
    // Whether the file holds an "ID3 " chunk; ID3v2Tag() is an object either way.
    bool hasID3v2Tag() const noexcept { return layout_.id3.has_value(); }
    TagLib::ID3v2::Tag *ID3v2Tag() const { return id3v2Tag_.get(); }

    // Rebuilds "DIIN" with its "DITI" and "DIAR" replaced (its other chunks kept; dropped when it
    // would be empty) and "ID3 " as ID3v2.4 (dropped when empty), each where the old chunk stands,
    // a new one at the end of the form; fixes the sizes of the form (and of "PROP" when the tag is
    // inside it). Every other chunk keeps its bytes, and every chunk written has an even size. A
    // "DST " file with a "DSTI" index refuses a save that would move its sound data.
    bool save() override;

private:
    struct Chunk {
        uint32_t id = 0;
        // The chunk's header; its data follows 12 bytes later.
        uint64_t offset = 0;
        uint64_t size = 0;
        // After the data and the pad byte of an odd size, within the parent.
        uint64_t end = 0;
    };

    struct Layout {
        uint64_t formSize = 0;
        uint64_t formEnd = 0;
        // The last chunk of the form has an odd size and no pad byte.
        bool formEndsUnpadded = false;
        std::optional<Chunk> prop;
        std::optional<Chunk> diin;
        std::vector<Chunk> diinChunks;
        std::optional<Chunk> id3;
        bool id3InProp = false;
        std::optional<Chunk> sound;
        bool dst = false;
        bool dstIndex = false;
        uint32_t sampleRate = 0;
        uint32_t channels = 0;
        uint32_t dstFrames = 0;
    };

    template <typename Visit>
    bool walk(uint64_t begin, uint64_t end, Visit visit, bool *endsUnpadded = nullptr);
    bool readProp(Layout &layout, const Chunk &prop);
    // The chunk layout of the file; false when it is not a valid DSDIFF file.
    bool scan(Layout &layout);
    void read(bool readProperties);
    TagLib::String readText(const Chunk &chunk);
    TagLib::ByteVector renderDIIN();

    Layout layout_;
    std::unique_ptr<DIIN::Tag> diinTag_;
    std::unique_ptr<TagLib::ID3v2::Tag> id3v2Tag_;
    std::unique_ptr<DSDIFFTag> tag_;
    std::unique_ptr<StreamProperties> properties_;
};

} // namespace kmr::tl
