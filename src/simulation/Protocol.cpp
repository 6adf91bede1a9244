// SPDX-License-Identifier: GPL-3.0-or-later
#include "Protocol.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Describes a stimulus protocol as a list of epochs, checks it, and computes the current it gives
// at a time. Each epoch's shape picks the fields that matter, and a field holds either a number or
// follows the slider or the window, plus a delta per family sweep. Equality, validation and
// evaluation all walk the same list of fields per shape. ProtocolRunner needs StartSweep before
// Search; Search resolves the fields against the controls, advances the noise and picks the
// winning epoch, where the one listed last beats the others and the holding current fills the
// gaps.
constexpr double Pi = 3.14159265358979323846;

struct FieldInfo
{
    EpochField field;
    const char *name;
    Binding binding;
};

// FieldName and AllowedBinding index this table by the enum's value, so the rows must stand in the
// order of EpochField. The binding is the one control a field may follow; None means it takes only
// a number.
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

// Indexed by the value of EpochShape, and ShapeFromName turns an index back into a shape, so the
// order must match the enum.
constexpr std::array<const char *, EpochShapeCount> ShapeNames {"step",  "ramp",  "pulses",  "sine",
                                                                "chirp", "noise", "waveform"};

// The family sweep n's value of a waveform's duration: its samples do not change per sweep.
double WaveformDuration(const Epoch &e)
{
    // Without samples the epoch has zero length and so is active at no time.
    return e.samples.empty() ? 0 : e.samples.back().s;
}

// Interpolates linearly between samples and holds the first or last current outside them. With
// samples (0, 0) and (10, 5), s = 4 gives 0 + 5 * 4 / 10 = 2.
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
    // Keeps samples[lo].s <= s < samples[hi].s, which the two early returns establish. On leaving,
    // lo and hi are neighbours with different times, so the division below is never by zero.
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
    // One list per shape, in the order of EpochShape. A field left out of a shape's list is not
    // validated, not compared and resolves to 0. A waveform lists only its start because its
    // duration comes from the samples.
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
    // Samples count only for a waveform; those left over in an epoch of another shape make no
    // difference.
    if (shape != o.shape || (shape == EpochShape::Waveform && samples != o.samples))
        return false;
    for (EpochField f : ShapeFields(shape)) {
        const EpochValue &a = (*this)[f];
        const EpochValue &b = o[f];
        // A bound field takes its value from the control, so the stored number is ignored there,
        // while its delta still counts.
        if (a.binding != b.binding || a.delta != b.delta
            || (a.binding == Binding::None && a.value != b.value))
            return false;
    }
    return true;
}

bool Protocol::BindsSlider() const
{
    // Only fields the shape uses are looked at: a slider binding left in an unused field does not
    // make the protocol follow the slider.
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
    // With a window from 100 to 300 and the slider at 50, this gives 50 for 100 < t < 300 and the
    // holding current 1 elsewhere, both edges included.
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
    // Infinities and NaN fail this test, so later checks can compare ordinary numbers.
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

    // Family sweeps count from 0, so three sweeps add at most 2 * delta. Values change linearly
    // with the sweep, so checking the first and the last covers those between. The range check on
    // sweeps above must come first.
    const int lastSweep = protocol.sweeps - 1;
    for (std::size_t i = 0; i < protocol.epochs.size(); ++i) {
        const Epoch &e = protocol.epochs[i];
        const std::string where = "epoch " + std::to_string(i + 1) + ": ";
        for (EpochField f : ShapeFields(e.shape)) {
            const EpochValue &v = e[f];
            const char *name = FieldName(f);
            // Fields whose table entry is None reject both bindings here, which lets later code
            // treat periods, time constants and seeds as plain numbers.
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
        // Checks the first and the last sweep of an unbound field. A duration of 10 with delta -5
        // passes in sweeps 0 and 1 but reaches 0 in sweep 2, so three sweeps are refused. Bound
        // fields are skipped because their value is known only once the controls are.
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
            // The pulse train takes the time modulo the period, and fmod by 0 gives NaN.
            if (auto err = positive(EpochField::Period))
                return err;
            break;
        case EpochShape::Noise: {
            // The noise decay divides by this time constant.
            if (auto err = positive(EpochField::TauMs))
                return err;
            const EpochValue &sd = e[EpochField::Sd];
            if (!(sd.value >= 0) || !(sd.value + lastSweep * sd.delta >= 0))
                return where + "\"sd\" must be 0 or greater";
            const EpochValue &seed = e[EpochField::Seed];
            // StartSweep converts the seed to an unsigned integer, so a negative or fractional one
            // has no faithful form. A delta is refused because StartSweep already adds the sweep
            // number.
            if (seed.value < 0 || std::floor(seed.value) != seed.value || seed.delta != 0)
                return where + "\"seed\" must be a whole number from 0 to " + limit
                    + " without a delta";
            break;
        }
        case EpochShape::Waveform: {
            // Two samples, a first time of 0 and strictly increasing times together guarantee a
            // positive duration.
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
                // Equal times are refused too, since interpolation divides by the difference of
                // neighbouring times.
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
    // A binding replaces the stored number and the delta is added on top: a start bound to a
    // window that begins at 100, with delta 10, gives 120 in sweep 2. Under a window binding, the
    // duration takes the window's width and any other field its low edge.
    if (field.binding == Binding::Slider)
        base = controls.slider;
    else if (field.binding == Binding::Window)
        base = which == EpochField::Duration ? controls.windowHigh - controls.windowLow
                                             : controls.windowLow;
    // A delta of 0 adds an exact 0: the default protocol gives the controls' values unchanged.
    return base + familySweep * field.delta;
}

namespace {

using FieldValues = std::array<double, EpochFieldCount>;

FieldValues ResolveFields(const Epoch &e, int n, const ProtocolControls &c)
{
    // Zeroed first, so fields the shape does not use read as 0.
    FieldValues values {};
    for (EpochField f : ShapeFields(e.shape))
        values[std::size_t(f)] = FieldValue(e[f], n, c, f);
    // A waveform's duration is its last sample's time.
    if (e.shape == EpochShape::Waveform)
        values[std::size_t(EpochField::Duration)] = WaveformDuration(e);
    return values;
}

// The shape's value at s ms into the epoch, from its resolved fields.
double ShapeValue(const Epoch &e, const FieldValues &v, double s)
{
    using F = EpochField;
    const auto at = [&v](F f) { return v[std::size_t(f)]; };
    const double duration = at(F::Duration);
    switch (e.shape) {
    case EpochShape::Step:
        return at(F::Level);
    case EpochShape::Ramp:
        // From 0 to 10 over 20 ms, s = 5 gives 2.5. The division relies on a duration above 0.
        return at(F::From) + (at(F::To) - at(F::From)) * s / duration;
    case EpochShape::Pulses:
        // Each period opens with the amplitude: period 10 and width 2 give it for s in [0, 2) and
        // [10, 12), the base otherwise. A width of at least the period never returns to the base,
        // one of 0 or less never leaves it.
        return std::fmod(s, at(F::Period)) < at(F::Width) ? at(F::Amplitude) : at(F::Base);
    case EpochShape::Sine:
        // Time is in ms and frequency in Hz, hence the 1000. At 10 Hz and phase 0, s = 25 is a
        // quarter cycle and gives offset + amplitude.
        return at(F::Offset)
            + at(F::Amplitude)
            * std::sin(2 * Pi * at(F::FrequencyHz) * s / 1000 + at(F::PhaseDeg) * Pi / 180);
    case EpochShape::Chirp:
        // The phase is the integral of a frequency that moves linearly from from_hz to to_hz,
        // hence the 2 in the divisor. From 0 to 10 Hz over 1000 ms the sine completes 10 * 1000 *
        // 1000 / 2000 / 1000 = 5 cycles, not 10.
        return at(F::Offset)
            + at(F::Amplitude)
            * std::sin(
                  2 * Pi
                  * (at(F::FromHz) * s + (at(F::ToHz) - at(F::FromHz)) * s * s / (2 * duration))
                  / 1000);
    case EpochShape::Noise:
        // The random part lives in ProtocolRunner's state, so a stateless evaluation can give only
        // the mean.
        return at(F::Mean);
    case EpochShape::Waveform:
        return WaveformAt(e.samples, s);
    }
    return 0;
}

} // namespace

double EpochValueAt(const Epoch &e, double s, double duration, int n, const ProtocolControls &c)
{
    FieldValues values = ResolveFields(e, n, c);
    // The caller's duration replaces the resolved one, which alters ramps and chirps; the other
    // shapes do not read it.
    values[std::size_t(EpochField::Duration)] = duration;
    return ShapeValue(e, values, s);
}

EpochInterval EpochSpan(const Epoch &e, int n, const ProtocolControls &c)
{
    const FieldValues values = ResolveFields(e, n, c);
    const double start = values[std::size_t(EpochField::Start)];
    // As the runner computes the end, so that the test of activity is the same.
    return {start, start + values[std::size_t(EpochField::Duration)]};
}

std::vector<std::pair<int, int>> OverlappingEpochs(const Protocol &p, const ProtocolControls &c)
{
    std::vector<std::pair<int, int>> pairs;
    const int count = int(p.epochs.size());
    std::vector<EpochInterval> spans(p.epochs.size());
    // A flat count by count table where i * count + j marks the pair i < j. Marking instead of
    // appending reports a pair once even if it overlaps in several sweeps.
    std::vector<char> overlap(p.epochs.size() * p.epochs.size(), 0);
    // Each sweep is tested because deltas can move epochs into one another later in the family.
    for (int n = 0; n < std::max(1, p.sweeps); ++n) {
        for (int i = 0; i < count; ++i)
            spans[std::size_t(i)] = EpochSpan(p.epochs[std::size_t(i)], n, c);
        for (int i = 0; i < count; ++i)
            for (int j = i + 1; j < count; ++j) {
                const EpochInterval &a = spans[std::size_t(i)];
                const EpochInterval &b = spans[std::size_t(j)];
                // Open intervals: touching ends do not overlap, an empty epoch overlaps nothing.
                if (a.start < a.end && b.start < b.end && a.start < b.end && b.start < a.end)
                    overlap[std::size_t(i * count + j)] = 1;
            }
    }
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (overlap[std::size_t(i * count + j)])
                pairs.emplace_back(i, j);
    return pairs;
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
    // A normal saved from the previous seed would otherwise come out first and break the
    // repeatability of a seed.
    hasSpare = false;
    spare = 0;
}

// This is the xoshiro256** generator. The result and t must be taken from the old state before the
// xors change it, and an all-zero state would yield 0 forever.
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

// The Box-Muller transform makes two independent normals from two uniforms: one is returned, the
// other kept for the next call. The radius and the angle are drawn in separate statements, which
// fixes their order and so the sequence for a seed.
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
    // Only a pointer is kept, so the protocol must stay alive and unchanged while this sweep is
    // being searched.
    protocol = &p;
    sweep = familySweep;
    resolved = false;
    span.valid = false;
    cursor = 0;
    lastT = 0;
    noise.clear();
    for (std::size_t i = 0; i < p.epochs.size(); ++i) {
        const Epoch &e = p.epochs[i];
        if (e.shape != EpochShape::Noise)
            continue;
        NoiseState state;
        state.epoch = i;
        // Each sweep gets its own noise, repeatable from run to run: seed 5 in sweep 2 seeds with
        // 7, the same numbers as seed 7 in sweep 0.
        state.source.Seed(std::uint64_t(e[EpochField::Seed].value) + std::uint64_t(familySweep));
        noise.push_back(state);
    }
}

// Computes the fields for the given controls and tabulates which epoch wins between neighbouring
// bounds. The noise states are left alone, so a control moved in mid-sweep does not restart their
// random sequences.
void ProtocolRunner::Resolve(const ProtocolControls &c)
{
    const std::vector<Epoch> &list = protocol->epochs;
    epochs.resize(list.size());
    bounds.clear();
    for (std::size_t i = 0; i < list.size(); ++i) {
        Resolved &r = epochs[i];
        r.field = ResolveFields(list[i], sweep, c);
        r.start = r.field[std::size_t(EpochField::Start)];
        r.end = r.start + r.field[std::size_t(EpochField::Duration)];
        bounds.push_back(r.start);
        bounds.push_back(r.end);
    }
    std::sort(bounds.begin(), bounds.end());
    // Removing duplicates keeps the bounds strictly increasing, so no interval between neighbours
    // is empty.
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    // Every start and end is a bound, so an epoch covers an open interval between two
    // neighbouring bounds either wholly or not at all.
    winners.assign(bounds.size() + 1, -1);
    // winners[k] belongs to the interval from bounds[k - 1] to bounds[k]; the first and last
    // entries stay -1, outside all epochs. Epochs 10..50 and 30..40 give bounds 10, 30, 40, 50 and
    // winners -1, 0, 1, 0, -1. Going backwards through the list lets the later epoch win.
    for (std::size_t k = 1; k < bounds.size(); ++k)
        for (std::size_t i = list.size(); i-- > 0;)
            if (epochs[i].start <= bounds[k - 1] && bounds[k] <= epochs[i].end
                && epochs[i].start < epochs[i].end) {
                winners[k] = int(i);
                break;
            }
    resolvedFor = c;
    resolved = true;
    // The span's level and ends came from the previous controls.
    span.valid = false;
    cursor = 0;
    lastT = -HUGE_VAL;
}

int ProtocolRunner::Winner(double t) const
{
    // Both ends are exclusive: with epochs 10..20 and 20..30 alone, t = 20 belongs to neither and
    // gets the holding current.
    for (std::size_t i = epochs.size(); i-- > 0;)
        if (epochs[i].start < t && t < epochs[i].end)
            return int(i);
    return -1;
}

// Returns the current at t and, if asked, whether an epoch supplies it. With noise epochs it must
// be called once per step, in order, because each call inside such an epoch draws a new number.
double ProtocolRunner::Search(double t, double dt, const ProtocolControls &c, bool *active)
{
    using F = EpochField;
    if (!ResolvedFor(c))
        Resolve(c);

    // Noise processes advance at every step of their epoch, whether or not they win it, so that
    // an epoch listed later does not change the numbers of one listed earlier.
    for (NoiseState &state : noise) {
        const Resolved &r = epochs[state.epoch];
        const double mean = r.field[std::size_t(F::Mean)];
        if (!(r.start < t && t < r.end)) {
            // Before the epoch (and after it, for the next sweep's sake) x waits at the mean.
            state.x = mean;
            // Nothing is drawn outside the epoch, so its sequence begins at its first inner step
            // wherever the epoch lies in the sweep.
            continue;
        }
        // tau_ms cannot be bound and its delta acts only between sweeps, so within a sweep only a
        // new dt calls for new coefficients.
        if (dt != state.dt) {
            state.dt = dt;
            state.decay = std::exp(-dt / r.field[std::size_t(F::TauMs)]);
            state.spread = std::sqrt(1 - state.decay * state.decay);
        }
        // The exact update of an Ornstein-Uhlenbeck process: the factor sqrt(1 - decay^2) makes
        // the long-run standard deviation equal sd whatever the step. As x starts at the mean, its
        // scatter grows to sd over a few tau_ms.
        state.x = mean + (state.x - mean) * state.decay
            + r.field[std::size_t(F::Sd)] * state.spread * state.source.NextNormal();
    }

    // The cursor only moves forward while time does, so a sweep passes each bound once; a step
    // back in time restarts the scan.
    if (t < lastT)
        cursor = 0;
    lastT = t;
    // Ends with the cursor at the number of bounds at or below t, which is also the index into
    // winners. With bounds 10, 30, 40, 50, t = 35 gives 2.
    while (cursor < bounds.size() && bounds[cursor] <= t)
        ++cursor;
    // On a bound itself the strict ends decide epoch by epoch; between bounds the table does.
    const bool onBound = cursor > 0 && bounds[cursor - 1] == t;
    const int winner = onBound ? Winner(t) : winners[cursor];
    // Between two bounds with no noise and the holding current or a step winning, every step
    // up to the next bound gets the same current: the next ones take it without the search.
    const bool level
        = winner < 0 || protocol->epochs[std::size_t(winner)].shape == EpochShape::Step;
    // Any noise epoch rules the shortcut out, even when it is not winning, because its process has
    // to advance at every step.
    if (!onBound && noise.empty() && level) {
        span.valid = true;
        // Before the first bound or after the last one the span has no limit on that side.
        span.from = cursor > 0 ? bounds[cursor - 1] : -HUGE_VAL;
        span.to = cursor < bounds.size() ? bounds[cursor] : HUGE_VAL;
        span.active = winner >= 0;
        // The 0 only fills the field when no epoch wins; active tells that case from a step whose
        // level is 0.
        span.level = winner >= 0 ? epochs[std::size_t(winner)].field[std::size_t(F::Level)] : 0;
    }

    if (active)
        *active = winner >= 0;
    if (winner < 0)
        return protocol->holding;
    const Resolved &r = epochs[std::size_t(winner)];
    const Epoch &e = protocol->epochs[std::size_t(winner)];
    if (e.shape == EpochShape::Step)
        return r.field[std::size_t(F::Level)];
    if (e.shape == EpochShape::Noise) {
        // Returns the value advanced above; ShapeValue would give the bare mean.
        for (const NoiseState &state : noise)
            if (state.epoch == std::size_t(winner))
                return state.x;
    }
    // Shapes count time from their own start, so t = 130 in an epoch that starts at 100 is s = 30.
    return ShapeValue(e, r.field, t - r.start);
}
