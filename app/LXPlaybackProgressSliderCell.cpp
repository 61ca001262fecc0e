/*
 * Computes the slider's bar rectangle from a control's bounds and paints a rounded track with the
 * played part over it; the height scale set by the slider is its only changing state.
 */
#include "app/LXPlaybackProgressSliderCell.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

QRectF LXPlaybackProgressSliderCell::standardBarRect(const QRectF &bounds, bool flipped) {
    (void)flipped;
    // Bounds 160 × 12 give y = (12 − 4) / 2 = 4 and a height of 4.
    return {bounds.x(), bounds.y() + (bounds.height() - barThickness) / 2, bounds.width(), barThickness};
}

QRectF LXPlaybackProgressSliderCell::barRectFlipped(const QRectF &bounds, bool flipped) const {
    const QRectF standard = standardBarRect(bounds, flipped);
    // At scale 1.25 that 4-point bar becomes 5 high with y = 6 − 2.5 = 3.5, growing equally up and
    // down.
    const double height = standard.height() * heightScale_;
    return {standard.x(), standard.center().y() - height / 2, standard.width(), height};
}

QRectF LXPlaybackProgressSliderCell::knobRectFlipped(bool flipped) const {
    (void)flipped;
    return {};
}

void LXPlaybackProgressSliderCell::drawBarInside(QPainter &painter, const QRectF &rect, double value, double minimum,
                                                 double maximum, const QWidget *appearanceOf) const {
    // A radius of half the height rounds each end into a full semicircle.
    const double radius = rect.height() * 0.5;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QPainterPath track;
    track.addRoundedRect(rect, radius, radius);
    painter.fillPath(track, backgroundColor_.resolved(appearanceOf));

    // Value 30 in a range of 0 to 120 gives 0.25, a played width of 40 on a 160-wide bar.
    const double fraction = (value - minimum) / (maximum - minimum);
    QPainterPath played;
    played.addRoundedRect(QRectF(rect.x(), rect.y(), rect.width() * fraction, rect.height()), radius, radius);
    // Clipped to the track, a short played part keeps inside the track's rounded end.
    painter.setClipPath(track);
    const QColor fill = fillColor_.resolved(appearanceOf);
    // 10 % towards black, as a shadow of the colour.
    const QColor shadow =
        QColor::fromRgbF(fill.redF() * 0.9f, fill.greenF() * 0.9f, fill.blueF() * 0.9f, fill.alphaF());
    // From the colour at the bottom to its shadow at the top.
    QLinearGradient gradient(QPointF(0, rect.bottom()), QPointF(0, rect.top()));
    gradient.setColorAt(0, fill);
    gradient.setColorAt(1, shadow);
    painter.fillPath(played, gradient);
    // Restoring drops the clip, pen and antialiasing before anything else is painted.
    painter.restore();
}

void LXPlaybackProgressSliderCell::drawKnob(QPainter &painter) const {
    (void)painter;
}
