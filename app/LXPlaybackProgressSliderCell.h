#pragma once

#include "platform/appkit/Color.h"

#include <QRectF>

class QPainter;
class QWidget;

// What draws the player status bar's position slider: a thin, fully rounded bar without a knob, the
// unplayed track in the quaternary label colour and, over it, the played part in the accent colour with a
// slight vertical gradient. The bar's height is scaled by heightScale (1.0 at rest, up to 1.25 while the
// pointer is over the slider) about the standard bar's centre line. Main thread only.
class LXPlaybackProgressSliderCell {
public:
    // The standard bar's thickness, in points.
    static constexpr double barThickness = 4.0;

    double heightScale() const { return heightScale_; }
    void setHeightScale(double scale) { heightScale_ = scale; }
    const appkit::Color &backgroundColor() const { return backgroundColor_; }
    const appkit::Color &fillColor() const { return fillColor_; }

    // The standard bar in a control of those bounds: the full width, barThickness high, centred vertically.
    // In unflipped coordinates (y up) its origin is its bottom edge, in flipped ones its top edge; for a
    // centred bar both are the same number.
    static QRectF standardBarRect(const QRectF &bounds, bool flipped);
    // The standard bar with its height scaled about its centre line; x and width unchanged.
    QRectF barRectFlipped(const QRectF &bounds, bool flipped) const;
    // No knob.
    QRectF knobRectFlipped(bool flipped) const;

    // Draws the track and the played fraction (value - minimum) / (maximum - minimum) in the bar rectangle,
    // in the colours of the widget's appearance. The range must not be empty.
    void drawBarInside(QPainter &painter, const QRectF &rect, double value, double minimum, double maximum,
                       const QWidget *appearanceOf) const;
    void drawKnob(QPainter &painter) const;

private:
    double heightScale_ = 1.0;
    appkit::Color backgroundColor_ = appkit::Color::quaternaryLabelColor();
    appkit::Color fillColor_ = appkit::Color::controlAccentColor();
};
