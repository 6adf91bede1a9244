// SPDX-License-Identifier: GPL-3.0-or-later
#include "Protocol.h"

#include <cmath>
#include <string>

namespace {

constexpr double Pi = 3.14159265358979323846;

struct FieldInfo
{
    EpochField field;
    const char *name;
    Binding binding;
};

constexpr std::array<FieldInfo, EpochFieldCount> Fields {{
    {EpochField::Start, "start", Binding::Window},
    {EpochField::Duration, "duration", Binding::Window},
    {EpochField::Level, "level", Binding::Slider},
    {EpochField::From, "from", Binding::Slider},
    {EpochField::To, "to", Binding::Slider},
    {EpochField::Base, "base", Binding::None},
    {EpochField::Amplitude, "amplitude", Binding::Slider},
    {EpochField::Width, "width", Binding::None},
    {EpochField::Period, "period", Binding::None},
    {EpochField::Offset, "offset", Binding::Slider},
    {EpochField::FrequencyHz, "frequency_hz", Binding::None},
    {EpochField::PhaseDeg, "phase_deg", Binding::None},
    {EpochField::FromHz, "from_hz", Binding::None},
    {EpochField::ToHz, "to_hz", Binding::None},
    {EpochField::Mean, "mean", Binding::Slider},
    {EpochField::Sd, "sd", Binding::None},
    {EpochField::TauMs, "tau_ms", Binding::None},
    {EpochField::Seed, "seed", Binding::None},
}};

constexpr std::array<const char *, EpochShapeCount> ShapeNames {"step",  "ramp",  "pulses",  "sine",
                                                                "chirp", "noise", "waveform"};

double FieldOf(const Epoch &e, EpochField f, int n, const ProtocolControls &c)
{
    return FieldValue(e[f], n, c, f);
}

// The family sweep n's value of a waveform's duration: its samples do not change per sweep.
double WaveformDuration(const Epoch &e)
{
    return e.samples.empty() ? 0 : e.samples.back().s;
}

double WaveformAt(const std::vector<WaveformPoint> &samples, double s)
{
    if (samples.empty())
        return 0;
    if (s <= samples.front().s)
        return samples.front().current;
    if (s >= samples.back().s)
        return samples.back().current;
    // First sample beyond s; the one before it is at or below s.
    std::size_t lo = 0, hi = samples.size() - 1;
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (samples[mid].s <= s)
            lo = mid;
        else
            hi = mid;
    }
    const WaveformPoint &a = samples[lo];
    const WaveformPoint &b = samples[hi];
    return a.current + (b.current - a.current) * (s - a.s) / (b.s - a.s);
}

std::string Quote(const char *name)
{
    return std::string("\"") + name + "\"";
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Names

const char *ShapeName(EpochShape shape)
{
    return ShapeNames[std::size_t(shape)];
}

std::optional<EpochShape> ShapeFromName(const std::string &name)
{
    for (std::size_t i = 0; i < ShapeNames.size(); ++i)
        if (name == ShapeNames[i])
            return EpochShape(i);
    return std::nullopt;
}

const char *FieldName(EpochField field)
{
    return Fields[std::size_t(field)].name;
}

std::optional<EpochField> FieldFromName(const std::string &name)
{
    for (const FieldInfo &info : Fields)
        if (name == info.name)
            return info.field;
    return std::nullopt;
}

const std::vector<EpochField> &ShapeFields(EpochShape shape)
{
    using F = EpochField;
    static const std::array<std::vector<EpochField>, EpochShapeCount> lists {{
        {F::Start, F::Duration, F::Level},
        {F::Start, F::Duration, F::From, F::To},
        {F::Start, F::Duration, F::Base, F::Amplitude, F::Width, F::Period},
        {F::Start, F::Duration, F::Offset, F::Amplitude, F::FrequencyHz, F::PhaseDeg},
        {F::Start, F::Duration, F::Offset, F::Amplitude, F::FromHz, F::ToHz},
        {F::Start, F::Duration, F::Mean, F::Sd, F::TauMs, F::Seed},
        {F::Start},
    }};
    return lists[std::size_t(shape)];
}

bool ShapeUses(EpochShape shape, EpochField field)
{
    for (EpochField f : ShapeFields(shape))
        if (f == field)
            return true;
    return false;
}

Binding AllowedBinding(EpochField field)
{
    return Fields[std::size_t(field)].binding;
}

bool Epoch::operator==(const Epoch &o) const
{
    if (shape != o.shape || (shape == EpochShape::Waveform && samples != o.samples))
        return false;
    for (EpochField f : ShapeFields(shape)) {
        const EpochValue &a = (*this)[f];
        const EpochValue &b = o[f];
        if (a.binding != b.binding || a.delta != b.delta
            || (a.binding == Binding::None && a.value != b.value))
            return false;
    }
    return true;
}

bool Protocol::BindsSlider() const
{
    for (const Epoch &e : epochs)
        for (EpochField f : ShapeFields(e.shape))
            if (e[f].binding == Binding::Slider)
                return true;
    return false;
}

bool Protocol::BindsWindow() const
{
    for (const Epoch &e : epochs)
        for (EpochField f : ShapeFields(e.shape))
            if (e[f].binding == Binding::Window)
                return true;
    return false;
}

Protocol DefaultProtocol()
{
    Protocol p;
    p.holding = 1;
    p.sweeps = 1;
    Epoch e;
    e.shape = EpochShape::Step;
    e[EpochField::Start].binding = Binding::Window;
    e[EpochField::Duration].binding = Binding::Window;
    e[EpochField::Level].binding = Binding::Slider;
    p.epochs.push_back(e);
    return p;
}

// ---------------------------------------------------------------------------------------------
// Validation

std::optional<std::string> ValidateProtocol(const Protocol &protocol)
{
    auto inRange
        = [](double x) { return std::isfinite(x) && std::fabs(x) <= ProtocolMaxMagnitude; };
    const std::string limit = std::to_string(static_cast<long>(ProtocolMaxMagnitude));
    const std::string within = "a finite number from -" + limit + " to " + limit;

    if (!inRange(protocol.holding))
        return "\"holding\" must be " + within;
    if (protocol.sweeps < 1 || protocol.sweeps > ProtocolMaxSweeps)
        return "\"sweeps\" must be a whole number from 1 to " + std::to_string(ProtocolMaxSweeps);
    if (protocol.epochs.size() > std::size_t(ProtocolMaxEpochs))
        return "\"epochs\" may hold at most " + std::to_string(ProtocolMaxEpochs) + " epochs";

    const int lastSweep = protocol.sweeps - 1;
    for (std::size_t i = 0; i < protocol.epochs.size(); ++i) {
        const Epoch &e = protocol.epochs[i];
        const std::string where = "epoch " + std::to_string(i + 1) + ": ";
        for (EpochField f : ShapeFields(e.shape)) {
            const EpochValue &v = e[f];
            const char *name = FieldName(f);
            if (v.binding != Binding::None && v.binding != AllowedBinding(f))
                return where + Quote(name) + " cannot follow "
                    + (v.binding == Binding::Slider ? "the slider" : "the window");
            if (!inRange(v.value))
                return where + Quote(name) + " must be " + within;
            if (!inRange(v.delta))
                return where + Quote((std::string(name) + "_delta").c_str()) + " must be " + within;
            // Every sweep of the family must stay within the limits too; bound values are
            // checked against the controls when they apply, as the controls' own ranges hold.
            const double last = v.value + lastSweep * v.delta;
            if (v.binding == Binding::None && !inRange(last))
                return where + Quote(name) + " reaches " + std::to_string(last) + " in sweep "
                    + std::to_string(lastSweep) + "; it must stay " + within;
        }
        auto positive = [&](EpochField f) -> std::optional<std::string> {
            const EpochValue &v = e[f];
            if (v.binding != Binding::None)
                return std::nullopt;
            if (!(v.value > 0) || !(v.value + lastSweep * v.delta > 0))
                return where + Quote(FieldName(f)) + " must be greater than 0"
                    + (v.delta != 0 ? " in every sweep" : "");
            return std::nullopt;
        };
        if (e.shape != EpochShape::Waveform)
            if (auto err = positive(EpochField::Duration))
                return err;
        switch (e.shape) {
        case EpochShape::Pulses:
            if (auto err = positive(EpochField::Period))
                return err;
            break;
        case EpochShape::Noise: {
            if (auto err = positive(EpochField::TauMs))
                return err;
            const EpochValue &sd = e[EpochField::Sd];
            if (!(sd.value >= 0) || !(sd.value + lastSweep * sd.delta >= 0))
                return where + "\"sd\" must be 0 or greater";
            const EpochValue &seed = e[EpochField::Seed];
            if (seed.value < 0 || std::floor(seed.value) != seed.value || seed.delta != 0)
                return where + "\"seed\" must be a whole number from 0 to " + limit
                    + " without a delta";
            break;
        }
        case EpochShape::Waveform: {
            if (e.samples.size() < 2)
                return where + "\"samples\" must hold at least 2 samples";
            if (e.samples.size() > std::size_t(ProtocolMaxWaveformSamples))
                return where + "\"samples\" may hold at most "
                    + std::to_string(ProtocolMaxWaveformSamples) + " samples";
            if (e.samples.front().s != 0)
                return where + "\"samples\" must start at 0 ms";
            for (std::size_t k = 0; k < e.samples.size(); ++k) {
                const WaveformPoint &p = e.samples[k];
                if (!inRange(p.s) || !inRange(p.current))
                    return where + "\"samples\" " + std::to_string(k + 1) + " must hold " + within;
                if (k > 0 && !(p.s > e.samples[k - 1].s))
                    return where + "\"samples\" must have increasing times (sample "
                        + std::to_string(k + 1) + ")";
            }
            break;
        }
        default:
            break;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Evaluation

double FieldValue(const EpochValue &field, int familySweep, const ProtocolControls &controls,
                  EpochField which)
{
    double base = field.value;
    if (field.binding == Binding::Slider)
        base = controls.slider;
    else if (field.binding == Binding::Window)
        base = which == EpochField::Duration ? controls.windowHigh - controls.windowLow
                                             : controls.windowLow;
    // A delta of 0 adds an exact 0: the default protocol gives the controls' values unchanged.
    return base + familySweep * field.delta;
}

double EpochValueAt(const Epoch &e, double s, double duration, int n, const ProtocolControls &c)
{
    using F = EpochField;
    switch (e.shape) {
    case EpochShape::Step:
        return FieldOf(e, F::Level, n, c);
    case EpochShape::Ramp: {
        const double from = FieldOf(e, F::From, n, c);
        const double to = FieldOf(e, F::To, n, c);
        return from + (to - from) * s / duration;
    }
    case EpochShape::Pulses:
        return std::fmod(s, FieldOf(e, F::Period, n, c)) < FieldOf(e, F::Width, n, c)
            ? FieldOf(e, F::Amplitude, n, c)
            : FieldOf(e, F::Base, n, c);
    case EpochShape::Sine:
        return FieldOf(e, F::Offset, n, c)
            + FieldOf(e, F::Amplitude, n, c)
            * std::sin(2 * Pi * FieldOf(e, F::FrequencyHz, n, c) * s / 1000
                       + FieldOf(e, F::PhaseDeg, n, c) * Pi / 180);
    case EpochShape::Chirp: {
        const double fromHz = FieldOf(e, F::FromHz, n, c);
        const double toHz = FieldOf(e, F::ToHz, n, c);
        return FieldOf(e, F::Offset, n, c)
            + FieldOf(e, F::Amplitude, n, c)
            * std::sin(2 * Pi * (fromHz * s + (toHz - fromHz) * s * s / (2 * duration)) / 1000);
    }
    case EpochShape::Noise:
        return FieldOf(e, F::Mean, n, c);
    case EpochShape::Waveform:
        return WaveformAt(e.samples, s);
    }
    return 0;
}

void NoiseSource::Seed(std::uint64_t seed)
{
    // splitmix64 spreads any seed, 0 included, over the whole state.
    std::uint64_t z = seed;
    for (std::uint64_t &word : state) {
        z += 0x9e3779b97f4a7c15ULL;
        std::uint64_t x = z;
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
        word = x ^ (x >> 31);
    }
    hasSpare = false;
    spare = 0;
}

std::uint64_t NoiseSource::NextBits()
{
    auto rotl = [](std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
    const std::uint64_t result = rotl(state[1] * 5, 7) * 9;
    const std::uint64_t t = state[1] << 17;
    state[2] ^= state[0];
    state[3] ^= state[1];
    state[1] ^= state[2];
    state[0] ^= state[3];
    state[2] ^= t;
    state[3] = rotl(state[3], 45);
    return result;
}

double NoiseSource::NextUniform()
{
    // 53 random bits, shifted by half a unit so that neither 0 nor 1 comes out (log(0) below).
    return (double(NextBits() >> 11) + 0.5) * 0x1.0p-53;
}

double NoiseSource::NextNormal()
{
    if (hasSpare) {
        hasSpare = false;
        return spare;
    }
    const double r = std::sqrt(-2 * std::log(NextUniform()));
    const double phi = 2 * Pi * NextUniform();
    spare = r * std::sin(phi);
    hasSpare = true;
    return r * std::cos(phi);
}

void ProtocolRunner::StartSweep(const Protocol &p, int familySweep)
{
    protocol = &p;
    sweep = familySweep;
    noise.clear();
    for (std::size_t i = 0; i < p.epochs.size(); ++i) {
        const Epoch &e = p.epochs[i];
        if (e.shape != EpochShape::Noise)
            continue;
        NoiseState state;
        state.epoch = i;
        state.source.Seed(std::uint64_t(e[EpochField::Seed].value) + std::uint64_t(familySweep));
        noise.push_back(state);
    }
}

double ProtocolRunner::Current(double t, double dt, const ProtocolControls &c, bool *active)
{
    using F = EpochField;
    const std::vector<Epoch> &epochs = protocol->epochs;
    const int n = sweep;

    // Noise processes advance at every step of their epoch, whether or not they win it, so that
    // an epoch listed later does not change the numbers of one listed earlier.
    for (NoiseState &state : noise) {
        const Epoch &e = epochs[state.epoch];
        const double start = FieldOf(e, F::Start, n, c);
        const double duration = FieldOf(e, F::Duration, n, c);
        const double mean = FieldOf(e, F::Mean, n, c);
        if (!(start < t && t < start + duration)) {
            // Before the epoch (and after it, for the next sweep's sake) x waits at the mean.
            state.x = mean;
            continue;
        }
        const double decay = std::exp(-dt / FieldOf(e, F::TauMs, n, c));
        state.x = mean + (state.x - mean) * decay
            + FieldOf(e, F::Sd, n, c) * std::sqrt(1 - decay * decay) * state.source.NextNormal();
    }

    for (std::size_t i = epochs.size(); i-- > 0;) {
        const Epoch &e = epochs[i];
        const double start = FieldOf(e, F::Start, n, c);
        const double duration
            = e.shape == EpochShape::Waveform ? WaveformDuration(e) : FieldOf(e, F::Duration, n, c);
        if (!(start < t && t < start + duration))
            continue;
        if (active)
            *active = true;
        if (e.shape == EpochShape::Noise) {
            for (const NoiseState &state : noise)
                if (state.epoch == i)
                    return state.x;
        }
        return EpochValueAt(e, t - start, duration, n, c);
    }
    if (active)
        *active = false;
    return protocol->holding;
}
