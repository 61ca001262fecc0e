/*
 * Stores a copy of a library item on a decoder under one process-wide key, and reads it back as an
 * object value of that type.
 */
#include "playback/player/LXPlayableItemAttachment.h"

namespace {

const KMRAttachmentKey playableItemKey("LXPlayableItem");

} // namespace

void LXAttachPlayableItem(KMRAudioDecoding &decoder, const LXPlayableItem &item) {
    decoder.setAttachment(playableItemKey, foundation::Value::object(std::make_shared<const LXPlayableItem>(item)));
}

std::shared_ptr<const LXPlayableItem> LXAttachedPlayableItem(const KMRAudioDecoding &decoder) {
    return decoder.attachment(playableItemKey).asObject<const LXPlayableItem>();
}
