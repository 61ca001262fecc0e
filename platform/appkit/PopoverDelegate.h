#pragma once

namespace appkit {

class Popover;

// Told of a popover's showing and closing (NSPopoverDelegate). Held weakly.
class PopoverDelegate {
public:
    virtual ~PopoverDelegate() = default;
    // Asked before the popover closes by performClose (a press outside it, Escape, deactivation, the
    // code's performClose); false keeps it open. close() does not ask.
    virtual bool popoverShouldClose(Popover &popover) {
        (void)popover;
        return true;
    }
    virtual void popoverDidShow(Popover &popover) { (void)popover; }
    virtual void popoverWillClose(Popover &popover) { (void)popover; }
    virtual void popoverDidClose(Popover &popover) { (void)popover; }
};

} // namespace appkit
