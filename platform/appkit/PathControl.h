#pragma once

#include "platform/appkit/Control.h"
#include "platform/foundation/URL.h"

#include <QRect>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QToolButton;

namespace appkit {

// A path control (NSPathControl) in its standard style: the components of a file URL's path, each a
// clickable item; a click sends the action with clickedPathItem() the item. Main thread only.
//
// It fits the width it is given, as the platform's does, and never asks its window for more: when the
// components do not fit, those between the first and the last give way to an ellipsis, the ones nearest the
// first going first; when the first, the ellipsis and the last alone do not fit, the last is elided in its
// middle. Its minimum size is the same for every path, so that a deep folder cannot widen the window.
class PathControl : public QWidget, public Control {
public:
    struct PathItem {
        std::string title;
        foundation::URL url;
    };

    explicit PathControl(QWidget *parent = nullptr);

    const std::optional<foundation::URL> &url() const { return url_; }
    void setURL(std::optional<foundation::URL> url);
    const std::vector<PathItem> &pathItems() const { return items_; }
    // The item of the last click.
    const std::optional<PathItem> &clickedPathItem() const { return clicked_; }

    // Every component at full length.
    QSize sizeHint() const override;
    // The root, the ellipsis and a last component cut to a character on each side of an ellipsis, whatever
    // the path.
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    // Shows and places the components that fit the current width, and the marks between them.
    void layOutItems();
    // The size of a component's button showing the text.
    QSize buttonSize(const QString &text) const;
    int separatorWidth() const;
    int ellipsisWidth() const;

    std::optional<foundation::URL> url_;
    std::vector<PathItem> items_;
    std::optional<PathItem> clicked_;
    std::vector<QToolButton *> buttons_;
    // Where the separators and the ellipsis are drawn.
    std::vector<QRect> separators_;
    QRect ellipsis_;
};

} // namespace appkit
