#pragma once

#include "library/LXArtistAlbumSummary.h"

#include "platform/appkit/ArtworkView.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/CollectionViewElement.h"
#include "platform/appkit/CycleTimer.h"
#include "platform/appkit/TextField.h"

#include <QImage>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LXLibrary;

// The header of one album section of the artist detail (100 points high): the album's artwork, 80 × 80 at
// (10, 10) with corners of 4, cycling every 5 s through several images or showing a dashed grey outline for
// none; beside it the album title, the artist name and a summary of discs, tracks and duration. While the
// pointer is over the artwork, the artwork dims and blurs and a play button plays the album. Main thread only.
class LXArtistAlbumHeader : public appkit::CollectionViewElement {
public:
    static constexpr const char *identifier = "LXArtistAlbumHeader";
    static constexpr double height = 100;

    explicit LXArtistAlbumHeader(QWidget *parent = nullptr);

    // What the header shows and plays; set by the detail before it configures the header.
    std::optional<std::int64_t> album;
    std::shared_ptr<LXLibrary> library;

    // Texts and artwork; none empties the texts and shows the outline. Restarts the artwork's cycle, so that
    // a header configured again cycles only its new images.
    virtual void configure(const std::optional<LXArtistAlbumSummary> &summary);
    virtual void setArtwork(const std::vector<QImage> &images);
    void prepareForReuse() override;

    // Plays the album from its start; nothing without an album or a library.
    void play(appkit::Object *sender);

    appkit::ArtworkView *artView() const { return artView_; }
    appkit::Button *playButton() const { return playButton_; }
    appkit::TextField *albumTextField() const { return albumTextField_; }
    appkit::TextField *artistTextField() const { return artistTextField_; }
    appkit::TextField *summaryTextField() const { return summaryTextField_; }
    bool isCycling() const { return timer_.isCycling(); }
    // The image shown, in the order configured; none for the outline.
    std::optional<std::size_t> shownImage() const { return shownImage_; }

    void mouseEntered(const appkit::Event &event) override;
    void mouseExited(const appkit::Event &event) override;

private:
    class HoverArea;

    QPointer<appkit::ArtworkView> artView_;
    QPointer<appkit::Button> playButton_;
    QPointer<appkit::TextField> albumTextField_;
    QPointer<appkit::TextField> artistTextField_;
    QPointer<appkit::TextField> summaryTextField_;
    appkit::CycleTimer timer_{"LXArtistAlbumHeader"};
    std::optional<std::size_t> shownImage_;
};
