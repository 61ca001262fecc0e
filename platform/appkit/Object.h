#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace appkit {

// An action's name, as AppKit writes a selector: "playPause:".
using Selector = std::string;

class MenuItem;
class ValidatedUserInterfaceItem;

// The root of the AppKit stand-in's objects, as NSObject is: every object can answer action messages by
// selector and be the target of a control, a menu item or a toolbar item, and every object can be held
// weakly (Weak) whether a std::shared_ptr or a Qt parent owns it. Main thread only.
class Object {
public:
    using Action = std::function<void(Object *sender)>;

    Object();
    virtual ~Object();
    Object(const Object &) = delete;
    Object &operator=(const Object &) = delete;

    bool respondsToSelector(const Selector &action) const;
    // Runs the action when the object has one; answers whether it had.
    bool tryToPerform(const Selector &action, Object *sender);

    // Validation, asked of the target of an item's action before the item is shown or its key equivalent
    // runs. The defaults let validateMenuItem fall back to validateUserInterfaceItem, which enables.
    virtual bool validateMenuItem(MenuItem &item);
    virtual bool validateUserInterfaceItem(const ValidatedUserInterfaceItem &item);

protected:
    // Makes the object answer the action (replacing an earlier handler: a subclass overrides its base's).
    void setActionHandler(Selector action, Action handler);
    void removeActionHandler(const Selector &action);

private:
    template <typename T>
    friend class Weak;

    std::unordered_map<Selector, Action> actions_;
    // Cleared when the object goes, so that every Weak to it reads null from then on.
    std::shared_ptr<Object *> anchor_;
};

// A zeroing weak reference to an Object, or to an interface (a delegate protocol) that an Object adopts.
template <typename T>
class Weak {
public:
    Weak() = default;
    Weak(std::nullptr_t) {}
    Weak(T *object) {
        if (Object *base = dynamic_cast<Object *>(object))
            anchor_ = base->anchor_;
    }

    T *get() const {
        Object *object = anchor_ ? *anchor_ : nullptr;
        return object ? dynamic_cast<T *>(object) : nullptr;
    }
    T *operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Weak &other) const { return get() == other.get(); }

private:
    std::shared_ptr<Object *> anchor_;
};

} // namespace appkit
