/*
 * Shows a file URL as a row of tool buttons, one per path component from the root down, with
 * separators and an ellipsis painted between them. setURL rebuilds the item list and the buttons
 * together, keeping button index equal to item index. layOutItems then fits them to the current
 * width by hiding components after the first behind the ellipsis and eliding the last title. It
 * runs again on resize, font change and style change. The separator and ellipsis rectangles it
 * computes are what paintEvent draws; the buttons paint themselves. A click records its item
 * before the action is sent.
 */
#include "platform/appkit/PathControl.h"

#include "platform/appkit/PlainText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QToolButton>

#include <algorithm>

namespace appkit {

namespace {

// Space at each end of the row, counted by both size hints and the layout.
constexpr int margin = 2;
// Space on each side of a separator's glyph.
constexpr int spacing = 2;

QString separatorText() {
    return QStringLiteral("\u203a");
}

QString ellipsisText() {
    return QStringLiteral("\u2026");
}

} // namespace

// Fixed vertically, so only the width varies; the height comes from minimumSizeHint.
PathControl::PathControl(QWidget *parent) : QWidget(parent), Control(static_cast<QWidget &>(*this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void PathControl::setURL(std::optional<foundation::URL> url) {
    url_ = std::move(url);
    rebuild();
}

void PathControl::rebuild() {
    items_.clear();
    // No URL or a non-file URL leaves no items, so no buttons and an empty row.
    if (url_ && url_->isFileURL()) {
        // From the root down to the URL itself.
        std::vector<PathItem> reversed;
        foundation::URL at = *url_;
        for (;;) {
            reversed.push_back(PathItem{at.lastPathComponent(), at});
            // Walks up one component at a time. For example, /Users/a/b.txt gives b.txt, a, Users,
            // / and then stops at the root; reversed, that is four items.
            if (at.path() == "/")
                break;
            at = at.deletingLastPathComponent();
        }
        items_.assign(reversed.rbegin(), reversed.rend());
    }
    // Buttons are recreated rather than reused; each new one captures its index into items_, not
    // the item itself.
    for (QToolButton *button : buttons_)
        delete button;
    buttons_.clear();
    for (std::size_t index = 0; index < items_.size(); ++index) {
        auto *button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setText(plainMnemonicText(QString::fromStdString(items_[index].title)));
        QObject::connect(button, &QToolButton::clicked, this, [this, index] {
            // The captured index is checked against the current list before it is read.
            if (index < items_.size()) {
                clicked_ = items_[index];
                sendAction();
            }
        });
        buttons_.push_back(button);
    }
    // The size hint changes with the items; the layout then places the new buttons at the current
    // width.
    updateGeometry();
    layOutItems();
}

QSize PathControl::buttonSize(const QString &text) const {
    // As a text-only tool button measures itself, so that a button placed at this size shows the text whole.
    QStyleOptionToolButton option;
    option.initFrom(this);
    option.state |= QStyle::State_AutoRaise;
    option.subControls = QStyle::SC_ToolButton;
    option.toolButtonStyle = Qt::ToolButtonTextOnly;
    option.text = text;
    const QFontMetrics metrics = fontMetrics();
    QSize textSize = metrics.size(Qt::TextShowMnemonic, text);
    textSize.rwidth() += 2 * metrics.horizontalAdvance(QLatin1Char(' '));
    option.rect.setSize(textSize);
    return style()->sizeFromContents(QStyle::CT_ToolButton, &option, textSize, this);
}

int PathControl::separatorWidth() const {
    // For a glyph 6 pixels wide: 2 + 6 + 2 = 10 pixels.
    return spacing + fontMetrics().horizontalAdvance(separatorText()) + spacing;
}

int PathControl::ellipsisWidth() const {
    // Spaced as a component is, so that it reads as the folders it stands for.
    return buttonSize(ellipsisText()).width();
}

QSize PathControl::sizeHint() const {
    int width = 2 * margin;
    for (std::size_t index = 0; index < items_.size(); ++index) {
        if (index > 0)
            width += separatorWidth();
        width += buttonSize(plainMnemonicText(QString::fromStdString(items_[index].title))).width();
    }
    // Never smaller than the minimum, so even a path of only the root reports at least the fixed
    // minimum size.
    return QSize(width, minimumSizeHint().height()).expandedTo(minimumSizeHint());
}

QSize PathControl::minimumSizeHint() const {
    // A file URL's first component is always the root.
    const QSize root = buttonSize(QStringLiteral("/"));
    // A last component cut to one wide letter on each side of an ellipsis.
    const QSize last = buttonSize(QStringLiteral("W") + ellipsisText() + QStringLiteral("W"));
    // Two separators are counted: one from the root to the ellipsis and one from the ellipsis to
    // the last component.
    const int width = 2 * margin + root.width() + 2 * separatorWidth() + ellipsisWidth() + last.width();
    return QSize(width, std::max(root.height(), last.height()));
}

void PathControl::layOutItems() {
    separators_.clear();
    ellipsis_ = QRect();
    // A repaint is scheduled before the early return because the marks have just been cleared.
    update();
    const std::size_t count = items_.size();
    if (count == 0)
        return;
    const QFontMetrics metrics = fontMetrics();
    const int available = width() - 2 * margin;
    const int separator = separatorWidth();
    const int ellipsis = ellipsisWidth();
    std::vector<int> widths;
    for (const PathItem &item : items_)
        widths.push_back(buttonSize(plainMnemonicText(QString::fromStdString(item.title))).width());

    // The components from `shown` on follow the first; those before it are collapsed into the ellipsis.
    const auto needed = [&](std::size_t shown) {
        int total = widths.front();
        if (shown > 1)
            total += separator + ellipsis;
        for (std::size_t index = shown; index < count; ++index)
            total += separator + widths[index];
        return total;
    };
    std::size_t shown = 1;
    // Hides components nearest the root first and never the last one: shown stops at count − 1.
    // With count 2, nothing can be hidden.
    while (shown + 1 < count && needed(shown) > available)
        ++shown;
    // Pixels still missing once only the first, the ellipsis and the last remain; the last button
    // shrinks by this much.
    const int over = std::max(0, needed(shown) - available);

    const QString lastTitle = QString::fromStdString(items_.back().title);
    QString lastText = plainMnemonicText(lastTitle);
    const int lastWidth = std::max(0, widths.back() - over);
    if (over > 0) {
        // The button's padding around its text, kept whole so that only the text gives up width.
        const int chrome = widths.back() - metrics.size(Qt::TextShowMnemonic, lastText).width();
        // The raw title is elided before ampersands are doubled, so elision cannot split a doubled
        // ampersand.
        lastText = plainMnemonicText(metrics.elidedText(lastTitle, Qt::ElideMiddle, std::max(0, lastWidth - chrome)));
    }
    // The text is set only when it differs, not on every resize.
    if (buttons_.back()->text() != lastText)
        buttons_.back()->setText(lastText);

    const int height = buttonSize(QStringLiteral("/")).height();
    // Buttons are centred vertically, while separators and the ellipsis span the full height.
    const int top = (this->height() - height) / 2;
    int x = margin;
    const auto place = [&](std::size_t index) {
        // Only the last button takes the shrunk width; the others keep their measured widths.
        const int width = index + 1 == count ? lastWidth : widths[index];
        buttons_[index]->setGeometry(x, top, width, height);
        buttons_[index]->show();
        x += width;
    };
    place(0);
    if (shown > 1) {
        separators_.emplace_back(x, 0, separator, this->height());
        x += separator;
        ellipsis_ = QRect(x, 0, ellipsis, this->height());
        x += ellipsis;
    }
    // Hides components 1 to shown − 1, which the ellipsis stands for; with shown equal to 1, none
    // are hidden.
    for (std::size_t index = 1; index < shown; ++index)
        buttons_[index]->hide();
    for (std::size_t index = shown; index < count; ++index) {
        separators_.emplace_back(x, 0, separator, this->height());
        x += separator;
        place(index);
    }
}

bool PathControl::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::ParentChange: noteParentChange(); break;
    case QEvent::FontChange:
    case QEvent::StyleChange:
        // Every measurement depends on the font and style, so both the hints and the positions are
        // recomputed.
        updateGeometry();
        layOutItems();
        break;
    default: break;
    }
    return QWidget::event(event);
}

void PathControl::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The layout depends on the width, so each resize fits the row again.
    layOutItems();
}

void PathControl::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // Drawn in the window text colour; isEnabled() is passed to the style so a disabled control
    // draws them as such.
    for (const QRect &separator : separators_)
        style()->drawItemText(&painter, separator, Qt::AlignCenter, palette(), isEnabled(), separatorText(),
                              QPalette::WindowText);
    if (!ellipsis_.isNull())
        style()->drawItemText(&painter, ellipsis_, Qt::AlignCenter, palette(), isEnabled(), ellipsisText(),
                              QPalette::WindowText);
}

} // namespace appkit
