#pragma once

#include "platform/appkit/Appearance.h"
#include "platform/appkit/ApplicationDelegate.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Responder.h"
#include "platform/appkit/UserInterfaceValidator.h"
#include "platform/foundation/URL.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace appkit {

class Menu;
class Window;

namespace detail {
class ApplicationEvents;
class DesktopColorScheme;
class SingleInstance;
} // namespace detail

// A local event monitor's registration; the monitor is removed with it.
class EventMonitor {
public:
    EventMonitor() = default;
    ~EventMonitor();
    EventMonitor(EventMonitor &&other) noexcept;
    EventMonitor &operator=(EventMonitor &&other) noexcept;
    EventMonitor(const EventMonitor &) = delete;
    EventMonitor &operator=(const EventMonitor &) = delete;

private:
    friend class Application;
    explicit EventMonitor(std::uint64_t identifier) : identifier_(identifier) {}
    std::uint64_t identifier_ = 0;
};

// The application object (NSApp) over Qt's QApplication, which must exist first. Main thread only.
//
// It keeps the windows' key and main state (the key window is Qt's active window; the main window is the
// last active one still open, also while the application is inactive), the main menu shown in every
// window's menu bar, the appearance, and the one way of quitting: terminate(), which asks the delegate.
class Application : public Responder {
public:
    static Application &shared();

    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate);
    ApplicationDelegate *delegate() const { return delegate_.get(); }

    // Launches and runs the application: claims the session bus name "org.lyrafon.Lyrafon" (a second
    // launch hands its URLs to the process that owns it and answers 0 at once; without a session bus the
    // process runs alone), watches SIGTERM and SIGINT when the calling thread blocks them (applicationMain
    // does), then calls the delegate's init, applicationWillFinishLaunching, openURLs (when there are URLs)
    // and applicationDidFinishLaunching, and turns Qt's event loop until terminate() ends it. Answers the
    // exit status.
    int run(const std::vector<foundation::URL> &urls = {});
    bool isRunning() const { return running_; }

    // The "terminate:" action: asks the delegate, and ends run() unless it cancels.
    void terminate(Object *sender);
    // The status that run() answers when terminate() ends it: 0 unless a failure set another, such as a
    // launch that could not open what the application needs. Reset when run() returns.
    int terminationStatus() const { return terminationStatus_; }
    void setTerminationStatus(int status) { terminationStatus_ = status; }

    // Files handed to the running application (by a second launch): to the delegate, main window to front.
    void openURLs(const std::vector<foundation::URL> &urls);

    Window *keyWindow() const;
    Window *mainWindow() const;
    // Every window not yet destroyed, in creation order.
    std::vector<Window *> windows() const;

    std::shared_ptr<Menu> mainMenu() const { return mainMenu_; }
    void setMainMenu(std::shared_ptr<Menu> menu);

    Object *targetForAction(const Selector &action, Object *to, Object *from);
    bool sendAction(const Selector &action, Object *to, Object *from);

    // Null follows the desktop (the portal's color-scheme setting; light without one).
    std::optional<Appearance> appearance() const { return appearance_; }
    void setAppearance(std::optional<Appearance> appearance);
    Appearance effectiveAppearance() const { return effectiveAppearance_; }

    // The modifier keys held now, in AppKit's masks; the input event being handled.
    EventModifierFlags currentModifierFlags() const;
    const Event &currentEvent() const { return currentEvent_; }
    // Calls the handler with each event of the mask's types (key, mouse button and flagsChanged events)
    // before it is delivered, while the returned monitor lives.
    [[nodiscard]] EventMonitor addLocalMonitorForEvents(EventMask mask, std::function<void(const Event &)> handler);

    UserInterfaceValidator &validator() { return validator_; }
    // Asks for the update that follows input events (the toolbars' and Touch Bars' validation, then the
    // delegate's applicationDidUpdate) once the current turn of the event loop is over, for a change that no
    // event brought, such as a player's new state. Main thread.
    void setWindowsNeedUpdate(bool needsUpdate);

    Responder *nextResponder() const override;
    void presentError(foundation::NSErrorPtr error) override;
    void presentError(foundation::NSErrorPtr error, Window *window) override;

    // Called by the windows.
    void registerWindow(Window *window);
    void unregisterWindow(Window *window);
    void windowDidActivate(Window *window);
    // Closed or ordered out.
    void windowDidClose(Window *window);

private:
    friend class EventMonitor;
    friend class detail::ApplicationEvents;

    Application();
    ~Application() override;

    void applyEffectiveAppearance(const Appearance &appearance);
    void dispatchToMonitors(const Event &event);
    void noteModifiers(Qt::KeyboardModifiers modifiers);
    void updateMainWindow();
    void removeMonitor(std::uint64_t identifier);

    std::shared_ptr<ApplicationDelegate> delegate_;
    std::shared_ptr<Menu> mainMenu_;
    std::uint64_t mainMenuObserver_ = 0;
    std::vector<QPointer<Window>> windows_;
    // Activation order, most recent first.
    std::vector<QPointer<Window>> activation_;
    QPointer<Window> mainWindow_;
    std::optional<Appearance> appearance_;
    Appearance effectiveAppearance_;
    Event currentEvent_;
    EventModifierFlags lastModifierFlags_ = 0;
    struct Monitor {
        std::uint64_t identifier;
        EventMask mask;
        std::function<void(const Event &)> handler;
    };
    std::vector<Monitor> monitors_;
    std::uint64_t nextMonitor_ = 1;
    UserInterfaceValidator validator_;
    QPointer<detail::ApplicationEvents> events_;
    std::unique_ptr<detail::DesktopColorScheme> desktopColorScheme_;
    bool running_ = false;
    bool terminating_ = false;
    int terminationStatus_ = 0;
};

} // namespace appkit
