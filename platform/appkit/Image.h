#pragma once

#include "platform/foundation/Data.h"

#include <QImage>
#include <QSizeF>

#include <optional>
#include <string>

class QColor;
class QPixmap;
class QWidget;

namespace appkit {

// An image (NSImage) over a QImage: pixels with a scale, so that its size is in points (pixels / scale).
// A template image (the symbols) is a shape whose colour the drawing view chooses. A value, cheap to copy;
// safe to make, copy and read on any thread (only pixmap() is for the main thread).
class Image {
public:
    Image() = default;
    explicit Image(QImage image, double scale = 1.0);

    // Decodes any format Qt reads. Nothing for data that is not an image, or for one whose pixels would
    // take more than 256 MB (files are untrusted: a header may claim any size).
    static std::optional<Image> fromData(const foundation::Data &data);
    // What the widget shows now, at the screen's scale.
    static Image grab(QWidget *widget);
    // The images AppKit names (the Touch Bar's transport templates), as our symbols; nothing for others.
    static std::optional<Image> named(const std::string &name);

    bool isNull() const noexcept { return image_.isNull(); }
    // In points.
    QSizeF size() const noexcept;
    double scale() const noexcept { return scale_; }
    const QImage &qimage() const noexcept { return image_; }

    bool isTemplate() const noexcept { return template_; }
    void setTemplate(bool isTemplate) noexcept { template_ = isTemplate; }
    const std::string &accessibilityDescription() const noexcept { return accessibilityDescription_; }
    void setAccessibilityDescription(std::string description) { accessibilityDescription_ = std::move(description); }

    // A template image in the colour (its alpha kept); other images unchanged.
    QImage tinted(const QColor &color) const;
    // PNG bytes; nothing for a null image.
    std::optional<foundation::Data> pngData() const;
    // With the device pixel ratio set from the scale. Main thread.
    QPixmap pixmap() const;

    // Same pixels, scale and template flag.
    bool operator==(const Image &other) const;

private:
    QImage image_;
    double scale_ = 1.0;
    bool template_ = false;
    std::string accessibilityDescription_;
};

// AppKit's names of the Touch Bar transport images.
namespace ImageName {
inline constexpr const char *touchBarPlayTemplate = "NSTouchBarPlayTemplate";
inline constexpr const char *touchBarPauseTemplate = "NSTouchBarPauseTemplate";
inline constexpr const char *touchBarRewindTemplate = "NSTouchBarRewindTemplate";
inline constexpr const char *touchBarFastForwardTemplate = "NSTouchBarFastForwardTemplate";
} // namespace ImageName

} // namespace appkit
