#pragma once

#include <ogg/ogg.h>

namespace kmr::ogg {

// Owns libogg's page-assembly state: initialised on construction, its storage released on
// destruction or by clear(), after which it is ready for use again.
class OggSyncState {
public:
    OggSyncState() noexcept { ogg_sync_init(&state_); }
    ~OggSyncState() { ogg_sync_clear(&state_); }
    OggSyncState(const OggSyncState &) = delete;
    OggSyncState &operator=(const OggSyncState &) = delete;

    void clear() noexcept {
        ogg_sync_clear(&state_);
        ogg_sync_init(&state_);
    }

    ogg_sync_state *get() noexcept { return &state_; }

private:
    ogg_sync_state state_{};
};

} // namespace kmr::ogg
