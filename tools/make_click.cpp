// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the spike click, a short wooden tick: 50 ms, 44.1 kHz, 16-bit mono PCM.
//
//   make_click <output.wav>
//
// The sample is fully determined by this program (no clock, no random seed), so running it
// again reproduces assets/Click.wav byte for byte. Much shorter samples (a few ms) were seen to be
// dropped by some audio back ends, hence the length.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int rate = 44100; // Hz
constexpr double lengthMs = 50;
constexpr double attackMs = 0.4;
constexpr double fadeMs = 10; // the tail is tapered to exact silence
constexpr double peak = 0.7; // of full scale

// A few damped partials of a struck piece of wood, plus a burst of noise for the hit.
struct Partial
{
    double hz, amplitude, decayMs;
};
constexpr Partial partials[] = {
    {1750.0, 0.55, 7.0},
    {3520.0, 0.22, 3.0},
    {640.0, 0.30, 12.0},
    {5200.0, 0.08, 1.5},
};
constexpr double noiseAmplitude = 0.18, noiseDecayMs = 1.2;

void put16(std::vector<unsigned char> &out, unsigned v)
{
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

void put32(std::vector<unsigned char> &out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void putTag(std::vector<unsigned char> &out, const char *tag)
{
    out.insert(out.end(), tag, tag + 4);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_click <output.wav>\n");
        return 2;
    }

    const int n = static_cast<int>(rate * lengthMs / 1000.0);
    const double pi = std::acos(-1.0);
    std::vector<double> x(static_cast<size_t>(n));
    std::uint32_t lcg = 12345u;
    double lowpassed = 0;
    for (int i = 0; i < n; ++i) {
        const double tMs = 1000.0 * i / rate;
        double v = 0;
        for (const Partial &p : partials)
            v += p.amplitude * std::exp(-tMs / p.decayMs) * std::sin(2 * pi * p.hz * tMs / 1000.0);
        lcg = lcg * 1664525u + 1013904223u;
        const double white = (static_cast<double>(lcg >> 8) / 8388608.0) - 1.0;
        lowpassed += 0.35 * (white - lowpassed);
        v += noiseAmplitude * std::exp(-tMs / noiseDecayMs) * lowpassed;
        if (tMs < attackMs)
            v *= 0.5 - 0.5 * std::cos(pi * tMs / attackMs);
        const double toEnd = lengthMs - tMs;
        if (toEnd < fadeMs)
            v *= 0.5 - 0.5 * std::cos(pi * std::max(0.0, toEnd - 1000.0 / rate) / fadeMs);
        x[static_cast<size_t>(i)] = v;
    }
    double maxAbs = 0;
    for (double v : x)
        maxAbs = std::max(maxAbs, std::fabs(v));

    const std::uint32_t dataBytes = static_cast<std::uint32_t>(n) * 2;
    std::vector<unsigned char> out;
    putTag(out, "RIFF");
    put32(out, 36 + dataBytes);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, rate);
    put32(out, rate * 2); // bytes per second
    put16(out, 2); // bytes per frame
    put16(out, 16); // bits per sample
    putTag(out, "data");
    put32(out, dataBytes);
    for (double v : x) {
        const long s = std::lround(v / maxAbs * peak * 32767.0);
        put16(out, static_cast<unsigned>(static_cast<std::uint16_t>(static_cast<std::int16_t>(s))));
    }

    std::FILE *f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "make_click: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
