#pragma once

// Pictures of two flat halves in each of the pixel formats that covers come in, encoded by libpng (PNG
// at every colour type and bit depth) and by Qt (a grey JPEG), with the colour each half must show once
// the picture is scaled down; and the check of a scaled result's halves.

#include "platform/foundation/Data.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct TwoHalvesPicture {
    std::string name;
    foundation::Data data;
    QColor left, right; // what each half shows, alpha included
};

namespace picture_formats_detail {

// A PNG of the given colour type and bit depth whose left half holds the sample `left` and right half the
// sample `right` (a palette index, a grey level, or packed channel values, at the bit depth).
struct PNGSpec {
    int width, height, colourType, bitDepth;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;
    std::vector<std::uint16_t> left, right; // one value per channel
};

inline void appendBytes(png_structp png, png_bytep bytes, png_size_t size) {
    auto *out = static_cast<std::vector<unsigned char> *>(png_get_io_ptr(png));
    out->insert(out->end(), bytes, bytes + size);
}

inline foundation::Data encodedPNG(const PNGSpec &spec) {
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::abort();
    }
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height), spec.bitDepth,
                 spec.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    if (!spec.paletteAlpha.empty())
        png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()), nullptr);
    png_write_info(png, info);
    // Samples packed most significant bit first, 16-bit ones big-endian, as PNG stores them.
    const std::size_t channels = spec.left.size();
    const std::size_t rowBytes = (std::size_t(spec.width) * channels * std::size_t(spec.bitDepth) + 7) / 8;
    std::vector<png_byte> row(rowBytes, 0);
    std::size_t bit = 0;
    for (int x = 0; x < spec.width; ++x) {
        for (const std::uint16_t sample : x < spec.width / 2 ? spec.left : spec.right) {
            if (spec.bitDepth == 16) {
                row[bit / 8] = png_byte(sample >> 8);
                row[bit / 8 + 1] = png_byte(sample & 0xff);
            } else if (spec.bitDepth == 8) {
                row[bit / 8] = png_byte(sample);
            } else {
                row[bit / 8] |= png_byte(sample << (8 - spec.bitDepth - bit % 8));
            }
            bit += std::size_t(spec.bitDepth);
        }
    }
    for (int y = 0; y < spec.height; ++y)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return foundation::Data(out.data(), out.size());
}

} // namespace picture_formats_detail

// Most pictures are 2000 pixels wide (the size at which QImage scaled 1-bit pictures to noise). Palettes with
// transparency and 16-bit pictures with alpha, which QImage scaled wrongly except by an exact halving, come at
// 401, 1000 and 2000 pixels, none of them twice a thumbnail's size.
inline std::vector<TwoHalvesPicture> twoHalvesPictures() {
    using picture_formats_detail::encodedPNG;
    using picture_formats_detail::PNGSpec;
    const png_color blue{0x33, 0x66, 0xcc}, white{0xff, 0xff, 0xff}, red{0xc8, 0x1e, 0x28}, green{0x20, 0xa0, 0x40};
    const QColor qBlue(0x33, 0x66, 0xcc), qWhite(0xff, 0xff, 0xff), qRed(0xc8, 0x1e, 0x28), qGreen(0x20, 0xa0, 0x40);
    std::vector<TwoHalvesPicture> pictures{
        {"1-bit palette, one colour", encodedPNG({2000, 2000, PNG_COLOR_TYPE_PALETTE, 1, {blue, white}, {}, {0}, {0}}),
         qBlue, qBlue},
        {"1-bit palette, two colours", encodedPNG({2000, 2000, PNG_COLOR_TYPE_PALETTE, 1, {white, blue}, {}, {0}, {1}}),
         qWhite, qBlue},
        {"1-bit palette, 400 pixels", encodedPNG({400, 400, PNG_COLOR_TYPE_PALETTE, 1, {white, blue}, {}, {0}, {1}}),
         qWhite, qBlue},
        {"1-bit palette, transparent first colour",
         encodedPNG({2000, 1000, PNG_COLOR_TYPE_PALETTE, 1, {white, red}, {0}, {0}, {1}}), QColor(0, 0, 0, 0), qRed},
        {"2-bit palette", encodedPNG({2000, 1000, PNG_COLOR_TYPE_PALETTE, 2, {white, blue, red, green}, {}, {2}, {3}}),
         qRed, qGreen},
        {"4-bit palette", encodedPNG({2000, 1000, PNG_COLOR_TYPE_PALETTE, 4, {white, blue, red, green}, {}, {3}, {1}}),
         qGreen, qBlue},
        {"8-bit palette", encodedPNG({2000, 1000, PNG_COLOR_TYPE_PALETTE, 8, {white, blue, red, green}, {}, {1}, {2}}),
         qBlue, qRed},
        {"1-bit grey", encodedPNG({2000, 1000, PNG_COLOR_TYPE_GRAY, 1, {}, {}, {1}, {0}}), qWhite, QColor(0, 0, 0)},
        {"2-bit grey", encodedPNG({2000, 1000, PNG_COLOR_TYPE_GRAY, 2, {}, {}, {1}, {2}}), QColor(85, 85, 85),
         QColor(170, 170, 170)},
        {"8-bit grey", encodedPNG({2000, 1000, PNG_COLOR_TYPE_GRAY, 8, {}, {}, {60}, {200}}), QColor(60, 60, 60),
         QColor(200, 200, 200)},
        {"16-bit grey", encodedPNG({2000, 1000, PNG_COLOR_TYPE_GRAY, 16, {}, {}, {0x3c3c}, {0xc8c8}}),
         QColor(60, 60, 60), QColor(200, 200, 200)},
        {"8-bit RGBA, half transparent",
         encodedPNG({2000, 1000, PNG_COLOR_TYPE_RGBA, 8, {}, {}, {0xc8, 0x1e, 0x28, 0x80}, {0x33, 0x66, 0xcc, 0xff}}),
         QColor(0xc8, 0x1e, 0x28, 0x80), qBlue},
    };
    const png_color orange{0xee, 0x88, 0x22};
    const QColor qOrange(0xee, 0x88, 0x22), qHalfBlue(0x33, 0x66, 0xcc, 0x80);
    for (const auto &[width, height] : {std::pair{401, 401}, std::pair{1000, 500}, std::pair{2000, 1000}}) {
        const std::string size = ", " + std::to_string(width) + " x " + std::to_string(height);
        for (const int depth : {2, 4, 8}) {
            // The palette's last entry, blue, half transparent (a tRNS entry for every colour), or its first
            // entry, the background, fully transparent (a tRNS entry for it alone); orange opaque in both.
            const png_uint_16 last = png_uint_16((1 << depth) - 1);
            std::vector<png_color> palette(std::size_t{last} + 1, white);
            palette[1] = orange;
            palette[last] = blue;
            std::vector<png_byte> halfTransparentLast(std::size_t{last} + 1, 0xff);
            halfTransparentLast[last] = 0x80;
            const std::string name = std::to_string(depth) + "-bit palette";
            pictures.push_back(
                {name + ", half transparent colour" + size,
                 encodedPNG({width, height, PNG_COLOR_TYPE_PALETTE, depth, palette, halfTransparentLast, {last}, {1}}),
                 qHalfBlue, qOrange});
            pictures.push_back({name + ", transparent background" + size,
                                encodedPNG({width, height, PNG_COLOR_TYPE_PALETTE, depth, palette, {0}, {0}, {1}}),
                                QColor(0, 0, 0, 0), qOrange});
        }
        const std::vector<std::uint16_t> halfBlue16{0x3333, 0x6666, 0xcccc, 0x8000},
            orange16{0xeeee, 0x8888, 0x2222, 0xffff}, halfGrey16{0x3c3c, 0x8000}, lightGrey16{0xc8c8, 0xffff};
        pictures.push_back({"16-bit RGBA, half transparent" + size,
                            encodedPNG({width, height, PNG_COLOR_TYPE_RGBA, 16, {}, {}, halfBlue16, orange16}),
                            qHalfBlue, qOrange});
        pictures.push_back({"16-bit grey with alpha, half transparent" + size,
                            encodedPNG({width, height, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {}, {}, halfGrey16, lightGrey16}),
                            QColor(60, 60, 60, 0x80), QColor(200, 200, 200)});
    }
    QImage grey(2000, 1000, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        uchar *line = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            line[x] = x < grey.width() / 2 ? 60 : 200;
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    grey.save(&buffer, "JPEG", 95);
    pictures.push_back({"grey JPEG", foundation::Data(jpeg.constData(), std::size_t(jpeg.size())), QColor(60, 60, 60),
                        QColor(200, 200, 200)});
    return pictures;
}

namespace picture_formats_detail {

// The colours of part of an image's columns over the middle three fifths of its rows, premultiplied by their
// alpha (as they composite): their mean, and how far the farthest pixel lies from the expected colour (the
// largest difference in any channel), which a mean alone hides when a scaling dithers.
struct PartMeasure {
    QColor mean;
    int farthest = 0;
};

inline PartMeasure measuredPart(const QImage &pixels, int fromColumn, int toColumn, const QColor &expected) {
    double sums[4] = {};
    std::int64_t count = 0;
    int farthest = 0;
    const int wanted[4] = {expected.red(), expected.green(), expected.blue(), expected.alpha()};
    for (int y = pixels.height() / 5; y < pixels.height() - pixels.height() / 5; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        for (int x = fromColumn; x < toColumn; ++x, ++count) {
            const int channels[4] = {qRed(line[x]), qGreen(line[x]), qBlue(line[x]), qAlpha(line[x])};
            for (int i = 0; i < 4; ++i) {
                sums[i] += channels[i];
                farthest = std::max(farthest, std::abs(channels[i] - wanted[i]));
            }
        }
    }
    const auto at = [&](int i) { return count == 0 ? 0 : int(sums[i] / double(count) + 0.5); };
    return {QColor(at(0), at(1), at(2), at(3)), farthest};
}

inline QColor premultiplied(const QColor &colour) {
    const QRgb value = qPremultiply(colour.rgba());
    return QColor(qRed(value), qGreen(value), qBlue(value), qAlpha(value));
}

inline std::string hex(const QColor &colour) {
    return colour.name(QColor::HexArgb).toStdString();
}

} // namespace picture_formats_detail

// Whether each half of a scaled or drawn picture shows the picture's colour there: every pixel within 4 in
// every channel, alpha included, of the colour premultiplied. Measured over the inner part of each half: left
// out are a band at the middle, where a smooth scaling blends the halves, and a margin at the edges, which a
// view may round off.
inline ::testing::AssertionResult showsHalvesOf(const QImage &image, const TwoHalvesPicture &picture) {
    using picture_formats_detail::hex;
    using picture_formats_detail::measuredPart;
    using picture_formats_detail::premultiplied;
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int band = pixels.width() / 20 + 1, margin = pixels.width() / 10;
    const QColor expectedLeft = premultiplied(picture.left), expectedRight = premultiplied(picture.right);
    const auto left = measuredPart(pixels, margin, pixels.width() / 2 - band, expectedLeft);
    const auto right = measuredPart(pixels, pixels.width() / 2 + band, pixels.width() - margin, expectedRight);
    if (left.farthest <= 4 && right.farthest <= 4)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "halves of mean " << hex(left.mean) << " and " << hex(right.mean)
                                         << " with pixels up to " << left.farthest << " and " << right.farthest
                                         << " away from " << hex(expectedLeft) << " and " << hex(expectedRight);
}

} // namespace test_support
