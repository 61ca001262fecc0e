#pragma once

#include "platform/appkit/Control.h"
#include "platform/foundation/URL.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace appkit {

// A path control (NSPathControl) in its standard style: the components of a file URL's path, each a
// clickable item; a click sends the action with clickedPathItem() the item. Main thread only.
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

protected:
    bool event(QEvent *event) override;

private:
    void rebuild();

    std::optional<foundation::URL> url_;
    std::vector<PathItem> items_;
    std::optional<PathItem> clicked_;
};

} // namespace appkit
