/*
 * Implements a window over QMainWindow that keeps its title, icon, flags, frame autosave, close
 * permission and first responder in step with Qt. Frame changes made through setFrame,
 * setContentSize and setFrameTopLeftPoint raise settingFrame_, so the resize and move events they
 * cause neither ask the delegate nor schedule a save. Moves and resizes from elsewhere start a
 * zero-interval single-shot timer that writes the frame to the user defaults under the autosave
 * name. Closing passes through closeEvent, which lets the delegate refuse unless close() forced
 * it, then saves the frame, posts the will-close notification and tells the delegate. Flags are
 * rebuilt whole by updateFlags, and after each showing a titled window watches its platform window
 * to pull the title bar onto the screen.
 */
#include "platform/appkit/Window.h"

#include "platform/appkit/ActionRouter.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/KeyBindings.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/PlainText.h"
#include "platform/appkit/Toolbar.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/WindowController.h"
#include "platform/appkit/detail/FocusTracker.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace appkit {

namespace {

// How far each cascaded window sits from the one before it.
constexpr QPoint cascadeOffset(22, 22);

// Uses the widget's own screen, else the primary screen, else a fixed 1024 by 768 rectangle at the
// origin when there is no screen at all.
QRect availableGeometry(const QWidget *widget) {
    QScreen *screen = widget->screen() != nullptr ? widget->screen() : QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

} // namespace

// Closing only hides the window because delete-on-close is off; deleting it is left to its owner.
// The zero interval lets a burst of moves and resizes in one event-loop turn end in a single save.
Window::Window(Style style) : style_(style) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    frameSaveTimer_.setSingleShot(true);
    frameSaveTimer_.setInterval(0);
    QObject::connect(&frameSaveTimer_, &QTimer::timeout, this, [this] { saveFrame(); });
    updateFlags();
    Application::shared().registerWindow(this);
    updateMenuBar();
    setActionHandler("performClose:", [this](Object *sender) { performClose(sender); });
}

// Drops the window from the application's list, which setFrameAutosaveName and isMainWindow read.
Window::~Window() {
    Application::shared().unregisterWindow(this);
}

// Each call returns the same string object, built on first use.
const std::string &Window::willCloseNotification() {
    static const std::string name = "NSWindowWillCloseNotification";
    return name;
}

const std::string &Window::didResizeNotification() {
    static const std::string name = "NSWindowDidResizeNotification";
    return name;
}

Window *Window::of(const QWidget *widget) {
    return widget != nullptr ? dynamic_cast<Window *>(widget->window()) : nullptr;
}

void Window::setTitle(std::string title) {
    title_ = std::move(title);
    updateWindowTitle();
}

void Window::setSubtitle(std::string subtitle) {
    subtitle_ = std::move(subtitle);
    updateWindowTitle();
}

// Title "Report" with subtitle "Draft" gives "Report — Draft"; an empty subtitle leaves the title
// alone.
void Window::updateWindowTitle() {
    std::string text = title_;
    if (!subtitle_.empty())
        text += " \u2014 " + subtitle_;
    setWindowTitle(plainWindowTitle(QString::fromStdString(text)));
}

// Only a file URL gives Qt a window file path; any other URL, or none, clears it.
void Window::setRepresentedURL(std::optional<foundation::URL> url) {
    representedURL_ = std::move(url);
    setWindowFilePath(representedURL_ && representedURL_->isFileURL() ? QString::fromStdString(representedURL_->path())
                                                                      : QString());
}

void Window::setDocumentIcon(Image image) {
    documentIcon_ = std::move(image);
    setWindowIcon(documentIcon_.isNull() ? QIcon() : QIcon(documentIcon_.pixmap()));
}

WindowController *Window::windowController() const {
    return windowController_.get();
}

void Window::setWindowController(WindowController *controller) {
    windowController_ = controller;
}

// Setting the same controller again does nothing, so its view is not taken out and put back.
void Window::setContentViewController(std::shared_ptr<ViewController> controller) {
    if (controller == contentViewController_)
        return;
    // The old controller keeps its view, which it deletes when it goes unless someone else took it.
    if (contentViewController_ != nullptr && centralWidget() == contentViewController_->view()) {
        // Taken out before setCentralWidget runs, because QMainWindow deletes a central widget it
        // replaces.
        QWidget *old = takeCentralWidget();
        old->setParent(nullptr);
    }
    contentViewController_ = std::move(controller);
    // view() builds the controller's view on first use, so a controller whose view is not loaded
    // yet gets it loaded here.
    if (contentViewController_ != nullptr)
        setCentralWidget(contentViewController_->view());
}

// Leaves contentViewController_ as it is; a later setContentViewController then finds a different
// central widget and leaves that widget in the window.
void Window::setContentView(QWidget *view) {
    setCentralWidget(view);
}

// The old toolbar is detached before the new one attaches, so the window never has two attached.
void Window::setToolbar(std::shared_ptr<Toolbar> toolbar) {
    if (toolbar_ != nullptr)
        toolbar_->detachFromWindow();
    toolbar_ = std::move(toolbar);
    if (toolbar_ != nullptr)
        toolbar_->attachToWindow(this);
}

void Window::setFrame(const QRect &frame) {
    // A counter rather than a flag, because setFrame runs inside updateFlags and setFrameUsingName
    // and the inner decrement must not end the outer mark.
    ++settingFrame_;
    setGeometry(frame);
    // setGeometry places the client area, which updateFlags reads back from this flag.
    positionIncludesFrame_ = false;
    --settingFrame_;
}

void Window::setContentSize(const QSize &size) {
    ++settingFrame_;
    // Only sizes the window, so a window never moved keeps the window manager's placement.
    resize(size);
    --settingFrame_;
}

void Window::setFrameTopLeftPoint(const QPoint &point) {
    ++settingFrame_;
    move(point);
    // move() places the frame with its decoration, so the position now includes the frame.
    positionIncludesFrame_ = true;
    --settingFrame_;
}

// Screen 0,0 1920x1080 and window 800x600: point (1200, 100) gives 2000 > 1919, so the window goes
// to (0, 0) and (22, 22) comes back; point (100, 100) fits and gives (122, 122).
QPoint Window::cascadeTopLeftFromPoint(const QPoint &topLeft) {
    const QRect screen = availableGeometry(this);
    // A (0, 0) point leaves the window where it is and answers its own top left moved on by the
    // offset.
    if (topLeft.isNull())
        return frame().topLeft() + cascadeOffset;
    QPoint point = topLeft;
    // A window that would leave the screen starts again at its top left.
    if (point.x() + width() > screen.right() || point.y() + height() > screen.bottom())
        point = screen.topLeft();
    setFrameTopLeftPoint(point);
    return point + cascadeOffset;
}

void Window::center() {
    const QRect screen = availableGeometry(this);
    QRect rect = frame();
    // Keeps the size and puts its centre on the centre of the available area.
    rect.moveCenter(screen.center());
    setFrame(rect);
}

bool Window::setFrameAutosaveName(std::string name) {
    // The same name again answers true without reloading; an empty name clears autosaving and is
    // never refused.
    if (name == frameAutosaveName_)
        return true;
    if (!name.empty()) {
        for (Window *window : Application::shared().windows()) {
            if (window != this && window->frameAutosaveName_ == name)
                return false;
        }
    }
    frameAutosaveName_ = std::move(name);
    // A name with no usable saved frame gets the current frame written at once.
    if (!frameAutosaveName_.empty() && !setFrameUsingName(frameAutosaveName_))
        saveFrame();
    return true;
}

void Window::saveFrameUsingName(const std::string &name) const {
    // An empty name writes nothing.
    if (name.empty())
        return;
    const QRect rect = frame();
    const QRect screen = availableGeometry(this);
    char text[160];
    // Eight integers separated by spaces: the frame's x, y, width and height, then the available
    // screen area's, as "100 120 800 600 0 0 1920 1080". Eight ints take at most 96 bytes with
    // spaces, so the buffer never truncates.
    std::snprintf(text, sizeof text, "%d %d %d %d %d %d %d %d", rect.x(), rect.y(), rect.width(), rect.height(),
                  screen.x(), screen.y(), screen.width(), screen.height());
    foundation::UserDefaults::standardUserDefaults().setObject(foundation::Value(std::string(text)),
                                                               frameDefaultsKey(name));
}

bool Window::setFrameUsingName(const std::string &name) {
    const std::optional<std::string> text =
        foundation::UserDefaults::standardUserDefaults().stringForKey(frameDefaultsKey(name));
    if (!text)
        return false;
    // Only the first four numbers are read; the saved screen area is ignored here.
    std::istringstream stream(*text);
    int x = 0, y = 0, width = 0, height = 0;
    // A missing or unparsable frame, or a size not in 1 to 100000, answers false and leaves the
    // window where it is.
    if (!(stream >> x >> y >> width >> height) || width <= 0 || height <= 0 || width > 100000 || height > 100000)
        return false;
    QRect rect(x, y, width, height);
    // A frame saved on a screen that is gone comes back on this one.
    const QRect screen = availableGeometry(this);
    // Screen at 0,0 1920x1080 and saved "-3000 50 800 600": no overlap, so the window comes back
    // at (0, 0) as 800x600.
    if (!screen.intersects(rect))
        rect.moveTopLeft(screen.topLeft());
    setFrame(rect);
    return true;
}

void Window::scheduleFrameSave() {
    // Restarting a running single-shot timer postpones it, so repeated events still give one save.
    if (!frameAutosaveName_.empty() && settingFrame_ == 0)
        frameSaveTimer_.start();
}

void Window::saveFrame() const {
    saveFrameUsingName(frameAutosaveName_);
}

void Window::setCloseButtonEnabled(bool enabled) {
    // The flag itself still takes effect at once, because performClose, validateMenuItem and
    // closeEvent all check it.
    closeButtonEnabled_ = enabled;
    // Changing window flags hides a visible window; a shown window keeps its button and refuses instead.
    if (!isVisible())
        updateFlags();
}

void Window::performClose(Object *) {
    if (!closeButtonEnabled_)
        return;
    // Goes through closeEvent with forceClose_ false, so the delegate is asked.
    QWidget::close();
}

bool Window::validateMenuItem(MenuItem &item) {
    if (item.action() == "performClose:")
        return closeButtonEnabled_;
    return Responder::validateMenuItem(item);
}

void Window::close() {
    // Set only for the synchronous close call: closeEvent then skips the close-button check and
    // the delegate but still saves, posts and tells the delegate.
    forceClose_ = true;
    QWidget::close();
    forceClose_ = false;
}

void Window::makeKeyAndOrderFront(Object *) {
    show();
    raise();
    // makeKeyAndOrderFront also activates the window; orderFront only raises it and leaves focus
    // where it was.
    activateWindow();
}

void Window::orderFront(Object *) {
    show();
    raise();
}

void Window::orderOut(Object *) {
    // The non-spontaneous Hide this causes removes the window from main-window candidates in
    // event().
    hide();
}

void Window::setLevel(Level level) {
    level_ = level;
    updateFlags();
}

void Window::setIgnoresMouseEvents(bool ignores) {
    ignoresMouseEvents_ = ignores;
    updateFlags();
}

void Window::updateFlags() {
    // Read before setWindowFlags, which hides a visible window; it is shown again at the end.
    const bool visible = isVisible();
    // Qt puts a window that is not on the screen yet back by move(), which makes the window manager place the
    // frame where the client was asked to go: a frame restored by setFrame would come up lower by the title
    // bar, one title bar more at each start. Such a window gets its client frame back as it was.
    const bool restoreClientFrame =
        !testAttribute(Qt::WA_WState_Created) && testAttribute(Qt::WA_Moved) && !positionIncludesFrame_;
    const QRect clientFrame = geometry();
    Qt::WindowFlags flags = style_ == Style::borderless ? Qt::Tool | Qt::FramelessWindowHint : Qt::Window;
    if (style_ == Style::borderless) {
        flags |= Qt::WindowDoesNotAcceptFocus;
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TranslucentBackground);
    } else if (!closeButtonEnabled_) {
        // Custom hints with title and min/max buttons but no close hint leave out the close
        // button.
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint;
    }
    if (level_ == Level::floating)
        flags |= Qt::WindowStaysOnTopHint;
    if (ignoresMouseEvents_)
        flags |= Qt::WindowTransparentForInput;
    setWindowFlags(flags);
    if (restoreClientFrame)
        setFrame(clientFrame);
    if (visible)
        show();
}

bool Window::isMainWindow() const {
    // The main window is whichever window the application reports; the key window is Qt's active
    // window.
    return Application::shared().mainWindow() == this;
}

bool Window::isKeyWindow() const {
    return isActiveWindow();
}

Responder *Window::firstResponder() const {
    return ActionRouter::firstResponderOfWindow(const_cast<Window *>(this));
}

bool Window::makeFirstResponder(Responder *responder) {
    // Order: an unchanged responder answers true; the current one (unless it is the window) must
    // resign, and on refusal nothing changes. A responder that is not a widget of this window,
    // declines acceptsFirstResponder or refuses becomeFirstResponder leaves the window itself
    // first responder, after the old one has already resigned.
    if (responder == nullptr)
        responder = this;
    Responder *current = firstResponder();
    if (current == responder)
        return true;
    if (current != this && !current->resignFirstResponder())
        return false;
    detail::FocusTracker &tracker = detail::FocusTracker::shared();
    auto becomeWindow = [&] {
        {
            // Focus is cleared inside a Suppress scope and the tracker's record is then set
            // directly to the window.
            detail::FocusTracker::Suppress suppress;
            if (QWidget *focus = focusWidget())
                focus->clearFocus();
        }
        tracker.setRecord(this, this);
    };
    if (responder == this) {
        becomeWindow();
        return true;
    }
    auto *widget = dynamic_cast<QWidget *>(responder);
    if (widget == nullptr || widget->window() != this || !responder->acceptsFirstResponder()) {
        becomeWindow();
        return false;
    }
    {
        detail::FocusTracker::Suppress suppress;
        // The tracker's record is set explicitly to the responder rather than learnt from this
        // focus change.
        widget->setFocus(Qt::OtherFocusReason);
    }
    tracker.setRecord(this, responder);
    if (!responder->becomeFirstResponder()) {
        becomeWindow();
        return false;
    }
    return true;
}

void Window::updateMenuBar() {
    // Only titled windows have the menu bar; it is rebuilt from scratch, adding each top-level
    // main-menu item that has a submenu through its QAction. With no main menu the bar stays
    // empty.
    if (style_ != Style::titled)
        return;
    QMenuBar *bar = menuBar();
    bar->clear();
    if (std::shared_ptr<Menu> mainMenu = Application::shared().mainMenu()) {
        for (const std::shared_ptr<MenuItem> &item : mainMenu->items()) {
            if (item->hasSubmenu())
                bar->addAction(item->qaction());
        }
    }
}

Responder *Window::nextResponder() const {
    // The responder chain goes from the window to its controller.
    return windowController_.get();
}

bool Window::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::WindowActivate:
        Application::shared().windowDidActivate(this);
        if (WindowDelegate *delegate = delegate_.get())
            delegate->windowDidBecomeKey(*this);
        // The responder chain that validation asks starts here now.
        Application::shared().setWindowsNeedUpdate(true);
        break;
    case QEvent::WindowDeactivate:
        if (WindowDelegate *delegate = delegate_.get())
            delegate->windowDidResignKey(*this);
        break;
    case QEvent::Show:
        // Its toolbar was last validated, if ever, before the window had its content and first responder.
        Application::shared().setWindowsNeedUpdate(true);
        // The frame exists once the window manager has mapped the window: its platform window says when.
        if (style_ == Style::titled && windowHandle() != nullptr) {
            // Watches the platform window's expose and move events until constrainTitleBarToScreen
            // has the frame.
            windowHandle()->installEventFilter(this);
            constrainWhenFramed_ = true;
        }
        break;
    // Told by Qt as it blocks and unblocks the window for a modal one, which is what holds the input back.
    case QEvent::WindowBlocked: blockedByModalWindow_ = true; break;
    case QEvent::WindowUnblocked: blockedByModalWindow_ = false; break;
    case QEvent::Hide:
        // Closed or ordered out: no longer a candidate for main window.
        if (!event->spontaneous())
            Application::shared().windowDidClose(this);
        break;
    default: break;
    }
    // Every event still reaches QMainWindow; the cases above only observe.
    return QMainWindow::event(event);
}

void Window::closeEvent(QCloseEvent *event) {
    if (!forceClose_) {
        WindowDelegate *delegate = delegate_.get();
        // A refused close ignores the event, and the window stays open.
        if (!closeButtonEnabled_ || (delegate != nullptr && !delegate->windowShouldClose(*this))) {
            event->ignore();
            return;
        }
    }
    // The pending save is dropped and the frame saved now; the notification goes out before the
    // delegate's windowWillClose.
    frameSaveTimer_.stop();
    saveFrame();
    foundation::NotificationCenter::defaultCenter().post(willCloseNotification(), this);
    if (WindowDelegate *delegate = delegate_.get())
        delegate->windowWillClose(*this);
    event->accept();
}

void Window::resizeEvent(QResizeEvent *event) {
    QMainWindow::resizeEvent(event);
    WindowDelegate *delegate = delegate_.get();
    // Resizes from setFrame and its siblings, and the one this method makes, are not offered to
    // the delegate.
    if (settingFrame_ == 0 && !adjustingSize_ && delegate != nullptr) {
        const QSize wanted = delegate->windowWillResize(*this, event->size());
        // User drag to 500x300 with the delegate answering 500x400 resizes to 500x400, and no
        // notification or save is made for 500x300; an invalid or unchanged answer takes the size
        // as it came.
        if (wanted.isValid() && wanted != event->size()) {
            adjustingSize_ = true;
            resize(wanted);
            adjustingSize_ = false;
            return;
        }
    }
    foundation::NotificationCenter::defaultCenter().post(didResizeNotification(), this);
    scheduleFrameSave();
}

void Window::moveEvent(QMoveEvent *event) {
    QMainWindow::moveEvent(event);
    // Moves only schedule a save; no notification is posted for them.
    scheduleFrameSave();
}

bool Window::eventFilter(QObject *watched, QEvent *event) {
    // Reacts only while a showing waits for its frame, and only to this window's platform window;
    // every event is passed on.
    if (constrainWhenFramed_ && watched == windowHandle() &&
        (event->type() == QEvent::Expose || event->type() == QEvent::Move)) {
        constrainTitleBarToScreen();
    }
    return QMainWindow::eventFilter(watched, event);
}

void Window::constrainTitleBarToScreen() {
    QWindow *handle = windowHandle();
    // Returning early leaves constrainWhenFramed_ set, so a later expose or move retries until the
    // window is exposed with frame margins known.
    if (handle == nullptr || !handle->isExposed() || handle->frameMargins().isNull())
        return;
    // Cleared here so the check runs once per showing.
    constrainWhenFramed_ = false;
    // A client area placed at the screen's top (as a frame saved by an earlier version of this window may
    // put it) leaves the title bar, and with it moving, minimising and closing, off the screen.
    const int above = availableGeometry(this).top() - handle->frameGeometry().top();
    if (above > 0)
        setFrame(frame().translated(0, above));
}

void Window::keyPressEvent(QKeyEvent *event) {
    // Key bindings get the key first; a handled key is accepted and never reaches QMainWindow.
    if (KeyBindings::handleUnhandledKey(this, *event)) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

} // namespace appkit
