#pragma once

#include "playback/sequences/LXPlaySequence.h"

#include "library/sources/LXTrackSource.h"

#include <memory>
#include <optional>

// The walks over one track source that keep no position of their own: every answer depends only on the
// item given and on the source, so calls may come in any order and any number of times.
class LXTrackSourcePlaySequence : public LXPlaySequence {
public:
    explicit LXTrackSourcePlaySequence(std::unique_ptr<LXTrackSource> trackSource);

    // The item the request named, else the source's first item.
    std::optional<LXPlayableItem> initialItem() final;

protected:
    const LXTrackSource &trackSource() const noexcept { return *trackSource_; }

private:
    std::unique_ptr<LXTrackSource> trackSource_;
};
