#include "platform/appkit/SearchField.h"

#include "platform/appkit/Color.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPen>

namespace appkit {

namespace {

// A magnifier drawn for the field (not one of the symbols the application names).
QIcon magnifierIcon(const QWidget *field) {
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Color::secondaryLabelColor().resolved(field), 3.0);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawEllipse(QRectF(5, 5, 15, 15));
    painter.drawLine(QPointF(18, 18), QPointF(26, 26));
    painter.end();
    image.setDevicePixelRatio(2.0);
    return QIcon(QPixmap::fromImage(image));
}

} // namespace

SearchField::SearchField(QWidget *parent) : TextField(parent) {
    setClearButtonEnabled(true);
    magnifier_ = QLineEdit::addAction(magnifierIcon(this), QLineEdit::LeadingPosition);
}

void SearchField::changeEvent(QEvent *event) {
    TextField::changeEvent(event);
    // The magnifier is a picture in the appearance's colour: a new appearance draws it anew.
    if (event->type() == QEvent::PaletteChange && magnifier_ != nullptr)
        magnifier_->setIcon(magnifierIcon(this));
}

void SearchField::textDidChange() {
    sendAction();
    TextField::textDidChange();
}

bool SearchField::performCommand(const Selector &selector) {
    if (selector == "cancelOperation:" && !text().isEmpty()) {
        setStringValue({});
        sendAction();
        return true;
    }
    return TextField::performCommand(selector);
}

} // namespace appkit
