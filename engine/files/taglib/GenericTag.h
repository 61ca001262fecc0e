#pragma once

#include <taglib/tag.h>

namespace kmr::tl {

// A tag of the seven generic fields, held in memory only: the tag of a file class whose format
// carries no tag of its own.
class GenericTag final : public TagLib::Tag {
public:
    TagLib::String title() const override { return title_; }
    TagLib::String artist() const override { return artist_; }
    TagLib::String album() const override { return album_; }
    TagLib::String comment() const override { return comment_; }
    TagLib::String genre() const override { return genre_; }
    unsigned int year() const override { return year_; }
    unsigned int track() const override { return track_; }

    void setTitle(const TagLib::String &s) override { title_ = s; }
    void setArtist(const TagLib::String &s) override { artist_ = s; }
    void setAlbum(const TagLib::String &s) override { album_ = s; }
    void setComment(const TagLib::String &s) override { comment_ = s; }
    void setGenre(const TagLib::String &s) override { genre_ = s; }
    void setYear(unsigned int i) override { year_ = i; }
    void setTrack(unsigned int i) override { track_ = i; }

private:
    TagLib::String title_, artist_, album_, comment_, genre_;
    unsigned int year_ = 0;
    unsigned int track_ = 0;
};

} // namespace kmr::tl
