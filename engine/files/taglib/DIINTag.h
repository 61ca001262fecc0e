#pragma once

#include <taglib/tag.h>

namespace kmr::tl::DIIN {

// The edited-master information of a DSDIFF file ("DIIN"), as far as a generic tag reaches: the
// title ("DITI") and the artist ("DIAR"). The other generic fields have no place in it: they read
// empty and their setters change nothing.
class Tag final : public TagLib::Tag {
public:
    TagLib::String title() const override { return title_; }
    TagLib::String artist() const override { return artist_; }
    TagLib::String album() const override { return {}; }
    TagLib::String comment() const override { return {}; }
    TagLib::String genre() const override { return {}; }
    unsigned int year() const override { return 0; }
    unsigned int track() const override { return 0; }

    void setTitle(const TagLib::String &s) override { title_ = s; }
    void setArtist(const TagLib::String &s) override { artist_ = s; }
    void setAlbum(const TagLib::String &) override {}
    void setComment(const TagLib::String &) override {}
    void setGenre(const TagLib::String &) override {}
    void setYear(unsigned int) override {}
    void setTrack(unsigned int) override {}

private:
    TagLib::String title_;
    TagLib::String artist_;
};

} // namespace kmr::tl::DIIN
