#pragma once

#include "platform/appkit/Image.h"
#include "platform/appkit/Responder.h"
#include "platform/appkit/WindowDelegate.h"
#include "platform/foundation/URL.h"

#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

namespace appkit {

class Toolbar;
class ViewController;
class WindowController;

// A window (NSWindow) over QMainWindow. A titled window shows the main menu in its menu bar and can become
// the main window; a borderless one (the bezel) can float above the others, let clicks through and be
// translucent. Windows are not restored by the platform: the application archives what it wants itself.
// A titled window that comes on the screen with its title bar above the screen's top (a frame saved there)
// moves down until the title bar is on it. Main thread only.
class Window : public QMainWindow, public Responder {
public:
    enum class Style { titled, borderless };
    enum class Level { normal, floating };

    explicit Window(Style style = Style::titled);
    ~Window() override;

    // Posted on the default centre, with the window as object.
    static const std::string &willCloseNotification();
    static const std::string &didResizeNotification();
    // The window of a widget, when it is one.
    static Window *of(const QWidget *widget);

    Style windowStyle() const noexcept { return style_; }

    const std::string &title() const { return title_; }
    void setTitle(std::string title);
    // Shown after the title: "Title — Subtitle".
    const std::string &subtitle() const { return subtitle_; }
    void setSubtitle(std::string subtitle);
    const std::optional<foundation::URL> &representedURL() const { return representedURL_; }
    void setRepresentedURL(std::optional<foundation::URL> url);
    // The image of the title's document icon.
    const Image &documentIcon() const { return documentIcon_; }
    void setDocumentIcon(Image image);
    const std::string &identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

    WindowDelegate *delegate() const { return delegate_.get(); }
    void setDelegate(WindowDelegate *delegate) { delegate_ = delegate; }
    WindowController *windowController() const;
    void setWindowController(WindowController *controller);

    std::shared_ptr<ViewController> contentViewController() const { return contentViewController_; }
    void setContentViewController(std::shared_ptr<ViewController> controller);
    QWidget *contentView() const { return centralWidget(); }
    void setContentView(QWidget *view);

    std::shared_ptr<Toolbar> toolbar() const { return toolbar_; }
    void setToolbar(std::shared_ptr<Toolbar> toolbar);

    // The window's rectangle on the screen (without the window manager's frame).
    QRect frame() const { return geometry(); }
    void setFrame(const QRect &frame);
    // Sizes the window without placing it: a window never placed goes where the window manager puts it.
    void setContentSize(const QSize &size);
    void setFrameTopLeftPoint(const QPoint &point);
    // Puts the window's top left at the point (unmoved for (0, 0)), keeping it on the screen, and answers
    // where the next window should go.
    QPoint cascadeTopLeftFromPoint(const QPoint &topLeft);
    void center();

    // The frame is saved in the user defaults under "NSWindow Frame <name>" at each move, resize and close,
    // and a saved frame is applied when the name is set. False (and nothing changes) when another window
    // uses the name.
    const std::string &frameAutosaveName() const { return frameAutosaveName_; }
    bool setFrameAutosaveName(std::string name);
    void saveFrameUsingName(const std::string &name) const;
    bool setFrameUsingName(const std::string &name);
    static std::string frameDefaultsKey(const std::string &name) { return "NSWindow Frame " + name; }

    // With the close button disabled, neither the user nor performClose closes the window.
    bool isCloseButtonEnabled() const noexcept { return closeButtonEnabled_; }
    void setCloseButtonEnabled(bool enabled);
    // As the close button: asks the delegate first. Also the "performClose:" action, enabled while the close
    // button is.
    void performClose(Object *sender);
    bool validateMenuItem(MenuItem &item) override;
    // Closes at once (hides the widget; the controller owns it).
    void close();

    void makeKeyAndOrderFront(Object *sender);
    void orderFront(Object *sender);
    void orderOut(Object *sender);

    Level level() const noexcept { return level_; }
    void setLevel(Level level);
    void setIgnoresMouseEvents(bool ignores);
    double alphaValue() const { return windowOpacity(); }
    void setAlphaValue(double alpha) { setWindowOpacity(alpha); }

    bool isMainWindow() const;
    bool isKeyWindow() const;
    // Whether a modal window holds back the window's mouse and key input: an alert or panel shown
    // application-modally, or a sheet on this window, until it is answered.
    bool isBlockedByModalWindow() const noexcept { return blockedByModalWindow_; }
    virtual bool canBecomeMainWindow() const { return style_ == Style::titled; }

    // The focused widget's responder, else the window itself.
    Responder *firstResponder() const;
    // Makes the responder first responder, or with null ends editing and makes the window first responder.
    // The current one may refuse to resign (a field that will not end editing) and the new one may refuse;
    // the answer says whether the change happened.
    bool makeFirstResponder(Responder *responder);

    // The main menu in the menu bar, for a titled window.
    void updateMenuBar();

    Responder *nextResponder() const override;

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Moves a framed window down until its title bar is on the screen.
    void constrainTitleBarToScreen();
    void updateWindowTitle();
    void updateFlags();
    void scheduleFrameSave();
    void saveFrame() const;

    Style style_;
    Level level_ = Level::normal;
    bool ignoresMouseEvents_ = false;
    bool blockedByModalWindow_ = false;
    std::string title_;
    std::string subtitle_;
    std::optional<foundation::URL> representedURL_;
    Image documentIcon_;
    std::string identifier_;
    Weak<WindowDelegate> delegate_;
    Weak<WindowController> windowController_;
    std::shared_ptr<ViewController> contentViewController_;
    std::shared_ptr<Toolbar> toolbar_;
    std::string frameAutosaveName_;
    bool closeButtonEnabled_ = true;
    bool forceClose_ = false;
    int settingFrame_ = 0;
    // Whether the window's position was given for its frame (setFrameTopLeftPoint) rather than for its client
    // area (setFrame), as Qt hands it to the window manager.
    bool positionIncludesFrame_ = false;
    bool adjustingSize_ = false;
    // From each showing until the window manager's frame around the window is known.
    bool constrainWhenFramed_ = false;
    QTimer frameSaveTimer_;
};

} // namespace appkit
