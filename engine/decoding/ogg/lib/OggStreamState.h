#pragma once

#include <ogg/ogg.h>

namespace kmr::ogg {

// Owns libogg's packet-assembly state of one logical stream. Empty until init(); clear() releases
// its storage.
class OggStreamState {
public:
    OggStreamState() = default;
    ~OggStreamState() { clear(); }
    OggStreamState(const OggStreamState &) = delete;
    OggStreamState &operator=(const OggStreamState &) = delete;

    // False when libogg cannot set it up.
    bool init(int serialNumber) noexcept {
        clear();
        initialised_ = ogg_stream_init(&state_, serialNumber) == 0;
        return initialised_;
    }

    void clear() noexcept {
        if (initialised_)
            ogg_stream_clear(&state_);
        initialised_ = false;
    }

    ogg_stream_state *get() noexcept { return &state_; }

private:
    ogg_stream_state state_{};
    bool initialised_ = false;
};

} // namespace kmr::ogg
