#pragma once

#include "platform/appkit/Color.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/View.h"

#include <QColor>

#include <optional>

namespace appkit {

// Artwork as the browsers' artwork layers show it: the image filling the view (cut to fit, centred), clipped
// to a rounded rectangle with a radius per corner, or to an ellipse; and, where there is no image, a dashed
// outline (the placeholder). The outline follows the clip shape inset by half its width, with butt caps and
// round joins; its dash pattern is in points, as Core Animation's is ({15, 5} at width 2 is Qt's {7.5, 2.5}),
// and starts at the top edge, right of the top-left corner. Main thread only.
class ArtworkView : public View {
public:
    struct CornerRadii {
        double topLeft = 0;
        double topRight = 0;
        double bottomRight = 0;
        double bottomLeft = 0;
        bool operator==(const CornerRadii &) const = default;
    };

    explicit ArtworkView(QWidget *parent = nullptr);

    const Image &image() const { return image_; }
    void setImage(Image image);
    const CornerRadii &cornerRadii() const { return radii_; }
    void setCornerRadii(CornerRadii radii);
    void setCornerRadius(double radius) { setCornerRadii({radius, radius, radius, radius}); }
    bool masksToEllipse() const { return ellipse_; }
    void setMasksToEllipse(bool ellipse);

    // The outline drawn while there is no image (width 0: none).
    void setOutline(Color color, double width, std::vector<double> dashPattern);
    double outlineWidth() const { return outlineWidth_; }

    // The hover look: while dimmed the view draws at half opacity, its image blurred by a Gaussian of the blur
    // radius (in points; 0 leaves it sharp). The blurred copy is made once per image, on first need.
    bool isDimmed() const { return dimmed_; }
    void setDimmed(bool dimmed);
    double blurRadius() const { return blurRadius_; }
    void setBlurRadius(double radius);
    static constexpr double dimmedOpacity = 0.5;

    // The clip shape for a rectangle (public for the views that draw on artwork).
    QPainterPath shape(const QRectF &rect) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Image image_;
    CornerRadii radii_;
    bool ellipse_ = false;
    Color outlineColor_ = Color::genericGray(0.75);
    double outlineWidth_ = 0;
    std::vector<double> dashPattern_;
    bool dimmed_ = false;
    double blurRadius_ = 0;
    // The blurred copy of image_, and what it was made from.
    QImage blurred_;
    qint64 blurredKey_ = 0;
    double blurredRadius_ = 0;
};

// The image blurred by a Gaussian whose standard deviation is the radius in pixels, edges extended; the
// same image for a radius of 0 or less. Any thread.
QImage gaussianBlurred(const QImage &image, double radius);

} // namespace appkit
