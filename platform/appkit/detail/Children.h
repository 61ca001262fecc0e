#pragma once

#include <QObject>

#include <vector>

namespace appkit::detail {

// The children of a type of ours. Qt's findChildren matches by meta-object, and our widget classes have
// none of their own (no Q_OBJECT): it would take every QAbstractButton for a Button.
template <typename T>
std::vector<T *> childrenOfType(const QObject &parent, Qt::FindChildOptions options = Qt::FindChildrenRecursively) {
    std::vector<T *> found;
    for (QObject *child : parent.findChildren<QObject *>(QString(), options)) {
        if (auto *typed = dynamic_cast<T *>(child))
            found.push_back(typed);
    }
    return found;
}

} // namespace appkit::detail
