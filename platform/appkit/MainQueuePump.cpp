#include "platform/appkit/MainQueuePump.h"

#include "platform/dispatch/MainQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <utility>

namespace appkit {

namespace {

std::atomic<QObject *> pumpObject{nullptr};
std::atomic<bool> pending{false};
// The next turn's event, made on the main thread. A waking thread posts it rather than one of its own: Qt
// hands a posted event to the main thread under futex-based locks that ThreadSanitizer cannot see, so an
// event made on another thread would look like a race to every reader of it on the main thread.
std::atomic<QEvent *> spareTurn{nullptr};
// A pump taken out stays allocated: a wake hook running on another thread may still post to it.
QObject *retiredPump = nullptr;
// Read and written on the main thread only.
MainQueuePump::TurnObserver turnObserver = nullptr;

QEvent::Type turnEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// On the main thread.
void makeSpareTurn() {
    delete spareTurn.exchange(new QEvent(turnEventType()));
}

class Pump final : public QObject {
public:
    bool event(QEvent *event) override {
        if (event->type() != turnEventType())
            return QObject::event(event);
        // Cleared first: a block of this turn may need the next turn, whose event is ready before.
        makeSpareTurn();
        pending.store(false);
        dispatch::drainMainQueueOnce();
        if (turnObserver != nullptr)
            turnObserver();
        return true;
    }
};

void wake() noexcept {
    QObject *object = pumpObject.load(std::memory_order_acquire);
    if (object == nullptr || pending.exchange(true))
        return;
    // Only while a pump is being replaced can the spare be gone.
    QEvent *turn = spareTurn.exchange(nullptr);
    if (turn == nullptr)
        turn = new QEvent(turnEventType());
    QCoreApplication::postEvent(object, turn, Qt::LowEventPriority);
}

} // namespace

void MainQueuePump::install() {
    if (pumpObject.load() != nullptr)
        return;
    turnEventType();
    QObject *pump = retiredPump != nullptr ? std::exchange(retiredPump, nullptr) : new Pump;
    makeSpareTurn();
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

void MainQueuePump::setTurnObserver(TurnObserver observer) {
    turnObserver = observer;
}

} // namespace appkit
