/*
 * Keeps four name-keyed tables of builders and factories for views, windows, storyboards and
 * classes. Each register call adds an entry, and the lookups find it by name. Templated callers
 * cast the factory's result to the type they want.
 */
#include "platform/appkit/InterfaceRegistry.h"

namespace appkit {

InterfaceRegistry &InterfaceRegistry::shared() {
    // Never deleted, so the registry is still there while other statics are destroyed at exit. The
    // language makes the first-call initialisation happen once.
    static auto *registry = new InterfaceRegistry;
    return *registry;
}

void InterfaceRegistry::registerView(std::string nibName, ViewBuilder builder) {
    // A second registration under the same name replaces the first builder.
    views_.insert_or_assign(std::move(nibName), std::move(builder));
}

void InterfaceRegistry::registerWindow(std::string nibName, WindowBuilder builder) {
    windows_.insert_or_assign(std::move(nibName), std::move(builder));
}

void InterfaceRegistry::registerStoryboard(std::string storyboardName, Factory initialController) {
    storyboards_.insert_or_assign(std::move(storyboardName), std::move(initialController));
}

void InterfaceRegistry::registerClass(std::string className, Factory factory) {
    classes_.insert_or_assign(std::move(className), std::move(factory));
}

const InterfaceRegistry::ViewBuilder *InterfaceRegistry::viewBuilder(const std::string &nibName) const {
    const auto found = views_.find(nibName);
    // The pointer points into the map. A later registration under the same name replaces the
    // builder it points at.
    return found != views_.end() ? &found->second : nullptr;
}

const InterfaceRegistry::WindowBuilder *InterfaceRegistry::windowBuilder(const std::string &nibName) const {
    const auto found = windows_.find(nibName);
    return found != windows_.end() ? &found->second : nullptr;
}

std::shared_ptr<Object> InterfaceRegistry::make(const std::map<std::string, Factory, std::less<>> &factories,
                                                const std::string &name) {
    const auto found = factories.find(name);
    // The factory runs anew on every call, so each lookup yields whatever that call builds. An
    // unknown name gives null without calling anything.
    return found != factories.end() ? found->second() : nullptr;
}

} // namespace appkit
