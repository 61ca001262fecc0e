#pragma once

#include <QDBusMessage>
#include <QObject>

#include <vector>

namespace test_support {

// Keeps every D-Bus signal delivered to its slot, whole and in order; connect a bus's signals to `record`.
class DBusSignalRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<QDBusMessage> messages;
public Q_SLOTS:
    void record(const QDBusMessage &message) { messages.push_back(message); }
};

} // namespace test_support
