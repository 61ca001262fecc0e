#include "ui/albums/LXAlbumInterfaces.h"

#include "ui/albums/LXAlbumAndDetailSplitViewController.h"
#include "ui/albums/LXAlbumDetailViewController.h"
#include "ui/albums/LXAlbumViewController.h"

#include "platform/appkit/InterfaceRegistry.h"

void registerAlbumInterfaces(appkit::InterfaceRegistry &registry) {
    registry.registerClass("LXAlbumAndDetailSplitViewController",
                           [] { return std::make_shared<LXAlbumAndDetailSplitViewController>(); });
    registry.registerClass("LXAlbumViewController", [] { return std::make_shared<LXAlbumViewController>(); });
    registerAlbumDetailViewController(registry);
}
