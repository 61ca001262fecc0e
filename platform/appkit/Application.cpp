#include "platform/appkit/Application.h"

#include "platform/appkit/ActionRouter.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/KeyBindings.h"
#include "platform/appkit/MainQueuePump.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/detail/DesktopColorScheme.h"
#include "platform/appkit/detail/FocusTracker.h"
#include "platform/appkit/detail/SignalWatcher.h"
#include "platform/appkit/detail/SingleInstance.h"
#include "platform/dispatch/DispatchPrecondition.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSessionManager>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace appkit {

namespace detail {

// Sees every input event once, as its window receives it from the platform and before any widget does:
// for validation, click counts, monitors and modifier changes; for Tab and button key equivalents ahead of
// Qt's own handling; and Qt's ShortcutOverride, to validate a main-menu item before its shortcut is matched.
class ApplicationEvents : public QObject {
public:
    explicit ApplicationEvents(Application &application) : QObject(qApp), application_(application) {}

    bool eventFilter(QObject *receiver, QEvent *event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            auto &key = static_cast<QKeyEvent &>(*event);
            QWidget *focus = QApplication::focusWidget();
            const bool first = receiver->isWidgetType() && (receiver == focus || focus == nullptr);
            if (first && (key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) != 0)
                UserInterfaceValidator::validateKeyEquivalent(key.keyCombination());
            return false;
        }
        if (!receiver->isWindowType())
            return false;
        noteHoverEvent(static_cast<QWindow &>(*receiver), *event);
        QWidget *window = windowWidget(receiver);
        if (window == nullptr)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease: {
            auto &mouse = static_cast<QMouseEvent &>(*event);
            if (event->type() != QEvent::MouseButtonRelease)
                Event::notePress(mouse);
            application_.currentEvent_ = Event::fromMouseEvent(mouse, window);
            if (event->type() != QEvent::MouseButtonRelease)
                passOverRefusedFirstResponder(*window, mouse, application_.currentEvent_);
            application_.dispatchToMonitors(application_.currentEvent_);
            application_.validator_.noteInput();
            break;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto &key = static_cast<QKeyEvent &>(*event);
            application_.noteModifiers(modifiersAfter(key));
            application_.currentEvent_ = Event::fromKeyEvent(key, window);
            application_.dispatchToMonitors(application_.currentEvent_);
            application_.validator_.noteInput();
            if (event->type() == QEvent::KeyPress) {
                QWidget *focus = window->focusWidget() != nullptr ? window->focusWidget() : window;
                if (KeyBindings::handleTab(focus, key) || KeyBindings::performButtonKeyEquivalent(focus, key))
                    return true;
            }
            break;
        }
        case QEvent::Wheel: application_.validator_.noteInput(); break;
        default: break;
        }
        return false;
    }

private:
    // Qt's leave events miss a view that the pointer left while a popup (a contextual menu) held it: the hovers
    // are checked against the pointer at every move outside a popup, and once the last popup has closed.
    static void noteHoverEvent(QWindow &window, const QEvent &event) {
        if (event.type() == QEvent::MouseMove) {
            if (QApplication::activePopupWidget() == nullptr)
                View::endHoversAwayFrom(static_cast<const QMouseEvent &>(event).globalPosition().toPoint());
        } else if (event.type() == QEvent::Hide && window.type() == Qt::Popup) {
            // Once the popup has gone from Qt's list of the open ones.
            QTimer::singleShot(0, qApp, [] {
                if (QApplication::activePopupWidget() == nullptr)
                    View::endHoversAwayFrom(QCursor::pos());
            });
        }
    }

    // The modifiers held once the event has happened: a modifier key's own press or release counts, whatever
    // state the platform reports with it.
    static Qt::KeyboardModifiers modifiersAfter(const QKeyEvent &key) {
        Qt::KeyboardModifiers modifiers = key.modifiers();
        Qt::KeyboardModifier own = Qt::NoModifier;
        switch (key.key()) {
        case Qt::Key_Shift: own = Qt::ShiftModifier; break;
        case Qt::Key_Control: own = Qt::ControlModifier; break;
        case Qt::Key_Alt: own = Qt::AltModifier; break;
        case Qt::Key_Meta: own = Qt::MetaModifier; break;
        default: return modifiers;
        }
        return key.type() == QEvent::KeyPress ? modifiers | own : modifiers & ~own;
    }

    // AppKit's window makes the view under a mouse-down its first responder only when the views enclosing it
    // agree. Qt gives a widget that takes the focus by clicks the focus and the press before any of its own
    // handlers run: a widget refused is made transparent to the mouse until this press has been delivered,
    // so that both go to what lies beneath it.
    static void passOverRefusedFirstResponder(QWidget &window, const QMouseEvent &mouse, const Event &event) {
        QWidget *hit = window.childAt(mouse.position().toPoint());
        if (hit == nullptr || hit->hasFocus() || !hit->isEnabled() || (hit->focusPolicy() & Qt::ClickFocus) == 0)
            return;
        auto *proposed = dynamic_cast<Responder *>(hit);
        if (proposed == nullptr)
            return;
        for (QWidget *above = hit->parentWidget(); above != nullptr; above = above->parentWidget()) {
            auto *responder = dynamic_cast<Responder *>(above);
            if (responder == nullptr || responder->validateProposedFirstResponder(*proposed, event))
                continue;
            hit->setAttribute(Qt::WA_TransparentForMouseEvents, true);
            // Qt delivers the press (and the double click that may follow it at once) before its timers run.
            QTimer::singleShot(0, hit, [hit] { hit->setAttribute(Qt::WA_TransparentForMouseEvents, false); });
            return;
        }
    }

    // The top-level widget that a Qt window shows.
    static QWidget *windowWidget(QObject *window) {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->windowHandle() == static_cast<QWindow *>(window))
                return widget;
        }
        return nullptr;
    }

    Application &application_;
};

} // namespace detail

EventMonitor::~EventMonitor() {
    if (identifier_ != 0)
        Application::shared().removeMonitor(identifier_);
}

EventMonitor::EventMonitor(EventMonitor &&other) noexcept : identifier_(std::exchange(other.identifier_, 0)) {}

EventMonitor &EventMonitor::operator=(EventMonitor &&other) noexcept {
    if (this != &other) {
        if (identifier_ != 0)
            Application::shared().removeMonitor(identifier_);
        identifier_ = std::exchange(other.identifier_, 0);
    }
    return *this;
}

Application &Application::shared() {
    // Never destroyed: windows and controllers may outlive any order of static destruction.
    static auto *application = new Application;
    return *application;
}

Application::Application() {
    dispatch::dispatchPrecondition(dispatch::DispatchPredicate::onQueue(dispatch::DispatchQueue::main()));
    // Qt names the application after its program file ("lyrafon") and titles a window without a title of its
    // own (a fresh window, a sheet) with that name.
    const std::string_view name = foundation::Bundle::mainBundleName();
    QCoreApplication::setApplicationName(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    applyEffectiveAppearance(Appearance::aqua());
    QApplication::setQuitOnLastWindowClosed(false);
    events_ = new detail::ApplicationEvents(*this);
    qApp->installEventFilter(events_);
    detail::FocusTracker::shared().install();
    MainQueuePump::install();
    MainQueuePump::setTurnObserver([] { Application::shared().validator_.noteMainQueueTurn(); });
    setActionHandler("terminate:", [this](Object *sender) { terminate(sender); });
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp, [this](QSessionManager &manager) {
        if (!terminating_ && delegate_ != nullptr &&
            delegate_->applicationShouldTerminate() == TerminateReply::cancel) {
            manager.cancel();
            return;
        }
        terminating_ = true;
        if (running_)
            QCoreApplication::exit(0);
    });
}

Application::~Application() = default;

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
    delegate_ = std::move(delegate);
}

int Application::run(const std::vector<foundation::URL> &urls) {
    const std::unique_ptr<detail::SingleInstance> instance = detail::SingleInstance::claim(urls);
    if (instance->handedOver())
        return instance->status();
    terminating_ = false;
    detail::SignalWatcher signals([this] { terminate(nullptr); });
    // terminate() from a launch step (a failed start-up) ends the launch there.
    auto step = [this](auto &&call) {
        if (!terminating_ && delegate_ != nullptr)
            call(*delegate_);
        return !terminating_;
    };
    if (!step([](ApplicationDelegate &delegate) { delegate.init(); }) ||
        !step([](ApplicationDelegate &delegate) { delegate.applicationWillFinishLaunching(); }) ||
        !step([&](ApplicationDelegate &delegate) {
            if (!urls.empty())
                delegate.openURLs(urls);
        }) ||
        !step([](ApplicationDelegate &delegate) { delegate.applicationDidFinishLaunching(); })) {
        terminating_ = false;
        return std::exchange(terminationStatus_, 0);
    }
    running_ = true;
    const int status = QApplication::exec();
    running_ = false;
    // The run is over: a later terminate() (of a later run in the same process) asks the delegate again.
    terminating_ = false;
    terminationStatus_ = 0;
    return status;
}

void Application::terminate(Object *) {
    if (terminating_)
        return;
    if (delegate_ != nullptr && delegate_->applicationShouldTerminate() == TerminateReply::cancel)
        return;
    terminating_ = true;
    // Before the loop runs, run() sees the flag; exiting a loop that does not run would end the next one
    // at once.
    if (running_)
        QCoreApplication::exit(terminationStatus_);
}

void Application::openURLs(const std::vector<foundation::URL> &urls) {
    if (Window *window = mainWindow())
        window->makeKeyAndOrderFront(nullptr);
    if (delegate_ != nullptr && !urls.empty())
        delegate_->openURLs(urls);
}

Window *Application::keyWindow() const {
    return dynamic_cast<Window *>(QApplication::activeWindow());
}

Window *Application::mainWindow() const {
    return mainWindow_;
}

std::vector<Window *> Application::windows() const {
    std::vector<Window *> result;
    for (const QPointer<Window> &window : windows_) {
        if (window != nullptr)
            result.push_back(window);
    }
    return result;
}

void Application::setMainMenu(std::shared_ptr<Menu> menu) {
    if (mainMenu_ != nullptr)
        mainMenu_->removeChangeObserver(mainMenuObserver_);
    mainMenu_ = std::move(menu);
    for (Window *window : windows())
        window->updateMenuBar();
    if (mainMenu_ != nullptr) {
        mainMenuObserver_ = mainMenu_->addChangeObserver([this] {
            for (Window *window : windows())
                window->updateMenuBar();
        });
    }
}

Object *Application::targetForAction(const Selector &action, Object *to, Object *from) {
    return ActionRouter::targetForAction(action, to, from);
}

bool Application::sendAction(const Selector &action, Object *to, Object *from) {
    return ActionRouter::sendAction(action, to, from);
}

void Application::setAppearance(std::optional<Appearance> appearance) {
    appearance_ = appearance;
    if (appearance_) {
        desktopColorScheme_.reset();
        applyEffectiveAppearance(*appearance_);
        return;
    }
    if (desktopColorScheme_ == nullptr) {
        desktopColorScheme_ =
            std::make_unique<detail::DesktopColorScheme>(QDBusConnection::sessionBus(), [this](bool prefersDark) {
                if (!appearance_)
                    applyEffectiveAppearance(prefersDark ? Appearance::darkAqua() : Appearance::aqua());
            });
    }
    applyEffectiveAppearance(desktopColorScheme_->prefersDark() ? Appearance::darkAqua() : Appearance::aqua());
}

void Application::applyEffectiveAppearance(const Appearance &appearance) {
    effectiveAppearance_ = appearance;
    QApplication::setPalette(appearance.palette());
}

void Application::setWindowsNeedUpdate(bool needsUpdate) {
    if (needsUpdate)
        validator_.noteInput();
}

EventModifierFlags Application::currentModifierFlags() const {
    return modifierFlagsFromQt(QGuiApplication::keyboardModifiers());
}

EventMonitor Application::addLocalMonitorForEvents(EventMask mask, std::function<void(const Event &)> handler) {
    const std::uint64_t identifier = nextMonitor_++;
    monitors_.push_back(Monitor{identifier, mask, std::move(handler)});
    return EventMonitor(identifier);
}

void Application::removeMonitor(std::uint64_t identifier) {
    std::erase_if(monitors_, [&](const Monitor &monitor) { return monitor.identifier == identifier; });
}

void Application::dispatchToMonitors(const Event &event) {
    const EventMask bit = eventMask(event.type());
    // A copy: a handler may add or remove monitors.
    const std::vector<Monitor> monitors = monitors_;
    for (const Monitor &monitor : monitors) {
        if ((monitor.mask & bit) != 0)
            monitor.handler(event);
    }
}

void Application::noteModifiers(Qt::KeyboardModifiers modifiers) {
    const EventModifierFlags flags = modifierFlagsFromQt(modifiers);
    if (flags == lastModifierFlags_)
        return;
    lastModifierFlags_ = flags;
    dispatchToMonitors(Event::flagsChangedEvent(flags));
}

Responder *Application::nextResponder() const {
    return delegate_.get();
}

void Application::presentError(foundation::NSErrorPtr error) {
    Alert::alertWithError(error)->beginModal({});
}

void Application::presentError(foundation::NSErrorPtr error, Window *window) {
    if (window == nullptr) {
        presentError(std::move(error));
        return;
    }
    Alert::alertWithError(error)->beginSheetModalForWindow(window, {});
}

void Application::registerWindow(Window *window) {
    windows_.emplace_back(window);
}

void Application::unregisterWindow(Window *window) {
    std::erase_if(windows_, [&](const QPointer<Window> &entry) { return entry == nullptr || entry == window; });
    std::erase_if(activation_, [&](const QPointer<Window> &entry) { return entry == nullptr || entry == window; });
    if (mainWindow_ == window || mainWindow_ == nullptr)
        updateMainWindow();
}

void Application::windowDidActivate(Window *window) {
    if (!window->canBecomeMainWindow())
        return;
    std::erase_if(activation_, [&](const QPointer<Window> &entry) { return entry == nullptr || entry == window; });
    activation_.insert(activation_.begin(), QPointer<Window>(window));
    updateMainWindow();
}

void Application::windowDidClose(Window *window) {
    std::erase_if(activation_, [&](const QPointer<Window> &entry) { return entry == nullptr || entry == window; });
    updateMainWindow();
}

void Application::updateMainWindow() {
    Window *next = nullptr;
    for (const QPointer<Window> &window : activation_) {
        if (window != nullptr) {
            next = window;
            break;
        }
    }
    if (next == mainWindow_)
        return;
    const QPointer<Window> previous = mainWindow_;
    mainWindow_ = next;
    if (previous != nullptr) {
        if (WindowDelegate *delegate = previous->delegate())
            delegate->windowDidResignMain(*previous);
    }
    if (next != nullptr) {
        if (WindowDelegate *delegate = next->delegate())
            delegate->windowDidBecomeMain(*next);
    }
}

} // namespace appkit
