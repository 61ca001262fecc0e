#include "platform/appkit/MainQueuePump.h"

#include "platform/dispatch/MainQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <utility>

namespace appkit {

namespace {

std::atomic<QObject *> pumpObject{nullptr};
std::atomic<bool> pending{false};
// Counts the turn events made. A waking thread makes its event and hands it to Qt, which passes it to the
// main thread under its own futex-based locks, invisible to ThreadSanitizer: this count's release and
// acquire tell it that the event was made before the main thread reads it.
std::atomic<std::uint64_t> turnsMade{0};
// A pump taken out stays allocated: a wake hook running on another thread may still post to it.
QObject *retiredPump = nullptr;

QEvent::Type turnEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class Pump final : public QObject {
public:
    bool event(QEvent *event) override {
        turnsMade.load(std::memory_order_acquire);
        if (event->type() != turnEventType())
            return QObject::event(event);
        // Cleared first: a block of this turn may need the next turn.
        pending.store(false);
        dispatch::drainMainQueueOnce();
        return true;
    }
};

void wake() noexcept {
    QObject *object = pumpObject.load(std::memory_order_acquire);
    if (object == nullptr || pending.exchange(true))
        return;
    auto *turn = new QEvent(turnEventType());
    turnsMade.fetch_add(1, std::memory_order_release);
    QCoreApplication::postEvent(object, turn, Qt::LowEventPriority);
}

} // namespace

void MainQueuePump::install() {
    if (pumpObject.load() != nullptr)
        return;
    turnEventType();
    QObject *pump = retiredPump != nullptr ? std::exchange(retiredPump, nullptr) : new Pump;
    pumpObject.store(pump, std::memory_order_release);
    dispatch::setMainQueueWakeHook(&wake);
    // Blocks that arrived before the hook was there wait for a turn too.
    if (!dispatch::mainQueueIsIdle())
        wake();
}

void MainQueuePump::uninstall() {
    dispatch::setMainQueueWakeHook(nullptr);
    if (QObject *pump = pumpObject.exchange(nullptr))
        retiredPump = pump;
    pending.store(false);
}

bool MainQueuePump::isPending() {
    return pending.load();
}

} // namespace appkit
