/*
 * Converts DSD bytes to PCM samples, one sample per byte, with a 96-tap symmetric FIR filter. Six
 * tables of 256 precomputed sums are built once at load. Each table turns a history byte into its
 * eight-tap contribution, so a sample costs twelve lookups instead of 96 multiplications. Each DXD
 * keeps its own 16-byte ring and write position, and Translate carries them from one call to the
 * next.
 */
#include "engine/decoding/dsd/DXD.h"

#include "engine/decoding/dsd/BitReverseTable.h"

namespace kmr {

const std::array<double, 48> kDSDToPCMFilterCoefficients = {
    0.09950731974056658,    0.09562845727714668,    0.08819647126516944,    0.07782552527068175,
    0.06534876523171299,    0.05172629311427257,    0.0379429484910187,     0.02490921351762261,
    0.0133774746265897,     0.003883043418804416,   -0.003284703416210726,  -0.008080250212687497,
    -0.01067241812471033,   -0.01139427235000863,   -0.0106813877974587,    -0.00900790507876605,
    -0.006828859761015335,  -0.004535184322001496,  -0.002425035959059578,  -0.0006922187080790708,
    0.0005700762133516592,  0.001353838005269448,   0.001713709169690937,   0.001742046839472948,
    0.001545601648013235,   0.001226696225277855,   0.0008704322683580222,  0.000538163620053565,
    0.000266446345425276,   7.002968738383528e-05,  -5.279407053811266e-05, -0.0001140625650874684,
    -0.0001304796361231895, -0.0001189970287491285, -9.396247155265073e-05, -6.577634378272832e-05,
    -4.07492895872535e-05,  -2.17407957554587e-05,  -9.163058931391722e-06, -2.017460145032201e-06,
    1.249721855219005e-06,  2.166655190537392e-06,  1.930520892991082e-06,  1.319400334374195e-06,
    7.410039764949091e-07,  3.423230509967409e-07,  1.244182214744588e-07,  3.130441005359396e-08,
};

namespace {

using Tables = std::array<std::array<float, 256>, 6>;

// Coefficient group g (c[8g] to c[8g+7]) fills table 5 - g; a byte's most significant bit meets
// the group's lowest-numbered coefficient.
const Tables sDSDToPCMTables = [] {
    Tables tables{};
    for (int g = 0; g < 6; ++g) {
        for (int b = 0; b < 256; ++b) {
            double sum = 0;
            for (int k = 0; k < 8; ++k) {
                // Bit 7 - k selects tap k. For b = 0x80 only k = 0 adds its coefficient, and the
                // other seven taps subtract theirs.
                const double sign = (b & (1 << (7 - k))) ? 1.0 : -1.0;
                sum += sign * kDSDToPCMFilterCoefficients[static_cast<size_t>(8 * g + k)];
            }
            // Storing the groups in reverse lets table k serve the k-th newest byte in Translate's
            // newest-first loop.
            tables[static_cast<size_t>(5 - g)][static_cast<size_t>(b)] = static_cast<float>(sum);
        }
    }
    return tables;
}();

} // namespace

DXD::DXD() : record_(std::make_unique<Record>()) {
    record_->history.fill(0x69);
    record_->position = 0;
}

void DXD::Translate(size_t count, const uint8_t *input, size_t stride, bool msbFirst, float *output) noexcept {
    const Tables &t = sDSDToPCMTables;
    uint8_t *h = record_->history.data();
    uint32_t p = record_->position;
    for (size_t i = 0; i < count; ++i, input += stride) {
        h[p] = msbFirst ? *input : kBitReverseTable[*input];
        // Each byte is reversed once, when it becomes the seventh newest, so the same tables
        // serve the mirrored half of the filter.
        const uint32_t q = (p + 10) & 15;
        // q is p - 6 modulo 16. For p = 3, q = 13, the slot written six calls earlier. That byte
        // then stays reversed until its slot is overwritten ten calls later.
        h[q] = kBitReverseTable[h[q]];
        double y = 0;
        for (uint32_t k = 0; k < 6; ++k)
            y += static_cast<double>(t[k][h[(p - k) & 15]] + t[k][h[(p + 5 + k) & 15]]);
        output[i] = static_cast<float>(y);
        // The position wraps from 15 back to 0. It is stored after the loop so the next call
        // continues the same history.
        p = (p + 1) & 15;
    }
    record_->position = p;
}

} // namespace kmr
