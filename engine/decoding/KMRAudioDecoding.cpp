/*
 * Keeps the attachments in a small vector of key-address and value pairs, searched linearly under
 * a mutex that both the setter and the getter take.
 */
#include "engine/decoding/KMRAudioDecoding.h"

#include <algorithm>

void KMRAudioDecoding::setAttachment(const KMRAttachmentKey &key, foundation::Value value) {
    std::lock_guard lock(attachmentsMutex_);
    const auto found = std::find_if(attachments_.begin(), attachments_.end(),
                                    [&](const auto &attachment) { return attachment.first == &key; });
    // Keys compare by address, so two keys with the same name stay distinct; a null value erases
    // an entry and is never stored.
    if (value.isNull()) {
        if (found != attachments_.end())
            attachments_.erase(found);
    } else if (found != attachments_.end()) {
        found->second = std::move(value);
    } else {
        attachments_.emplace_back(&key, std::move(value));
    }
}

foundation::Value KMRAudioDecoding::attachment(const KMRAttachmentKey &key) const {
    std::lock_guard lock(attachmentsMutex_);
    const auto found = std::find_if(attachments_.begin(), attachments_.end(),
                                    [&](const auto &attachment) { return attachment.first == &key; });
    return found != attachments_.end() ? found->second : foundation::Value();
}
