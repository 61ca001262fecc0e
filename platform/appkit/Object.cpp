#include "platform/appkit/Object.h"

#include "platform/appkit/MenuItem.h"
#include "platform/dispatch/DispatchPrecondition.h"
#include "platform/dispatch/DispatchQueue.h"

namespace appkit {

Object::Object() : anchor_(std::make_shared<Object *>(this)) {
    // The user interface's objects live on the main thread; one made elsewhere is a fault of its caller.
    dispatch::dispatchPrecondition(dispatch::DispatchPredicate::onQueue(dispatch::DispatchQueue::main()));
}

Object::~Object() {
    *anchor_ = nullptr;
}

bool Object::respondsToSelector(const Selector &action) const {
    return actions_.contains(action);
}

bool Object::tryToPerform(const Selector &action, Object *sender) {
    const auto found = actions_.find(action);
    if (found == actions_.end())
        return false;
    // A copy: the handler may replace or remove actions of this object while it runs.
    const Action handler = found->second;
    handler(sender);
    return true;
}

bool Object::validateMenuItem(MenuItem &item) {
    return validateUserInterfaceItem(item);
}

bool Object::validateUserInterfaceItem(const ValidatedUserInterfaceItem &) {
    return true;
}

void Object::setActionHandler(Selector action, Action handler) {
    actions_.insert_or_assign(std::move(action), std::move(handler));
}

void Object::removeActionHandler(const Selector &action) {
    actions_.erase(action);
}

} // namespace appkit
