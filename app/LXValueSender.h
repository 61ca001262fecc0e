#pragma once

#include "platform/appkit/Object.h"
#include "platform/foundation/Value.h"

#include <utility>

// The sender of an action that carries a value rather than a control: the search results send
// "selectAlbum:", "selectTrack:" and "selectArtist:" with the row id as an integer value. A receiver that
// expects a value reads it from an LXValueSender and ignores any other sender.
class LXValueSender : public appkit::Object {
public:
    explicit LXValueSender(foundation::Value value) : value_(std::move(value)) {}

    const foundation::Value &value() const noexcept { return value_; }

private:
    foundation::Value value_;
};
