#pragma once

#include "platform/appkit/Image.h"
#include "platform/appkit/PasteboardItem.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class QMimeData;

namespace appkit {

// A pasteboard (NSPasteboard): the general one over the system clipboard, or the dragging one of a drag.
// Our items travel under one MIME type, "application/x-org.lyrafon.Lyrafon.pasteboard-items"; the first
// PNG item is also offered as "image/png", file URLs as "text/uri-list" and the first text as "text/plain",
// for other applications. From other applications, "text/uri-list" reads as one item per URL (a file URL
// item for files), and any image Qt reads is an image. What comes from outside is untrusted: a damaged
// item list reads as no items, an image as none. Main thread (the items and images themselves are values).
class Pasteboard {
public:
    static constexpr const char *itemsMimeType = "application/x-org.lyrafon.Lyrafon.pasteboard-items";

    // The general pasteboard.
    static Pasteboard &general();
    // What a drag carries, copied from its data.
    static Pasteboard fromMimeData(const QMimeData &data);

    void clearContents();
    // Adds the items to what the pasteboard holds; false when nothing was written.
    bool writeObjects(const std::vector<PasteboardItem> &items);
    // Adds images as PNG items.
    bool writeImages(const std::vector<Image> &images);

    std::vector<PasteboardItem> pasteboardItems() const;
    std::vector<Image> readImages() const;
    bool canReadImages() const;
    // The types of all items.
    std::vector<PasteboardType> types() const;

    // The MIME data for items (as written to the clipboard or a drag), and the items of MIME data.
    static std::unique_ptr<QMimeData> mimeDataForItems(const std::vector<PasteboardItem> &items);
    static std::vector<PasteboardItem> itemsFromMimeData(const QMimeData &data);
    static std::vector<Image> imagesFromMimeData(const QMimeData &data);

private:
    Pasteboard() = default;
    bool isGeneral_ = false;
    // A copy of a drag's data, format by format.
    std::map<QString, QByteArray> formats_;
    // A drag's in-process image, when it had one.
    std::vector<Image> qtImages_;

    std::unique_ptr<QMimeData> snapshot() const;
};

} // namespace appkit
