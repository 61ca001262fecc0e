#include "platform/appkit/Animation.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace appkit::Animation {

namespace {

// Core Animation's ease-in-ease-out: the cubic Bézier (0.42, 0), (0.58, 1).
QEasingCurve easeInEaseOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

// One running animation of a kind per widget: a new one interrupts the old. `settle` puts the widget in
// its end state when the animation finishes or is interrupted (never while the widget is being destroyed);
// the completion is told in every case, once.
class Runner : public QVariantAnimation {
public:
    Runner(QWidget *owner, const char *kind, std::function<void(double)> step, std::function<void(bool)> settle,
           Completion completion)
        : QVariantAnimation(owner), step_(std::move(step)), settle_(std::move(settle)),
          completion_(std::move(completion)) {
        setObjectName(QLatin1String(kind));
        setEasingCurve(easeInEaseOut());
        setStartValue(0.0);
        setEndValue(1.0);
        QObject::connect(this, &QVariantAnimation::valueChanged, this,
                         [this](const QVariant &value) { step_(value.toDouble()); });
        QObject::connect(this, &QAbstractAnimation::finished, this, [this] {
            step_(1.0);
            end(true);
            deleteLater();
        });
    }
    ~Runner() override {
        settle_ = nullptr;
        end(false);
    }

    void interrupt() {
        end(false);
        stop();
        deleteLater();
    }

private:
    void end(bool finished) {
        if (std::function<void(bool)> settle = std::move(settle_))
            settle(finished);
        if (Completion completion = std::move(completion_))
            completion(finished);
    }

    std::function<void(double)> step_;
    std::function<void(bool)> settle_;
    Completion completion_;
};

// A picture of a widget's old look over the widget, drawn at an opacity. The painter's opacity blends the
// picture straight onto what lies below: an opacity effect would first draw it into a pixmap of its own of
// the widget's size, on every frame.
class Picture : public QWidget {
public:
    Picture(QWidget *parent, QPixmap pixmap) : QWidget(parent), pixmap_(std::move(pixmap)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setOpacity(double opacity) {
        if (opacity == opacity_)
            return;
        opacity_ = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        if (opacity_ <= 0)
            return;
        QPainter painter(this);
        painter.setOpacity(opacity_);
        painter.drawPixmap(0, 0, pixmap_);
    }

private:
    QPixmap pixmap_;
    double opacity_ = 1.0;
};

void interruptRunning(QWidget *owner, const char *kind) {
    const auto running = owner->findChildren<QVariantAnimation *>(QLatin1String(kind), Qt::FindDirectChildrenOnly);
    for (QVariantAnimation *animation : running) {
        if (auto *runner = dynamic_cast<Runner *>(animation))
            runner->interrupt();
    }
}

void run(QWidget *owner, const char *kind, std::function<void(double)> step, std::function<void(bool)> settle,
         Completion completion, double duration) {
    interruptRunning(owner, kind);
    auto *runner = new Runner(owner, kind, std::move(step), std::move(settle), std::move(completion));
    runner->setDuration(std::max(0, static_cast<int>(duration * 1000)));
    runner->start();
}

} // namespace

void fade(QWidget *widget, double toOpacity, Completion completion, double duration) {
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(widget);
        effect->setOpacity(widget->isVisible() ? 1.0 : 0.0);
        widget->setGraphicsEffect(effect);
    }
    if (toOpacity > 0 && !widget->isVisible()) {
        effect->setOpacity(0.0);
        widget->show();
    }
    const double from = effect->opacity();
    run(
        widget, "appkit.fade",
        [effect, from, toOpacity](double progress) { effect->setOpacity(from + (toOpacity - from) * progress); },
        [widget, toOpacity](bool finished) {
            if (!finished)
                return;
            if (toOpacity <= 0)
                widget->hide();
            // Fully opaque again: the effect would only slow the painting down.
            if (toOpacity >= 1)
                widget->setGraphicsEffect(nullptr);
        },
        std::move(completion), duration);
}

void transition(QWidget *widget, Transition kind, const std::function<void()> &change, Completion completion,
                double duration) {
    QWidget *parent = widget->parentWidget();
    if (parent == nullptr || !widget->isVisible()) {
        change();
        if (completion)
            completion(true);
        return;
    }
    // A transition still running ends first, so that the picture below shows the widget at rest.
    interruptRunning(widget, "appkit.transition");
    auto *before = new Picture(parent, widget->grab());
    before->setGeometry(widget->geometry());
    before->show();
    before->raise();
    change();
    const QRect place = widget->geometry();
    QPointer<Picture> overlay(before);
    run(
        widget, "appkit.transition",
        [overlay, kind, place, widget](double progress) {
            if (overlay == nullptr)
                return;
            overlay->setOpacity(1.0 - progress);
            if (kind == Transition::pushFromTop) {
                // The old look leaves downwards while the new one comes in from the top.
                overlay->move(place.x(), place.y() + static_cast<int>(place.height() * progress));
                widget->move(place.x(), place.y() - static_cast<int>(place.height() * (1.0 - progress)));
            }
        },
        [overlay, widget, place](bool) {
            widget->move(place.topLeft());
            if (overlay != nullptr)
                overlay->deleteLater();
        },
        std::move(completion), duration);
}

void move(QWidget *widget, QPoint to, Completion completion, double duration) {
    const QPoint from = widget->pos();
    run(
        widget, "appkit.move",
        [widget, from, to](double progress) { widget->move(from + QPointF(QPointF(to - from) * progress).toPoint()); },
        {}, std::move(completion), duration);
}

void animate(QWidget *owner, const std::function<void(double progress)> &step, Completion completion, double duration) {
    run(owner, "appkit.animate", step, {}, std::move(completion), duration);
}

} // namespace appkit::Animation
