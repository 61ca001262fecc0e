/*
 * Reads and rewrites DSDIFF files. scan uses walk to visit the chunks of the "FRM8" form and
 * records what it finds in a Layout: "PROP" with the rate and channels, the sound chunk, the
 * subchunks of "DIIN" and the first "ID3 " chunk. read builds the DIIN and ID3v2 tags and the
 * stream properties from that Layout. save renders new "DIIN" and "ID3 " chunks and turns them
 * into edits that replace the old chunks or append at the end of the form. It applies the edits
 * from the back of the file, patches the form size, and rescans so that layout_ matches the file
 * it wrote.
 */
#include "engine/files/taglib/DSDIFFFile.h"

#include "engine/KMRAudioEngine.h"

#include <taglib/id3v2framefactory.h>

#include <algorithm>

namespace kmr::tl {

namespace {

// Packs the four characters big-endian, so the result compares equal to header.toUInt(0, true) for
// the same bytes.
constexpr uint32_t ID(const char (&text)[5]) {
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8) |
           uint32_t(uint8_t(text[3]));
}

constexpr uint32_t kFRM8 = ID("FRM8");
constexpr uint32_t kDSD = ID("DSD ");
constexpr uint32_t kDST = ID("DST ");
constexpr uint32_t kPROP = ID("PROP");
constexpr uint32_t kSND = ID("SND ");
constexpr uint32_t kFS = ID("FS  ");
constexpr uint32_t kCHNL = ID("CHNL");
constexpr uint32_t kFRTE = ID("FRTE");
constexpr uint32_t kDSTI = ID("DSTI");
constexpr uint32_t kDIIN = ID("DIIN");
constexpr uint32_t kDITI = ID("DITI");
constexpr uint32_t kDIAR = ID("DIAR");
constexpr uint32_t kID3 = ID("ID3 ");

// A header is a 4-byte id followed by an 8-byte size.
constexpr uint64_t kHeaderSize = 12;

TagLib::ByteVector BE64Bytes(uint64_t value) {
    return TagLib::ByteVector::fromLongLong(static_cast<long long>(value), true);
}

// A chunk of the data given, with the pad byte that an odd size needs.
TagLib::ByteVector MakeChunk(const char *id, const TagLib::ByteVector &data) {
    TagLib::ByteVector chunk(id, 4);
    chunk.append(BE64Bytes(data.size()));
    chunk.append(data);
    // The pad byte follows the data but is not counted: the size field stays data.size().
    if (data.size() % 2)
        chunk.append('\0');
    return chunk;
}

// Accepts only well-formed UTF-8. Lead bytes 0xC0 and 0xC1, overlong forms, surrogates and code
// points above 0x10FFFF are rejected. For example, a lone byte 0xE9 looks like a 3-byte lead with
// too few bytes after it, so the text is read as Latin-1.
bool IsUTF8(const TagLib::ByteVector &bytes) {
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
    const size_t size = bytes.size();
    for (size_t i = 0; i < size;) {
        const uint8_t lead = p[i];
        size_t extra;
        if (lead < 0x80)
            extra = 0;
        else if ((lead & 0xE0) == 0xC0 && lead >= 0xC2)
            extra = 1;
        else if ((lead & 0xF0) == 0xE0)
            extra = 2;
        else if ((lead & 0xF8) == 0xF0)
            extra = 3;
        else
            return false;
        // A sequence cut short at the end of the bytes fails.
        if (i + extra >= size)
            return false;
        // The mask keeps the lead's payload bits. The one extra bit it lets through is always 0,
        // given the lead patterns checked above.
        uint32_t code = lead & (0x7Fu >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i + k] & 0x3Fu);
        }
        // Overlong forms, surrogates and code points beyond Unicode.
        if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

const oslog::Logger &Log() {
    return kmr::log::audioFile();
}

} // namespace

// The read style is ignored, and nothing is read unless the stream opened.
DSDIFFFile::DSDIFFFile(TagLib::IOStream *stream, bool readProperties, TagLib::AudioProperties::ReadStyle)
    : TagLib::File(stream) {
    if (isOpen())
        read(readProperties);
}

DSDIFFFile::~DSDIFFFile() = default;

// Visits the chunks between two offsets; false when a header or a size does not fit.
template <typename Visit>
bool DSDIFFFile::walk(uint64_t begin, uint64_t end, Visit visit, bool *endsUnpadded) {
    for (uint64_t position = begin; position < end;) {
        // A header that does not fit in what is left of the parent makes the whole walk fail.
        if (end - position < kHeaderSize)
            return false;
        seek(static_cast<long>(position));
        const TagLib::ByteVector header = readBlock(kHeaderSize);
        if (header.size() != kHeaderSize)
            return false;
        Chunk chunk;
        chunk.id = header.toUInt(0, true);
        chunk.offset = position;
        chunk.size = static_cast<uint64_t>(header.toLongLong(4, true));
        const uint64_t dataOffset = position + kHeaderSize;
        // The check is written as a subtraction so that a huge size cannot wrap around. dataOffset
        // never exceeds end, because the check above left at least 12 bytes.
        if (chunk.size > end - dataOffset)
            return false;
        chunk.end = dataOffset + chunk.size;
        // The pad byte is counted only inside the parent. For example, with end 100, a chunk at 81
        // of size 7 has its data end at 100, so it has no pad and the flag is set.
        if (chunk.size % 2) {
            if (chunk.end < end)
                ++chunk.end;
            else if (endsUnpadded)
                *endsUnpadded = true;
        }
        // A visitor that returns false aborts the walk and makes it return false.
        if (!visit(chunk))
            return false;
        position = chunk.end;
    }
    return true;
}

bool DSDIFFFile::scan(Layout &layout) {
    seek(0);
    // Reads the 12-byte "FRM8" header plus the 4-byte form type.
    const TagLib::ByteVector header = readBlock(16);
    const auto fileLength = static_cast<uint64_t>(length());
    if (header.size() != 16 || header.toUInt(0, true) != kFRM8 || header.toUInt(12, true) != kDSD)
        return false;
    layout.formSize = static_cast<uint64_t>(header.toLongLong(4, true));
    // The 16-byte read guarantees that the file is longer than 12 bytes, so the subtraction cannot
    // wrap. The form size must hold at least the type.
    if (layout.formSize < 4 || layout.formSize > fileLength - kHeaderSize)
        return false;
    layout.formEnd = kHeaderSize + layout.formSize;

    // The walk starts after the form type.
    const bool walked = walk(
        16, layout.formEnd,
        [&](const Chunk &chunk) {
            const uint64_t data = chunk.offset + kHeaderSize;
            switch (chunk.id) {
            case kPROP:
                // A repeated "PROP" is skipped; the first one wins.
                if (layout.prop)
                    return true;
                layout.prop = chunk;
                return readProp(layout, chunk);
            case kDSD:
            case kDST:
                if (layout.sound)
                    return true;
                layout.sound = chunk;
                layout.dst = chunk.id == kDST;
                // The frame count stands in the first chunk of the DST data.
                if (layout.dst && chunk.size >= kHeaderSize + 4) {
                    seek(static_cast<long>(data));
                    const TagLib::ByteVector frte = readBlock(kHeaderSize + 4);
                    if (frte.size() == kHeaderSize + 4 && frte.toUInt(0, true) == kFRTE &&
                        static_cast<uint64_t>(frte.toLongLong(4, true)) >= 4)
                        layout.dstFrames = frte.toUInt(12, true);
                }
                return true;
            // Only recorded here; save refuses edits that would move DST data when this is set.
            case kDSTI: layout.dstIndex = true; return true;
            case kDIIN:
                if (layout.diin)
                    return true;
                layout.diin = chunk;
                // The subchunk offsets are absolute. A subchunk that does not fit fails the whole
                // scan.
                return walk(data, data + chunk.size, [&](const Chunk &local) {
                    layout.diinChunks.push_back(local);
                    return true;
                });
            case kID3:
                // Whichever "ID3 " chunk comes first, at the root or inside "PROP", is the one
                // kept.
                if (!layout.id3)
                    layout.id3 = chunk;
                return true;
            default: return true;
            }
        },
        &layout.formEndsUnpadded);
    // A nonzero channel count also guards the division in read.
    return walked && layout.prop && layout.sound && layout.sampleRate != 0 && layout.channels != 0;
}

bool DSDIFFFile::readProp(Layout &layout, const Chunk &prop) {
    const uint64_t data = prop.offset + kHeaderSize;
    // The data must hold the 4-byte "SND " type.
    if (prop.size < 4)
        return false;
    seek(static_cast<long>(data));
    if (readBlock(4).toUInt(0, true) != kSND)
        return false;
    // A repeated "FS  " or "CHNL" overwrites the earlier value.
    return walk(data + 4, data + prop.size, [&](const Chunk &local) {
        const uint64_t localData = local.offset + kHeaderSize;
        switch (local.id) {
        case kFS:
            if (local.size < 4)
                return false;
            seek(static_cast<long>(localData));
            layout.sampleRate = readBlock(4).toUInt(0, true);
            return true;
        case kCHNL:
            if (local.size < 2)
                return false;
            seek(static_cast<long>(localData));
            layout.channels = readBlock(2).toUShort(0, true);
            return true;
        case kID3:
            if (!layout.id3) {
                layout.id3 = local;
                layout.id3InProp = true;
            }
            return true;
        default: return true;
        }
    });
}

TagLib::String DSDIFFFile::readText(const Chunk &chunk) {
    if (chunk.size < 4)
        return {};
    seek(static_cast<long>(chunk.offset + kHeaderSize));
    // The count is capped by the chunk size. For example, a count of 10 in a chunk of size 8 reads
    // 4 bytes.
    const uint32_t count = readBlock(4).toUInt(0, true);
    TagLib::ByteVector text = readBlock(static_cast<unsigned long>(std::min<uint64_t>(count, chunk.size - 4)));
    // Trailing NUL bytes are stripped before the encoding is chosen.
    while (!text.isEmpty() && text[text.size() - 1] == '\0')
        text.resize(text.size() - 1);
    return TagLib::String(text, IsUTF8(text) ? TagLib::String::UTF8 : TagLib::String::Latin1);
}

void DSDIFFFile::read(bool readProperties) {
    // The file stays invalid, and layout_ keeps its old value, unless scan succeeds.
    setValid(false);
    Layout layout;
    if (!scan(layout))
        return;
    layout_ = std::move(layout);

    diinTag_ = std::make_unique<DIIN::Tag>();
    for (const Chunk &chunk : layout_.diinChunks) {
        // The first "DITI" or "DIAR" that reads non-empty wins; later ones are ignored.
        if (chunk.id == kDITI && diinTag_->title().isEmpty())
            diinTag_->setTitle(readText(chunk));
        else if (chunk.id == kDIAR && diinTag_->artist().isEmpty())
            diinTag_->setArtist(readText(chunk));
    }
    // The tag is parsed at the chunk's data. Without a chunk the tag is empty, so the tag
    // accessors never return null.
    if (layout_.id3)
        id3v2Tag_ = std::make_unique<TagLib::ID3v2::Tag>(this, static_cast<long>(layout_.id3->offset + kHeaderSize),
                                                         TagLib::ID3v2::FrameFactory::instance());
    else
        id3v2Tag_ = std::make_unique<TagLib::ID3v2::Tag>();
    // DSDIFFTag holds references to both tags. Members are destroyed in reverse order, so tag_
    // goes before the tags it refers to.
    tag_ = std::make_unique<DSDIFFTag>(*id3v2Tag_, *diinTag_);

    if (readProperties) {
        // DST has 75 frames per second: 750 frames at 2822400 Hz give 28224000 samples. In plain
        // DSD each byte holds 8 one-bit samples shared across the channels: 1000000 bytes on 2
        // channels give 4000000 samples.
        const uint64_t sampleCount = layout_.dst ? uint64_t{layout_.dstFrames} * layout_.sampleRate / 75
                                                 : layout_.sound->size * 8 / layout_.channels;
        // The rate in kbit/s at one bit per sample: 2822400 × 2 / 1000 = 5644, capped to
        // INT32_MAX.
        const uint64_t bitrate = uint64_t{layout_.sampleRate} * layout_.channels / 1000;
        properties_ = std::make_unique<StreamProperties>(layout_.sampleRate, layout_.channels, 1, sampleCount,
                                                         static_cast<int>(std::min<uint64_t>(bitrate, INT32_MAX)));
    }
    setValid(true);
}

// Other subchunks keep their bytes. The first "DITI" or "DIAR" is replaced in place with the
// current text, or dropped when that text is empty. Later duplicates are dropped, and a missing
// one is appended.
TagLib::ByteVector DSDIFFFile::renderDIIN() {
    auto textChunk = [](const char *id, const TagLib::String &text) {
        const TagLib::ByteVector bytes = text.data(TagLib::String::UTF8);
        // Each text chunk holds a 4-byte big-endian count followed by the UTF-8 bytes.
        TagLib::ByteVector data = TagLib::ByteVector::fromUInt(bytes.size(), true);
        data.append(bytes);
        return MakeChunk(id, data);
    };
    const TagLib::String title = diinTag_->title();
    const TagLib::String artist = diinTag_->artist();
    TagLib::ByteVector body;
    bool titleDone = false;
    bool artistDone = false;
    for (const Chunk &chunk : layout_.diinChunks) {
        if (chunk.id == kDITI || chunk.id == kDIAR) {
            bool &done = chunk.id == kDITI ? titleDone : artistDone;
            const TagLib::String &text = chunk.id == kDITI ? title : artist;
            if (!done && !text.isEmpty())
                body.append(textChunk(chunk.id == kDITI ? "DITI" : "DIAR", text));
            done = true;
            continue;
        }
        seek(static_cast<long>(chunk.offset));
        // Copies the header and data; the pad byte is appended rather than read, since the last
        // subchunk may have none.
        body.append(readBlock(static_cast<unsigned long>(kHeaderSize + chunk.size)));
        if (chunk.size % 2)
            body.append('\0');
    }
    if (!titleDone && !title.isEmpty())
        body.append(textChunk("DITI", title));
    if (!artistDone && !artist.isEmpty())
        body.append(textChunk("DIAR", artist));
    // An empty body yields no chunk, so save drops "DIIN".
    return body.isEmpty() ? body : MakeChunk("DIIN", body);
}

bool DSDIFFFile::save() {
    if (!isValid() || readOnly())
        return false;

    const TagLib::ByteVector diin = renderDIIN();
    TagLib::ByteVector id3;
    // A tag without frames leaves id3 empty, so the chunk is dropped.
    if (!id3v2Tag_->frameList().isEmpty()) {
        TagLib::ByteVector rendered = id3v2Tag_->render(TagLib::ID3v2::v4);
        // The pad byte goes inside the chunk: the sound data decoder skips no pad byte.
        if (rendered.size() % 2)
            rendered.append('\0');
        id3 = MakeChunk("ID3 ", rendered);
    }

    // Replaces `replace` bytes at `start` with `data`.
    struct Edit {
        uint64_t start;
        uint64_t replace;
        TagLib::ByteVector data;
    };
    std::vector<Edit> edits;
    TagLib::ByteVector appended;
    // The old "DIIN" is replaced together with its pad byte; a new one goes to the end of the
    // form.
    if (layout_.diin)
        edits.push_back({layout_.diin->offset, layout_.diin->end - layout_.diin->offset, diin});
    else
        appended.append(diin);
    if (layout_.id3 && layout_.id3InProp) {
        // "PROP" is rebuilt around the new tag, with its size and pad byte.
        const Chunk &prop = *layout_.prop;
        const Chunk &old = *layout_.id3;
        const uint64_t data = prop.offset + kHeaderSize;
        seek(static_cast<long>(data));
        // Takes the bytes between the "PROP" header and the old tag, including the "SND " type,
        // and then the bytes from the old tag's end to the end of the "PROP" data.
        const TagLib::ByteVector before = readBlock(static_cast<unsigned long>(old.offset - data));
        seek(static_cast<long>(old.end));
        const TagLib::ByteVector after = readBlock(static_cast<unsigned long>(data + prop.size - old.end));
        TagLib::ByteVector body = before;
        body.append(id3);
        body.append(after);
        edits.push_back({prop.offset, prop.end - prop.offset, MakeChunk("PROP", body)});
    } else if (layout_.id3) {
        edits.push_back({layout_.id3->offset, layout_.id3->end - layout_.id3->offset, id3});
    } else {
        appended.append(id3);
    }
    if (!appended.isEmpty()) {
        // When the last chunk of the form has no pad byte, one is written first so that the
        // appended chunks start at an even offset.
        if (layout_.formEndsUnpadded)
            appended = TagLib::ByteVector(1, '\0') + appended;
        edits.push_back({layout_.formEnd, 0, appended});
    }

    // The edit that rebuilds "PROP" includes its new header and pad byte, so the growth counts the
    // whole change in size.
    int64_t growth = 0;
    for (const Edit &edit : edits) {
        growth += int64_t(edit.data.size()) - int64_t(edit.replace);
        // The index of a DST file holds absolute offsets of the frames.
        if (layout_.dst && layout_.dstIndex && edit.start < layout_.sound->offset && edit.data.size() != edit.replace) {
            Log().error("Saving \"%{public}s\" would move the sound data that its DST index points into", name());
            return false;
        }
    }
    // Applying the edits from the highest offset down keeps the offsets of the edits still to come
    // unchanged.
    std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.start > b.start; });
    for (const Edit &edit : edits)
        insert(edit.data, static_cast<unsigned long>(edit.start), static_cast<unsigned long>(edit.replace));
    seek(4);
    // The form size sits at byte 4. For example, a form of 1000 bytes whose "DIIN" grows from 40
    // to 60 bytes becomes 1020.
    writeBlock(BE64Bytes(static_cast<uint64_t>(int64_t(layout_.formSize) + growth)));

    Layout layout;
    // Rescanning gives later saves the new offsets. On failure layout_ keeps the offsets from
    // before the save.
    if (!scan(layout)) {
        Log().error("The saved chunks of \"%{public}s\" do not read back", name());
        return false;
    }
    layout_ = std::move(layout);
    return true;
}

} // namespace kmr::tl
