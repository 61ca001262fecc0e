/*
 * Tests the DSD-to-PCM filter core (`kmr::DXD`) and DoP packing. The filter's output is compared
 * with a reference filter, checked for the same output under either bit order, checked near zero
 * on an idle pattern, and tested for channel selection by stride. `Filter` feeds the filter in
 * pieces of growing, uneven size, so the state kept between calls is part of every comparison.
 */
#include "engine/decoding/dsd/BitReverseTable.h"
#include "engine/decoding/dsd/DXD.h"
#include "engine/decoding/dsd/DoPPacking.h"
#include "tests/engine/dsd/DSDWriters.h"
#include "tests/engine/dsd/ReferenceFilter.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using dsd_fixture::Bytes;

std::vector<float> Filter(const Bytes &bytes, bool msbFirst) {
    kmr::DXD dxd;
    // One float comes out for each input byte.
    std::vector<float> out(bytes.size());
    // In uneven pieces, so that the state carries over from call to call.
    size_t done = 0;
    // Piece sizes go 1, 4, 13, 40, 121, 364, 1093, 3280. For 5,000 bytes the first seven add up to
    // 1,636, the eighth brings the total to 4,916, and the next piece of 9,841 is cut to the 84
    // bytes that remain.
    for (size_t piece = 1; done < bytes.size(); piece = piece * 3 + 1) {
        const size_t n = std::min(piece, bytes.size() - done);
        // Stride 1: every byte belongs to the one channel being filtered.
        dxd.Translate(n, bytes.data() + done, 1, msbFirst, out.data() + done);
        done += n;
    }
    return out;
}

TEST(DSDFilterCoreTests, MatchesTheDirectNinetySixTapFilter) {
    const Bytes bytes = dsd_fixture::Pattern(5000, 0);
    const std::vector<float> ours = Filter(bytes, true);
    const std::vector<double> reference = dsd_fixture::ReferenceDSDToPCM(bytes);
    // The reference gives 11 samples fewer, and our sample i + 11 matches its sample i. For 5,000
    // bytes that is 4,989 reference samples.
    ASSERT_EQ(reference.size(), ours.size() - 11);
    for (size_t i = 0; i < reference.size(); ++i)
        ASSERT_NEAR(ours[i + 11], reference[i], 1e-6) << "sample " << i + 11;
}

TEST(DSDFilterCoreTests, LeastSignificantBitFirstInputGivesTheSameSamples) {
    const Bytes bytes = dsd_fixture::Pattern(3000, 1);
    Bytes reversed(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        reversed[i] = kmr::kBitReverseTable[bytes[i]];
    // The bit-reversed bytes read least-significant-first must give exactly the same floats, not
    // just nearly the same.
    EXPECT_EQ(Filter(bytes, true), Filter(reversed, false));
}

TEST(DSDFilterCoreTests, IdlePatternIsNearSilenceAndStridesPickOneChannel) {
    // A steady stream of the byte 0x69, which the test treats as the idle pattern.
    const Bytes idle(400, 0x69);
    const std::vector<float> out = Filter(idle, true);
    // The first 11 outputs are skipped, like the offset in the reference comparison.
    for (size_t i = 11; i < out.size(); ++i)
        EXPECT_NEAR(out[i], 0.0, 0.05);

    // Two interleaved channels filtered with a stride of 2 equal each channel filtered alone.
    const Bytes left = dsd_fixture::Pattern(500, 0), right = dsd_fixture::Pattern(500, 1);
    Bytes interleaved;
    for (size_t i = 0; i < left.size(); ++i)
        interleaved.insert(interleaved.end(), {left[i], right[i]});
    kmr::DXD dxd;
    std::vector<float> second(right.size());
    // Starting at offset 1 with stride 2 reads only the right channel's bytes. A fresh filter fed
    // in a single call must equal `Filter` fed in pieces.
    dxd.Translate(right.size(), interleaved.data() + 1, 2, true, second.data());
    EXPECT_EQ(second, Filter(right, true));
}

TEST(DSDFilterCoreTests, DoPCarriesAlternatingMarkersAndBothBytesPerFrame) {
    // Three stereo packet pairs: packet k holds 0x10 + k for the left and 0x80 + k for the right.
    Bytes packets;
    // Six packets make three stereo frames, because each DoP frame carries two packets per
    // channel.
    for (uint8_t k = 0; k < 6; ++k)
        packets.insert(packets.end(), {uint8_t(0x10 + k), uint8_t(0x80 + k)});
    // Four frames of 3 bytes per plane: three frames from the first call and one from the second.
    std::vector<uint8_t> left(3 * 4), right(3 * 4);
    uint8_t *planes[] = {left.data(), right.data()};
    // The arguments are 3 frames, 2 channels, the starting marker, most-significant-first input,
    // the output planes, and frame 0 as the first frame written. The return value is the marker
    // due for the next frame.
    const uint8_t next = kmr::PackDoP(packets.data(), 3, 2, kmr::kDoPMarkerFirst, false, planes, 0);
    EXPECT_EQ(next, kmr::kDoPMarkerSecond);
    // Each frame is the marker and then that channel's bytes from two packets. The markers
    // alternate, so frame 0 takes packets 0 and 1, frame 1 packets 2 and 3, and so on.
    EXPECT_EQ(std::vector<uint8_t>(left.begin(), left.begin() + 9),
              (std::vector<uint8_t>{0x05, 0x10, 0x11, 0xFA, 0x12, 0x13, 0x05, 0x14, 0x15}));
    EXPECT_EQ(std::vector<uint8_t>(right.begin(), right.begin() + 9),
              (std::vector<uint8_t>{0x05, 0x80, 0x81, 0xFA, 0x82, 0x83, 0x05, 0x84, 0x85}));

    // Continuing at frame 3 with the answered marker; bytes reversed for a least-significant-first source.
    const uint8_t lsb[] = {0x01, 0x03, 0x80, 0x0F};
    // Packet 0 is (0x01, 0x03) and packet 1 is (0x80, 0x0F). The left plane gets 0x01 and 0x80
    // reversed to 0x80 and 0x01; the right gets 0x03 and 0x0F reversed to 0xC0 and 0xF0. The frame
    // is written at byte 9 with the second marker, which hands back the first.
    EXPECT_EQ(kmr::PackDoP(lsb, 1, 2, next, true, planes, 3), kmr::kDoPMarkerFirst);
    EXPECT_EQ(std::vector<uint8_t>(left.begin() + 9, left.end()), (std::vector<uint8_t>{0xFA, 0x80, 0x01}));
    EXPECT_EQ(std::vector<uint8_t>(right.begin() + 9, right.end()), (std::vector<uint8_t>{0xFA, 0xC0, 0xF0}));
}

} // namespace
