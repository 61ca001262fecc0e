/*
 * Presents a DSDIFF file's ID3v2 and DIIN tags as one TagLib::Tag, holding only references to
 * both, so both tags must outlive it.
 */
#pragma once

#include "engine/files/taglib/DIINTag.h"

#include <taglib/id3v2tag.h>

namespace kmr::tl {

// The generic view of a DSDIFF file's two tags: a field reads from the ID3v2 tag, or from the DIIN
// tag when the ID3v2 tag has no value for it; a setter writes to both.
class DSDIFFTag final : public TagLib::Tag {
public:
    DSDIFFTag(TagLib::ID3v2::Tag &id3v2Tag, DIIN::Tag &diinTag) : id3v2_(id3v2Tag), diin_(diinTag) {}

    TagLib::String title() const override { return pick(id3v2_.title(), diin_.title()); }
    TagLib::String artist() const override { return pick(id3v2_.artist(), diin_.artist()); }
    TagLib::String album() const override { return pick(id3v2_.album(), diin_.album()); }
    TagLib::String comment() const override { return pick(id3v2_.comment(), diin_.comment()); }
    TagLib::String genre() const override { return pick(id3v2_.genre(), diin_.genre()); }
    // A year of 0 counts as missing; the DIIN tag always reports 0.
    unsigned int year() const override { return id3v2_.year() ? id3v2_.year() : diin_.year(); }
    unsigned int track() const override { return id3v2_.track() ? id3v2_.track() : diin_.track(); }

    void setTitle(const TagLib::String &s) override {
        id3v2_.setTitle(s);
        // The DIIN tag keeps only the title and the artist; its other setters change nothing, so
        // those fields reach only the ID3v2 tag.
        diin_.setTitle(s);
    }
    void setArtist(const TagLib::String &s) override {
        id3v2_.setArtist(s);
        diin_.setArtist(s);
    }
    void setAlbum(const TagLib::String &s) override {
        id3v2_.setAlbum(s);
        diin_.setAlbum(s);
    }
    void setComment(const TagLib::String &s) override {
        id3v2_.setComment(s);
        diin_.setComment(s);
    }
    void setGenre(const TagLib::String &s) override {
        id3v2_.setGenre(s);
        diin_.setGenre(s);
    }
    void setYear(unsigned int i) override {
        id3v2_.setYear(i);
        diin_.setYear(i);
    }
    void setTrack(unsigned int i) override {
        id3v2_.setTrack(i);
        diin_.setTrack(i);
    }

private:
    // An empty first string falls back to the second. Because a setter writes to both tags,
    // setting an empty title empties both.
    static TagLib::String pick(const TagLib::String &first, const TagLib::String &second) {
        return first.isEmpty() ? second : first;
    }

    TagLib::ID3v2::Tag &id3v2_;
    DIIN::Tag &diin_;
};

} // namespace kmr::tl
