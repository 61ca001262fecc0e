#pragma once

#include "platform/appkit/ClickGestureRecognizer.h"
#include "platform/appkit/Control.h"
#include "platform/appkit/Image.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace appkit {

// An image view (NSImageView): draws its image scaled as asked, centred; a template image in the control
// text colour. Gesture recognisers added to it are held by it. Main thread only.
class ImageView : public QWidget, public Control {
public:
    // AppKit's scalings, with their values.
    enum class Scaling : int { proportionallyDown = 0, axesIndependently = 1, none = 2, proportionallyUpOrDown = 3 };

    explicit ImageView(QWidget *parent = nullptr);

    const Image &image() const { return image_; }
    void setImage(Image image);
    Scaling imageScaling() const { return scaling_; }
    void setImageScaling(Scaling scaling);

    void addGestureRecognizer(std::shared_ptr<ClickGestureRecognizer> recognizer);
    const std::vector<std::shared_ptr<ClickGestureRecognizer>> &gestureRecognizers() const { return recognizers_; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Image image_;
    Scaling scaling_ = Scaling::proportionallyDown;
    std::vector<std::shared_ptr<ClickGestureRecognizer>> recognizers_;
};

} // namespace appkit
