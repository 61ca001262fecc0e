#pragma once

#include "engine/decoding/KMRAudioDecoding.h"

#include "library/LXPlayableItem.h"

#include <memory>

// The library item a decoder plays, attached to every decoder the player hands to the engine, so that
// whatever the engine reports about a decoder can be told of the item. One key for the whole process.
void LXAttachPlayableItem(KMRAudioDecoding &decoder, const LXPlayableItem &item);
// The attached item, or null when the decoder carries none (or a value of another kind).
std::shared_ptr<const LXPlayableItem> LXAttachedPlayableItem(const KMRAudioDecoding &decoder);
