#pragma once

namespace appkit {
class Object;
}

// What every browser's list and detail controller offers the library window's transport commands: whether
// it can play its default (what it shows, with nothing selected), its selection, or show the item now
// playing, and those three commands. An adopter is an appkit::Object that also answers the actions
// "playDefault:", "playSelection:" and "selectNowPlaying:" (setActionHandler) with the operations below,
// so that they reach it through the responder chain; the library view controller sends "playDefault:"
// with no target and asks the target it finds for canPlayDefault(). Main thread only.
class LXPlayableCommands {
public:
    virtual ~LXPlayableCommands() = default;

    virtual bool canPlayDefault() const = 0;
    virtual bool canPlaySelection() const = 0;
    virtual bool canSelectNowPlaying() const = 0;

    virtual void playDefault(appkit::Object *sender) = 0;
    virtual void playSelection(appkit::Object *sender) = 0;
    virtual void selectNowPlaying(appkit::Object *sender) = 0;
};
