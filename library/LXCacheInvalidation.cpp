/*
 * Reads the change info out of a collection-changed notification, logging an error when the user
 * info is absent or malformed.
 */
#include "library/LXCacheInvalidation.h"

#include "platform/log/Logger.h"

std::optional<LXChangeInfo> LXCollectionChangeInfo(const foundation::Notification &notification) {
    std::optional<LXChangeInfo> changeInfo;
    if (notification.userInfo) {
        changeInfo = changeInfoFromUserInfo(*notification.userInfo);
    }
    if (!changeInfo) {
        oslog::Logger::defaultLog().error("Missing userInfo dictionary in LXCollectionChanged notification");
    }
    return changeInfo;
}
