/*
 * Tests that an image source built over a byte buffer reports the format, MIME type, pixel size
 * and sample depth the bytes carry, and that it reads only within those bytes. The sniff helper
 * opens a source, reads its type, maps that type to a MIME type through UTType, and takes width,
 * height and depth from the first image's properties, leaving each optional empty when it is
 * missing. Real images come from encode, which runs ffmpeg once per kEncodings row inside a
 * temporary directory. Hand-made HEIF, PNG and JPEG headers cover brands and truncation, and the
 * last test checks UTType conformance on its own.
 */
#include "platform/imageio/CGImageSource.h"

#include "platform/imageio/UTType.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/corruption/CorruptionPass.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using foundation::Data;
using test_support::CommandOutput;

// Each field stays empty when the source, its type or that property is absent, so a test can tell
// a missing value from a zero.
struct Sniffed {
    std::optional<std::string> type;
    std::optional<std::string> mimeType;
    std::optional<std::int64_t> width, height, depth;
};

// What a source over exactly these bytes (a buffer of their size, so that the sanitizers see any
// read beyond it) tells.
Sniffed sniff(const std::vector<std::uint8_t> &bytes) {
    Sniffed sniffed;
    const CGImageSourceRef source = CGImageSourceCreateWithData(Data(bytes));
    // A null source, which empty input gives, leaves every field empty.
    if (!source)
        return sniffed;
    sniffed.type = CGImageSourceGetType(source);
    // The MIME lookup dereferences the optional from typeWithIdentifier, so every type the source
    // reports must be one that UTType knows.
    if (sniffed.type)
        sniffed.mimeType = UTType::typeWithIdentifier(*sniffed.type)->preferredMIMEType();
    // Only index 0 is read. Missing properties leave width, height and depth empty even when the
    // type is known, as in the truncated-header test.
    if (const auto properties = CGImageSourceCopyPropertiesAtIndex(source, 0)) {
        auto integer = [&](const char *key) -> std::optional<std::int64_t> {
            const auto found = properties->find(key);
            // An absent key gives nullopt, and a present key gives whatever asInt64 makes of its
            // value.
            return found == properties->end() ? std::nullopt : found->second.asInt64();
        };
        sniffed.width = integer(kCGImagePropertyPixelWidth);
        sniffed.height = integer(kCGImagePropertyPixelHeight);
        sniffed.depth = integer(kCGImagePropertyDepth);
    }
    return sniffed;
}

// One row of the table: a trace label, the ffmpeg codec arguments, the muxer, and the MIME type
// and depth the sniffer must report for that output.
struct Encoding {
    const char *name;
    const char *ffmpegArguments; // codec and pixel format of one 8x6 frame
    const char *muxer;
    const char *mimeType;
    // Bits per sample expected in kCGImagePropertyDepth: 16 for the two rgb48 rows and 8 for the
    // others.
    std::int64_t depth;
};

// Every format the sniffer knows, as ffmpeg encodes it.
const Encoding kEncodings[] = {
    {"PNG", "-pix_fmt rgb24 -c:v png", "image2", "image/png", 8},
    {"PNG 16-bit", "-pix_fmt rgb48be -c:v png", "image2", "image/png", 16},
    {"JPEG", "-pix_fmt yuvj420p -c:v mjpeg", "image2", "image/jpeg", 8},
    {"GIF", "-pix_fmt pal8 -c:v gif", "image2", "image/gif", 8},
    {"BMP", "-pix_fmt bgr24 -c:v bmp", "image2", "image/bmp", 8},
    {"TIFF", "-pix_fmt rgb24 -c:v tiff", "image2", "image/tiff", 8},
    {"TIFF 16-bit", "-pix_fmt rgb48le -c:v tiff", "image2", "image/tiff", 16},
    {"WebP lossy", "-pix_fmt yuv420p -c:v libwebp", "image2", "image/webp", 8},
    {"WebP lossless", "-c:v libwebp -lossless 1", "image2", "image/webp", 8},
    {"WebP with alpha", "-pix_fmt yuva420p -c:v libwebp", "image2", "image/webp", 8},
    {"AVIF", "-c:v libaom-av1 -still-picture 1", "avif", "image/avif", 8},
};

// Written to a file: the AVIF muxer seeks.
std::vector<std::uint8_t> encode(const Encoding &encoding) {
    // The file is read back into a vector before the function returns, while directory is still in
    // scope.
    const TemporaryDirectory directory;
    const std::string path = directory.pathFor("image").string();
    // One frame of a red 8x6 lavfi source, which gives the 8 and 6 the first test expects. For the
    // PNG row this yields "... -pix_fmt rgb24 -c:v png -f image2 -update 1 -y 'path'". Only image2
    // gets -update 1, which makes it write the single frame to the plain path.
    const std::string command = std::string("ffmpeg -v error -f lavfi -i color=c=red:s=8x6 -frames:v 1 ") +
                                encoding.ffmpegArguments + " -f " + encoding.muxer +
                                (std::string(encoding.muxer) == "image2" ? " -update 1" : "") + " -y " +
                                test_support::ShellQuote(path);
    // A failed command yields an empty vector. The caller's ASSERT_FALSE then ends the whole test
    // at that encoding.
    if (!CommandOutput(command))
        return {};
    return directory.read("image").vector();
}

} // namespace

// Every row must come back with its own MIME type, the 8x6 size ffmpeg was asked for, and the
// row's depth.
TEST(CGImageSourceTests, RecognisesWhatFFmpegEncodesWithSizeAndSampleDepth) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    for (const Encoding &encoding : kEncodings) {
        // Names the encoding in any failure reported below.
        SCOPED_TRACE(encoding.name);
        const std::vector<std::uint8_t> bytes = encode(encoding);
        ASSERT_FALSE(bytes.empty());
        const Sniffed sniffed = sniff(bytes);
        EXPECT_EQ(sniffed.mimeType, encoding.mimeType);
        EXPECT_EQ(sniffed.width, 8);
        EXPECT_EQ(sniffed.height, 6);
        EXPECT_EQ(sniffed.depth, encoding.depth);
    }
}

TEST(CGImageSourceTests, HEICBrandsAndTheirItemProperties) {
    // ftyp of the brand, then meta > iprp > ipco > ispe 640x480 and pixi of 3 channels of 10 bits.
    auto heif = [](const char *brand) {
        // The 16 in the size field counts these eight bytes, the four-byte brand and the four zero
        // bytes inserted next.
        std::vector<std::uint8_t> bytes = {0, 0, 0, 16, 'f', 't', 'y', 'p'};
        // brand must point at four readable bytes. Every literal passed below has exactly four
        // characters.
        bytes.insert(bytes.end(), brand, brand + 4);
        bytes.insert(bytes.end(), {0, 0, 0, 0});
        const std::vector<std::uint8_t> meta = {
            0, 0, 0, 59, 'm', 'e', 't', 'a', 0, 0, 0, 0,                             // meta
            0, 0, 0, 47, 'i', 'p', 'r', 'p',                                         // iprp
            0, 0, 0, 39, 'i', 'p', 'c', 'o',                                         // ipco
            0, 0, 0, 20, 'i', 's', 'p', 'e', 0, 0, 0, 0, 0, 0, 2, 128, 0, 0, 1, 224, // ispe
            0, 0, 0, 11, 'p', 'i', 'x', 'i', 0, 0, 0, 0, 3,                          // pixi
        };
        bytes.insert(bytes.end(), meta.begin(), meta.end());
        bytes.insert(bytes.end(), {10, 10}); // the rest of pixi lies beyond meta's end: not read
        return bytes;
    };
    // The three brands must all read as HEIC, with the size taken from ispe.
    for (const char *brand : {"heic", "heix", "mif1"}) {
        const Sniffed sniffed = sniff(heif(brand));
        EXPECT_EQ(sniffed.mimeType, "image/heic") << brand;
        EXPECT_EQ(sniffed.width, 640);
        EXPECT_EQ(sniffed.height, 480);
        EXPECT_EQ(sniffed.depth, std::nullopt); // pixi's channel depths lie outside its box
    }
    // The same boxes under the avif brand read as AVIF, and under a brand the sniffer doesn't take
    // they give no type at all.
    EXPECT_EQ(sniff(heif("avif")).mimeType, "image/avif");
    EXPECT_EQ(sniff(heif("isom")).type, std::nullopt);
}

// Empty data gives no source. Any non-empty bytes give a source, and an unrecognised one has
// neither a type nor properties; the two-byte BMP signature alone is not enough to be recognised.
TEST(CGImageSourceTests, AnyBytesButEmptyOnesOpenUnknownOnesWithoutTypeOrProperties) {
    EXPECT_EQ(CGImageSourceCreateWithData(Data()), nullptr);
    for (const std::vector<std::uint8_t> &bytes : {std::vector<std::uint8_t>{0}, std::vector<std::uint8_t>{'B', 'M'},
                                                   std::vector<std::uint8_t>{'n', 'o', 't'}}) {
        const CGImageSourceRef source = CGImageSourceCreateWithData(Data(bytes));
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(CGImageSourceGetType(source), std::nullopt);
        EXPECT_EQ(CGImageSourceCopyPropertiesAtIndex(source, 0), std::nullopt);
    }
}

TEST(CGImageSourceTests, HeadersCutShortGiveTheirTypeWithoutWhatIsMissing) {
    // The signature plus one chunk's length and type, with no chunk data after them, so the type
    // is found but the width and depth cannot be read.
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                           0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    const Sniffed sniffed = sniff(png);
    EXPECT_EQ(sniffed.mimeType, "image/png");
    EXPECT_EQ(sniffed.width, std::nullopt);
    EXPECT_EQ(sniffed.depth, std::nullopt);

    // A JPEG whose first segment runs past the end, and one that is only its start marker.
    EXPECT_EQ(sniff({0xFF, 0xD8, 0xFF, 0xE0, 0x40, 0x00}).width, std::nullopt);
    // Three bytes are enough for the JPEG type.
    EXPECT_EQ(sniff({0xFF, 0xD8, 0xFF}).mimeType, "image/jpeg");
}

// Every prefix and a few hundred mutations of each encoded image: the sniffer reads only within the
// buffer (the sanitizers stop the test otherwise) and always answers.
TEST(CGImageSourceTests, TruncatedAndMutatedImagesAreReadWithinTheirBytes) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    for (const Encoding &encoding : kEncodings) {
        SCOPED_TRACE(encoding.name);
        const std::vector<std::uint8_t> bytes = encode(encoding);
        ASSERT_FALSE(bytes.empty());
        // Every length from 0 up to the full size is copied into a vector of its own, so the
        // buffer ends exactly where the prefix does.
        for (std::size_t length = 0; length <= bytes.size(); ++length)
            sniff(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)));
        // The callback reports decoded when a type was found and error otherwise, for
        // corruption::Run to use.
        corruption::Run(bytes, [](const std::vector<std::uint8_t> &mutated) {
            return sniff(mutated).type ? corruption::Outcome::decoded : corruption::Outcome::error;
        });
    }
}

// A type conforms to itself and to its supertypes, but not to a sibling or a subtype. The generic
// image type has no MIME type, and an identifier UTType doesn't know gives nullopt.
TEST(UTTypeTests, ImageTypesConformToImageAndData) {
    EXPECT_TRUE(UTTypePNG().conformsToType(UTTypePNG()));
    EXPECT_TRUE(UTTypePNG().conformsToType(UTTypeImage()));
    EXPECT_TRUE(UTTypeWebP().conformsToType(*UTType::typeWithIdentifier(UTTypeIdentifierData)));
    EXPECT_FALSE(UTTypePNG().conformsToType(UTTypeJPEG()));
    EXPECT_FALSE(UTTypeImage().conformsToType(UTTypePNG()));
    EXPECT_EQ(UTTypeImage().preferredMIMEType(), std::nullopt);
    EXPECT_EQ(UTType::typeWithIdentifier("public.mp3"), std::nullopt);
}
