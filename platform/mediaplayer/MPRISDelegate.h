#pragma once

#include "platform/mediaplayer/MPRemoteCommandEvent.h"

#include <cstdint>
#include <optional>

namespace mediaplayer {

// What MPRISService asks of the application besides the commands: the player state that MPRIS shows and
// the requests that are no playback commands. Called on the main thread.
class MPRISDelegate {
public:
    virtual ~MPRISDelegate() = default;

    // Raise: bring the main window to the front. Quit: quit as the menu command does.
    virtual void mprisRaise() = 0;
    virtual void mprisQuit() = 0;
    // Shuffle set to true: the change-shuffle-mode command's types never switch shuffling on.
    virtual void mprisEnableShuffle() = 0;

    virtual MPRepeatType mprisRepeatType() const = 0;
    virtual bool mprisIsShuffling() const = 0;
    // Seconds into the item playing (0 without one).
    virtual double mprisPosition() const = 0;
    // The length in seconds of the item playing, if it is known.
    virtual std::optional<double> mprisLength() const = 0;
    // The digital volume, 0 to 1.
    virtual double mprisVolume() const = 0;
    // The library row of the track playing, if any.
    virtual std::optional<std::int64_t> mprisTrackRowID() const = 0;
};

} // namespace mediaplayer
