#pragma once

#include "library/LXArtistAlbumSummary.h"

#include "platform/appkit/CollectionViewElement.h"
#include "platform/appkit/CycleTimer.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LXLibrary;

namespace appkit {
class ArtworkView;
class Button;
class TextField;
} // namespace appkit

// The section header of the album detail: the album's artwork in an 80-point square at (10, 10), its title,
// its artist and a summary line ("2 discs  |  25 tracks  |  1 hour, 23 minutes"). Like the grid's item it
// draws a dashed placeholder for missing artwork and cycles several thumbnails every 5 seconds; with the
// pointer over the square (only there) a play button shows and the artwork dims and blurs. The album detail
// sets the library and the album before it configures the header. Main thread only.
class LXAlbumAlbumHeader : public appkit::CollectionViewElement {
public:
    static const std::string &headerIdentifier();
    static constexpr double hoverBlurRadius = 2;

    explicit LXAlbumAlbumHeader(QWidget *parent = nullptr);
    ~LXAlbumAlbumHeader() override;

    const std::shared_ptr<LXLibrary> &library() const { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) { library_ = std::move(library); }
    std::optional<std::int64_t> album() const { return album_; }
    void setAlbum(std::optional<std::int64_t> album) { album_ = album; }

    // The summary's texts and artwork; none empties the texts and shows the placeholder.
    virtual void configure(const std::optional<LXArtistAlbumSummary> &summary);
    // The placeholder, one thumbnail, or the first of several cycling; restarts the cycling, so that an
    // earlier configuration's thumbnails never come back.
    virtual void showThumbnails(const std::vector<QImage> &thumbnails);
    // Plays the header's album from its start; nothing before the album and the library are set.
    void play(appkit::Object *sender);
    void prepareForReuse() override;

    // "12 tracks  |  47 minutes, 23 seconds": the disc count from two discs on, the track count, and the
    // duration when it is known.
    static std::string summaryLine(const LXArtistAlbumSummary &summary);

    appkit::ArtworkView *artView() const { return artView_; }
    // The empty view over the artwork that takes the pointer.
    QWidget *artViewPlaceholder() const { return artViewPlaceholder_; }
    appkit::Button *playButton() const { return playButton_; }
    appkit::TextField *albumTextField() const { return albumTextField_; }
    appkit::TextField *artistTextField() const { return artistTextField_; }
    appkit::TextField *summaryTextField() const { return summaryTextField_; }
    bool isCycling() const { return timer_.isCycling(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class HoverView;

    void hoverChanged(bool inside);

    appkit::ArtworkView *artView_ = nullptr;
    appkit::View *artViewPlaceholder_ = nullptr;
    appkit::Button *playButton_ = nullptr;
    appkit::TextField *albumTextField_ = nullptr;
    appkit::TextField *artistTextField_ = nullptr;
    appkit::TextField *summaryTextField_ = nullptr;
    appkit::CycleTimer timer_{"LXAlbumAlbumHeader"};
    std::optional<std::int64_t> album_;
    std::shared_ptr<LXLibrary> library_;
};
