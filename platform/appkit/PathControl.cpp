#include "platform/appkit/PathControl.h"

#include "platform/appkit/PlainText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QToolButton>

namespace appkit {

PathControl::PathControl(QWidget *parent) : QWidget(parent), Control(static_cast<QWidget &>(*this)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(2);
}

void PathControl::setURL(std::optional<foundation::URL> url) {
    url_ = std::move(url);
    rebuild();
}

void PathControl::rebuild() {
    items_.clear();
    if (url_ && url_->isFileURL()) {
        // From the root down to the URL itself.
        std::vector<PathItem> reversed;
        foundation::URL at = *url_;
        for (;;) {
            reversed.push_back(PathItem{at.lastPathComponent(), at});
            if (at.path() == "/")
                break;
            at = at.deletingLastPathComponent();
        }
        items_.assign(reversed.rbegin(), reversed.rend());
    }
    QLayout *row = layout();
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (std::size_t index = 0; index < items_.size(); ++index) {
        if (index > 0)
            row->addWidget(new QLabel(QStringLiteral("\u203a")));
        auto *button = new QToolButton;
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setText(plainMnemonicText(QString::fromStdString(items_[index].title)));
        QObject::connect(button, &QToolButton::clicked, this, [this, index] {
            if (index < items_.size()) {
                clicked_ = items_[index];
                sendAction();
            }
        });
        row->addWidget(button);
    }
    static_cast<QHBoxLayout *>(row)->addStretch(1);
}

bool PathControl::event(QEvent *event) {
    if (event->type() == QEvent::ParentChange)
        noteParentChange();
    return QWidget::event(event);
}

} // namespace appkit
