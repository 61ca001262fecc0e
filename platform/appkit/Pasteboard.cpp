/*
 * Moves pasteboard items between the application and Qt's clipboard or drag data. encodeItems
 * serializes items into a little-endian binary list stored under itemsMimeType, and
 * mimeDataForItems adds plain PNG, text and URL formats beside it. The general pasteboard reads
 * the system clipboard afresh on each call and writes to it directly, while a drag's pasteboard
 * keeps its own copy of formats and images. snapshot gives both kinds one QMimeData view, which
 * every read decodes through itemsFromMimeData or imagesFromMimeData. Writing appends: the current
 * items are read back, the new ones added, and the whole list is encoded again.
 */
#include "platform/appkit/Pasteboard.h"

#include "platform/log/Logger.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <cstring>

namespace appkit {

namespace {

// Start of every item list: these four bytes, then the version; decodeItems rejects data whose
// header or version differs.
constexpr char magic[4] = {'L', 'X', 'P', 'B'};
constexpr std::uint32_t formatVersion = 1;
// Bounds checked while decoding, so a damaged count cannot drive huge allocations; more than 256
// types in an item, or a type name over 4096 bytes, fails the whole list.
constexpr std::uint32_t maximumItems = 1'000'000;
constexpr std::uint32_t maximumTypes = 256;
constexpr std::uint32_t maximumTypeLength = 4096;

// The byte written before each value, naming which alternative of PasteboardItem::Value follows;
// decodeItems rejects any other byte.
enum class Tag : std::uint8_t { int64 = 0, int64Array = 1, data = 2, string = 3 };

// Writes fixed-width integers in little-endian order whatever the host's order is, and writes
// blobs as a 64-bit length followed by the bytes.
class Writer {
public:
    void bytes(const void *data, std::size_t size) { out_.append(static_cast<const char *>(data), qsizetype(size)); }
    void u8(std::uint8_t value) { bytes(&value, 1); }
    void u32(std::uint32_t value) {
        // Low byte first: 0x01020304 is written as 04 03 02 01.
        const unsigned char little[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                         static_cast<unsigned char>(value >> 16),
                                         static_cast<unsigned char>(value >> 24)};
        bytes(little, 4);
    }
    // Low 32-bit half first, matching Reader::u64.
    void u64(std::uint64_t value) {
        u32(static_cast<std::uint32_t>(value));
        u32(static_cast<std::uint32_t>(value >> 32));
    }
    void blob(const void *data, std::size_t size) {
        u64(size);
        bytes(data, size);
    }
    QByteArray result() const { return out_; }

private:
    QByteArray out_;
};

// Reads the item list defensively: every count and length is checked against what is left.
class Reader {
public:
    // Points into the array's buffer without copying, so the QByteArray must outlive the Reader.
    explicit Reader(const QByteArray &in)
        : data_(reinterpret_cast<const unsigned char *>(in.constData())), size_(std::size_t(in.size())) {}

    bool take(void *into, std::size_t count) {
        // Written as a subtraction so the test cannot overflow; at_ never exceeds size_.
        if (count > size_ - at_)
            return false;
        std::memcpy(into, data_ + at_, count);
        at_ += count;
        return true;
    }
    bool u8(std::uint8_t &value) { return take(&value, 1); }
    bool u32(std::uint32_t &value) {
        unsigned char little[4];
        if (!take(little, 4))
            return false;
        value = std::uint32_t(little[0]) | std::uint32_t(little[1]) << 8 | std::uint32_t(little[2]) << 16 |
                std::uint32_t(little[3]) << 24;
        return true;
    }
    bool u64(std::uint64_t &value) {
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        if (!u32(low) || !u32(high))
            return false;
        value = std::uint64_t(low) | std::uint64_t(high) << 32;
        return true;
    }
    // Fails before anything is allocated when the length exceeds either the caller's limit or the
    // bytes left.
    bool blob(std::string &value, std::uint64_t limit) {
        std::uint64_t length = 0;
        if (!u64(length) || length > limit || length > size_ - at_)
            return false;
        value.assign(reinterpret_cast<const char *>(data_ + at_), std::size_t(length));
        at_ += std::size_t(length);
        return true;
    }
    std::size_t left() const { return size_ - at_; }

private:
    const unsigned char *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Layout: header, version, item count, then for each item its type count, and for each type its
// name blob, tag byte and value. Counts are narrowed to 32 bits.
QByteArray encodeItems(const std::vector<PasteboardItem> &items) {
    Writer out;
    out.bytes(magic, sizeof magic);
    out.u32(formatVersion);
    out.u32(static_cast<std::uint32_t>(items.size()));
    for (const PasteboardItem &item : items) {
        const std::vector<PasteboardType> types = item.types();
        out.u32(static_cast<std::uint32_t>(types.size()));
        for (const PasteboardType &type : types) {
            out.blob(type.data(), type.size());
            const PasteboardItem::Value &value = *item.valueForType(type);
            if (const auto *number = std::get_if<std::int64_t>(&value)) {
                out.u8(std::uint8_t(Tag::int64));
                // Signed values travel as their two's-complement bits and are cast back when read.
                out.u64(static_cast<std::uint64_t>(*number));
            } else if (const auto *numbers = std::get_if<std::vector<std::int64_t>>(&value)) {
                out.u8(std::uint8_t(Tag::int64Array));
                out.u64(numbers->size());
                for (std::int64_t element : *numbers)
                    out.u64(static_cast<std::uint64_t>(element));
            } else if (const auto *data = std::get_if<foundation::Data>(&value)) {
                out.u8(std::uint8_t(Tag::data));
                out.blob(data->bytes(), data->size());
            } else {
                const auto &string = std::get<std::string>(value);
                out.u8(std::uint8_t(Tag::string));
                out.blob(string.data(), string.size());
            }
        }
    }
    return out.result();
}

// Returns nullopt on any inconsistency, so a partly read list is never returned.
std::optional<std::vector<PasteboardItem>> decodeItems(const QByteArray &bytes) {
    Reader in(bytes);
    char header[4];
    std::uint32_t version = 0;
    std::uint32_t count = 0;
    if (!in.take(header, 4) || std::memcmp(header, magic, 4) != 0 || !in.u32(version) || version != formatVersion ||
        !in.u32(count) || count > maximumItems || count > in.left() / 4) {
        return std::nullopt;
    }
    std::vector<PasteboardItem> items(count);
    for (PasteboardItem &item : items) {
        std::uint32_t typeCount = 0;
        if (!in.u32(typeCount) || typeCount > maximumTypes)
            return std::nullopt;
        for (std::uint32_t index = 0; index < typeCount; ++index) {
            std::string type;
            std::uint8_t tag = 0;
            if (!in.blob(type, maximumTypeLength) || !in.u8(tag))
                return std::nullopt;
            switch (Tag(tag)) {
            case Tag::int64: {
                std::uint64_t value = 0;
                if (!in.u64(value))
                    return std::nullopt;
                item.setInt64(static_cast<std::int64_t>(value), type);
                break;
            }
            case Tag::int64Array: {
                std::uint64_t length = 0;
                // Each element takes 8 bytes, so with 40 bytes left at most 5 elements pass. This
                // check is why the reads in the loop below need no test.
                if (!in.u64(length) || length > in.left() / 8)
                    return std::nullopt;
                std::vector<std::int64_t> values(std::size_t(length), 0);
                for (std::int64_t &value : values) {
                    std::uint64_t raw = 0;
                    in.u64(raw);
                    value = static_cast<std::int64_t>(raw);
                }
                item.setInt64Array(std::move(values), type);
                break;
            }
            case Tag::data: {
                std::string bytesRead;
                // The only limit on a data or string value is the number of bytes remaining.
                if (!in.blob(bytesRead, in.left()))
                    return std::nullopt;
                item.setData(foundation::Data(bytesRead.data(), bytesRead.size()), type);
                break;
            }
            case Tag::string: {
                std::string string;
                if (!in.blob(string, in.left()))
                    return std::nullopt;
                item.setString(std::move(string), type);
                break;
            }
            default: return std::nullopt;
            }
        }
    }
    return items;
}

// A non-file URL is parsed from its encoded form; one that does not parse becomes the file URL of
// the root directory.
foundation::URL urlFromQt(const QUrl &url) {
    if (url.isLocalFile())
        return foundation::URL::fileURL(url.toLocalFile().toStdString());
    return foundation::URL::fromString(url.toEncoded().toStdString()).value_or(foundation::URL::fileURL("/"));
}

} // namespace

// Made once on first use and never deleted, so the reference stays valid until the program ends.
// Only this instance has isGeneral_ set.
Pasteboard &Pasteboard::general() {
    static auto *pasteboard = [] {
        auto *general = new Pasteboard;
        general->isGeneral_ = true;
        return general;
    }();
    return *pasteboard;
}

// Copies each format's bytes and, separately, any image Qt can decode, since that image may not
// exist as a format.
Pasteboard Pasteboard::fromMimeData(const QMimeData &data) {
    Pasteboard pasteboard;
    for (const QString &format : data.formats())
        pasteboard.formats_[format] = data.data(format);
    if (data.hasImage()) {
        const QImage image = qvariant_cast<QImage>(data.imageData());
        if (!image.isNull())
            pasteboard.qtImages_.emplace_back(image);
    }
    return pasteboard;
}

// For the general pasteboard the clipboard is copied on each call, so reads see changes made by
// other applications. Otherwise the stored formats and the first stored image are used.
std::unique_ptr<QMimeData> Pasteboard::snapshot() const {
    auto data = std::make_unique<QMimeData>();
    if (isGeneral_) {
        if (const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData()) {
            for (const QString &format : clipboard->formats())
                data->setData(format, clipboard->data(format));
            if (clipboard->hasImage())
                data->setImageData(clipboard->imageData());
        }
        return data;
    }
    for (const auto &[format, bytes] : formats_)
        data->setData(format, bytes);
    if (!qtImages_.empty())
        data->setImageData(qtImages_.front().qimage());
    return data;
}

void Pasteboard::clearContents() {
    if (isGeneral_)
        QGuiApplication::clipboard()->clear();
    formats_.clear();
    qtImages_.clear();
}

// Returns false for empty input. Otherwise the current items are decoded and the new ones
// appended, so a second write keeps the first write's items.
bool Pasteboard::writeObjects(const std::vector<PasteboardItem> &items) {
    if (items.empty())
        return false;
    std::vector<PasteboardItem> all = pasteboardItems();
    all.insert(all.end(), items.begin(), items.end());
    std::unique_ptr<QMimeData> data = mimeDataForItems(all);
    if (isGeneral_) {
        // The clipboard takes ownership of the released QMimeData.
        QGuiApplication::clipboard()->setMimeData(data.release());
        return true;
    }
    // Only the formats are replaced; qtImages_ is left as it was.
    formats_.clear();
    for (const QString &format : data->formats())
        formats_[format] = data->data(format);
    return true;
}

// Images without PNG data are skipped; if none remain, writeObjects receives an empty list and
// this returns false.
bool Pasteboard::writeImages(const std::vector<Image> &images) {
    std::vector<PasteboardItem> items;
    for (const Image &image : images) {
        if (std::optional<foundation::Data> png = image.pngData()) {
            PasteboardItem item;
            item.setData(std::move(*png), PasteboardTypes::png);
            items.push_back(std::move(item));
        }
    }
    return writeObjects(items);
}

std::vector<PasteboardItem> Pasteboard::pasteboardItems() const {
    return itemsFromMimeData(*snapshot());
}

std::vector<Image> Pasteboard::readImages() const {
    return imagesFromMimeData(*snapshot());
}

bool Pasteboard::canReadImages() const {
    return !readImages().empty();
}

// Types in first-seen order, each listed once. The linear search makes the cost grow with the
// square of the number of types.
std::vector<PasteboardType> Pasteboard::types() const {
    std::vector<PasteboardType> result;
    for (const PasteboardItem &item : pasteboardItems()) {
        for (const PasteboardType &type : item.types()) {
            if (std::find(result.begin(), result.end(), type) == result.end())
                result.push_back(type);
        }
    }
    return result;
}

// Besides the encoded list, offers the first PNG and the first text found among all items, plus
// every file URL, so other applications can read them.
std::unique_ptr<QMimeData> Pasteboard::mimeDataForItems(const std::vector<PasteboardItem> &items) {
    auto data = std::make_unique<QMimeData>();
    data->setData(QLatin1String(itemsMimeType), encodeItems(items));
    QList<QUrl> urls;
    bool pngOffered = false;
    bool textOffered = false;
    for (const PasteboardItem &item : items) {
        if (std::optional<std::string> url = item.stringForType(PasteboardTypes::fileURL))
            urls.push_back(QUrl::fromEncoded(QByteArray::fromStdString(*url)));
        if (!pngOffered) {
            if (std::optional<foundation::Data> png = item.dataForType(PasteboardTypes::png)) {
                data->setData(QStringLiteral("image/png"),
                              QByteArray(reinterpret_cast<const char *>(png->bytes()), qsizetype(png->size())));
                pngOffered = true;
            }
        }
        if (!textOffered) {
            if (std::optional<std::string> text = item.stringForType(PasteboardTypes::string)) {
                data->setText(QString::fromStdString(*text));
                textOffered = true;
            }
        }
    }
    if (!urls.empty())
        data->setUrls(urls);
    return data;
}

// Our own format wins over all others: when it is present but cannot be decoded, the result is
// empty instead of falling back to URLs. Without it, each valid URL becomes an item; plain text or
// images alone yield no items.
std::vector<PasteboardItem> Pasteboard::itemsFromMimeData(const QMimeData &data) {
    if (data.hasFormat(QLatin1String(itemsMimeType))) {
        if (std::optional<std::vector<PasteboardItem>> items = decodeItems(data.data(QLatin1String(itemsMimeType))))
            return *items;
        oslog::Logger::defaultLog().error("Error reading pasteboard items: the item list is damaged");
        return {};
    }
    std::vector<PasteboardItem> items;
    if (data.hasUrls()) {
        for (const QUrl &url : data.urls()) {
            if (!url.isValid())
                continue;
            if (url.isLocalFile()) {
                items.push_back(PasteboardItem::withFileURL(urlFromQt(url)));
            } else {
                PasteboardItem item;
                item.setString(url.toEncoded().toStdString(), "public.url");
                items.push_back(std::move(item));
            }
        }
    }
    return items;
}

// Order of preference: PNG items of our own list; then, only when our format is absent, the first
// "image/" format that decodes; then Qt's image data.
std::vector<Image> Pasteboard::imagesFromMimeData(const QMimeData &data) {
    std::vector<Image> images;
    for (const PasteboardItem &item : itemsFromMimeData(data)) {
        if (std::optional<foundation::Data> png = item.dataForType(PasteboardTypes::png)) {
            if (std::optional<Image> image = Image::fromData(*png))
                images.push_back(std::move(*image));
        }
    }
    // When our list is present, its PNG items alone decide the result, even when there are none.
    if (!images.empty() || data.hasFormat(QLatin1String(itemsMimeType)))
        return images;
    // Another application's image: the first image format of the data that decodes.
    for (const QString &format : data.formats()) {
        if (!format.startsWith(QLatin1String("image/")))
            continue;
        const QByteArray bytes = data.data(format);
        if (std::optional<Image> image =
                Image::fromData(foundation::Data(bytes.constData(), std::size_t(bytes.size())))) {
            images.push_back(std::move(*image));
            return images;
        }
    }
    // Reached only when no "image/" format decoded, for example an image offered in-process
    // without encoded bytes.
    if (data.hasImage()) {
        const QImage image = qvariant_cast<QImage>(data.imageData());
        if (!image.isNull())
            images.emplace_back(image);
    }
    return images;
}

} // namespace appkit
