#pragma once

#include "library/LXMetadata.h"

#include <memory>

// A controller of the track metadata editor that receives the edit's two change sets: the sheet, its tab
// view controller and the panes. The records are shared, never copied, so every controller edits one pair.
class LXTrackMetadataClient {
public:
    virtual ~LXTrackMetadataClient() = default;
    virtual std::shared_ptr<LXTagMetadata> metadata() const = 0;
    virtual void setMetadata(std::shared_ptr<LXTagMetadata> metadata) = 0;
    virtual std::shared_ptr<LXArtworkMetadata> artwork() const = 0;
    virtual void setArtwork(std::shared_ptr<LXArtworkMetadata> artwork) = 0;
};
