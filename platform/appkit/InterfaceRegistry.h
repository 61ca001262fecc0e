#pragma once

#include "platform/appkit/Object.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

class QWidget;

namespace appkit {

class ViewController;
class Window;
class WindowController;

// What stands in for the application's interface files: builders registered under the names the code
// asks for. A nib name gives a view builder (a view controller or a window controller loads its view or
// window from it and connects its outlets there); a storyboard name gives its initial controller; a class
// name gives a new object of the class. Main thread only.
class InterfaceRegistry {
public:
    using ViewBuilder = std::function<QWidget *(ViewController &owner)>;
    using WindowBuilder = std::function<Window *(WindowController &owner)>;
    using Factory = std::function<std::shared_ptr<Object>()>;

    static InterfaceRegistry &shared();

    void registerView(std::string nibName, ViewBuilder builder);
    void registerWindow(std::string nibName, WindowBuilder builder);
    void registerStoryboard(std::string storyboardName, Factory initialController);
    void registerClass(std::string className, Factory factory);

    const ViewBuilder *viewBuilder(const std::string &nibName) const;
    const WindowBuilder *windowBuilder(const std::string &nibName) const;

    // The storyboard's initial controller, as a T; null without the storyboard or for another class.
    template <typename T>
    std::shared_ptr<T> instantiateInitialController(const std::string &storyboardName) const {
        return std::dynamic_pointer_cast<T>(make(storyboards_, storyboardName));
    }
    // A new object of the registered class, as a T; null when unknown.
    template <typename T>
    std::shared_ptr<T> instantiate(const std::string &className) const {
        return std::dynamic_pointer_cast<T>(make(classes_, className));
    }

private:
    static std::shared_ptr<Object> make(const std::map<std::string, Factory, std::less<>> &factories,
                                        const std::string &name);

    std::map<std::string, ViewBuilder, std::less<>> views_;
    std::map<std::string, WindowBuilder, std::less<>> windows_;
    std::map<std::string, Factory, std::less<>> storyboards_;
    std::map<std::string, Factory, std::less<>> classes_;
};

} // namespace appkit
