#pragma once

#include <memory>

class LXLibrary;

// A view controller that a library window hands its library: the content controller and the toolbar items
// that show or act on one window's library and player.
class LXLibraryClient {
public:
    virtual ~LXLibraryClient() = default;
    virtual std::shared_ptr<LXLibrary> library() const = 0;
    virtual void setLibrary(std::shared_ptr<LXLibrary> library) = 0;
};
