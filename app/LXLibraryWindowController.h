#pragma once

#include "platform/appkit/Toolbar.h"
#include "platform/appkit/TouchBar.h"
#include "platform/appkit/WindowController.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"

#include <memory>

class LXLibrary;

// Controls one library window: its content controller, toolbar and Touch Bar, the ReplayGain preferences
// of its player, what plays in its title, the now-playing centre's state while it is main, and the archive
// of its player and view state. Made by the application delegate with the window's own library. Main
// thread only, except where a handler says otherwise.
class LXLibraryWindowController : public appkit::WindowController,
                                  public appkit::ToolbarDelegate,
                                  public appkit::TouchBarDelegate {
public:
    explicit LXLibraryWindowController(std::shared_ptr<LXLibrary> library);
    ~LXLibraryWindowController() override;

    const std::shared_ptr<LXLibrary> &library() const noexcept { return library_; }

    // Writes the window's player and view state into the archive, and reads it back: each key that the
    // archive holds is applied, a value that does not fit is skipped.
    void windowWillEncodeRestorableState(appkit::Window &window, foundation::NSKeyedArchiver &coder);
    void windowDidDecodeRestorableState(appkit::Window &window, const foundation::NSKeyedUnarchiver &coder);

private:
    const std::shared_ptr<LXLibrary> library_;
};
