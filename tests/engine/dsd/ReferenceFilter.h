#pragma once

// The DSD-to-PCM filter computed directly: the symmetric 96-tap impulse response applied in double
// precision to the 96 most recent 1-bit samples (+1 for a set bit, -1 for a clear one).

#include <array>
#include <cstdint>
#include <vector>

namespace dsd_fixture {

// The half of the response that the engine stores, c[0] (centre) to c[47] (outermost).
inline constexpr std::array<double, 48> kHalfResponse = {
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

// One output per input byte (most significant bit first) from the 12th byte on: output i is the
// response to bytes i - 11 to i.
inline std::vector<double> ReferenceDSDToPCM(const std::vector<uint8_t> &bytes, double gain = 1.0) {
    std::vector<double> out;
    for (size_t i = 11; i < bytes.size(); ++i) {
        double y = 0;
        for (int t = 0; t < 96; ++t) { // t = 0 is the newest sample
            const size_t byte = i - size_t(t / 8);
            const int bit = t % 8; // the newest sample of a byte is its least significant bit
            const double sample = (bytes[byte] >> bit) & 1 ? 1.0 : -1.0;
            const double coefficient = t < 48 ? kHalfResponse[size_t(47 - t)] : kHalfResponse[size_t(t - 48)];
            y += coefficient * sample;
        }
        out.push_back(y * gain);
    }
    return out;
}

} // namespace dsd_fixture
