#include "engine/encoding/loudness/KWeightingFilter.h"

#include <cmath>
#include <complex>
#include <cstdint>

namespace loudness {

namespace {

void designFromPrototype(int sampleRate, std::array<float, 5> &stage1, std::array<float, 5> &stage2) {
    using Complex = std::complex<double>;
    const double k = 2.0 * sampleRate;

    // Pre-filter: one conjugate pole pair and one conjugate zero pair, mapped by the bilinear transform.
    const Complex p(-7471.63, 7534.19);
    const Complex q(-5943.129, 5976.74);
    const Complex zp = (k + p) / (k - p);
    const Complex zq = (k + q) / (k - q);

    // High-pass: a double pole at -240 rad/s and a double zero at DC. Formed in 64 bits, as twice
    // the largest int still fits there.
    const std::int64_t twiceRate = 2 * std::int64_t(sampleRate);
    const double r = double(twiceRate - 240) / double(twiceRate + 240);

    // The gain that gives the analogue prototype's high-frequency gain of 1.585 (+4 dB).
    Complex gain = 1.585 / ((-240.0 - k) * (-240.0 - k));
    gain = gain / ((p - k) * (std::conj(p) - k));
    gain = gain * ((-k) * (-k));
    gain = gain * ((q - k) * (std::conj(q) - k));
    const double g = std::hypot(gain.real(), gain.imag());

    stage1 = {float(-2 * zp.real()), float(std::norm(zp)), float(g), float(-2 * zq.real() * g),
              float(std::norm(zq) * g)};
    stage2 = {float(-2 * r), float(r * r), 1, -2, 1};
}

} // namespace

void InitKWeightingFilter(int sampleRate, std::array<float, 5> &stage1, std::array<float, 5> &stage2) {
    if (sampleRate == 44100) {
        stage1 = {-1.66365516f, 0.712595403f, 1.53084123f, -2.65098f, 1.16907907f};
        stage2 = {-1.98916972f, 0.989199042f, 1, -2, 1};
    } else if (sampleRate == 48000) {
        // ITU-R BS.1770-4, Annex 1, Tables 1 and 2.
        stage1 = {float(-1.69065929318241), float(0.73248077421585), float(1.53512485958697), float(-2.69169618940638),
                  float(1.19839281085285)};
        stage2 = {float(-1.99004745483398), float(0.99007225036621), 1, -2, 1};
    } else if (sampleRate < 3378) {
        stage1 = {0, 0, 1, 0, 0};
        stage2 = {0, 0, 1, -2, 1};
    } else {
        designFromPrototype(sampleRate, stage1, stage2);
    }
}

} // namespace loudness
