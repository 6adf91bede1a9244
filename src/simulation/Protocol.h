// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A stimulus protocol: the current of every step of a sweep, from the step's sweep time t (ms).
//
// A protocol is a holding current (pA) and a list of epochs. Epoch i is active where
// start < t < start + duration (both strict, as the current-on window always was); where several
// are active, the last one in the list wins; where none is, the holding current applies. Inside
// an epoch, s = t - start (ms) and the value is, by shape (pA, ms, Hz, degrees):
//
//   step      level
//   ramp      from + (to - from) * s / duration
//   pulses    amplitude where fmod(s, period) < width, else base
//   sine      offset + amplitude * sin(2 pi frequency_hz s / 1000 + phase_deg pi / 180)
//   chirp     offset + amplitude * sin(2 pi (from_hz s + (to_hz - from_hz) s^2 / (2 duration)) /
//   1000) noise     an Ornstein-Uhlenbeck process of mean, sd and correlation time tau_ms, updated
//             exactly at every step of length dt of the epoch (whether it wins or not):
//             x <- mean + (x - mean) e^(-dt/tau) + sd sqrt(1 - e^(-2 dt/tau)) xi, x = mean at the
//             epoch's start in each sweep; xi standard normal from NoiseSource (same numbers on
//             every machine and build)
//   waveform  linear between the samples [s_ms, pA] (s increasing from 0); duration is the last
//             sample's s
//
// Everything is computed in double and taken as a float by the caller, as the current always was.
//
// Families: a protocol runs `sweeps` sweeps (1..100); any numeric field may carry a delta, and
// family sweep n (0-based) uses value + n * delta. A noise epoch's sweep n uses seed + n.
//
// Bindings: level, from, to, amplitude, offset and mean may follow the current slider; start and
// duration may follow the current-on window (start = the low thumb, duration = high - low). A
// bound field's delta still applies on top. The default protocol is the program's own stimulus:
// holding 1 pA and one step epoch bound to both controls, which gives bit for bit the current the
// run has always computed.

enum class EpochShape { Step, Ramp, Pulses, Sine, Chirp, Noise, Waveform };
constexpr int EpochShapeCount = 7;

// Every numeric field of any shape. start and duration belong to every shape (a waveform's
// duration follows from its samples).
enum class EpochField {
    Start,
    Duration,
    Level,
    From,
    To,
    Base,
    Amplitude,
    Width,
    Period,
    Offset,
    FrequencyHz,
    PhaseDeg,
    FromHz,
    ToHz,
    Mean,
    Sd,
    TauMs,
    Seed,
};
constexpr int EpochFieldCount = 18;

enum class Binding { None, Slider, Window };

// One numeric field of an epoch: a value (ignored while bound), the change per family sweep, and
// what it follows.
struct EpochValue
{
    double value = 0;
    double delta = 0;
    Binding binding = Binding::None;

    bool operator==(const EpochValue &o) const
    {
        return value == o.value && delta == o.delta && binding == o.binding;
    }
};

struct WaveformPoint
{
    double s = 0; // ms since the epoch's start
    double current = 0; // pA

    bool operator==(const WaveformPoint &o) const { return s == o.s && current == o.current; }
};

struct Epoch
{
    EpochShape shape = EpochShape::Step;
    std::array<EpochValue, EpochFieldCount> fields {};
    std::vector<WaveformPoint> samples; // waveform only

    EpochValue &operator[](EpochField f) { return fields[std::size_t(f)]; }
    const EpochValue &operator[](EpochField f) const { return fields[std::size_t(f)]; }
    // The same stimulus: the same shape and, of the fields the shape uses, the same bindings,
    // deltas and (where not bound) values; fields the shape does not use do not count.
    bool operator==(const Epoch &o) const;
};

struct Protocol
{
    double holding = 1; // pA, where no epoch is active
    int sweeps = 1; // family size
    std::vector<Epoch> epochs;

    bool operator==(const Protocol &o) const
    {
        return holding == o.holding && sweeps == o.sweeps && epochs == o.epochs;
    }
    bool operator!=(const Protocol &o) const { return !(*this == o); }

    // Whether any field follows the current slider / the current-on window.
    bool BindsSlider() const;
    bool BindsWindow() const;
};

// ---- names and limits, shared by the files, the editor and the messages

// The shape's name in files ("step", "ramp", ...); nullopt for an unknown name.
const char *ShapeName(EpochShape shape);
std::optional<EpochShape> ShapeFromName(const std::string &name);
// The field's key in files ("start", "frequency_hz", ...).
const char *FieldName(EpochField field);
std::optional<EpochField> FieldFromName(const std::string &name);
// The fields a shape uses, start and duration first, in the order the files and the editor show
// them. A waveform's list is start only: its duration comes from its samples.
const std::vector<EpochField> &ShapeFields(EpochShape shape);
bool ShapeUses(EpochShape shape, EpochField field);
// Which binding a field may carry: Slider for the current's fields, Window for start and
// duration, None for the rest.
Binding AllowedBinding(EpochField field);

constexpr int ProtocolMaxEpochs = 64;
constexpr int ProtocolMaxSweeps = 100;
constexpr int ProtocolMaxWaveformSamples = 100000;
constexpr double ProtocolMaxMagnitude = 1e6;

// The program's own stimulus (see above).
Protocol DefaultProtocol();

// Checks every limit: epoch count, sweeps, samples, finite values within +-1e6 (deltas included,
// and the value of every family sweep), duration > 0, period > 0, tau_ms > 0, sd >= 0, a
// waveform's samples starting at 0 and strictly increasing, a whole non-negative seed. Returns
// nullopt when valid, else one line naming the epoch (from 1), the key and what is allowed, e.g.
// "epoch 2: \"period\" must be greater than 0".
std::optional<std::string> ValidateProtocol(const Protocol &protocol);

// ---- evaluation

// What the bound fields follow at a step.
struct ProtocolControls
{
    double slider = 0; // pA
    double windowLow = 0; // ms
    double windowHigh = 0; // ms
};

// A field's value in family sweep n with the controls in force.
double FieldValue(const EpochValue &field, int familySweep, const ProtocolControls &controls,
                  EpochField which);

// Where epoch e of family sweep n is active with the controls in force: start < t < end, ms.
struct EpochInterval
{
    double start = 0;
    double end = 0;
};
EpochInterval EpochSpan(const Epoch &epoch, int familySweep, const ProtocolControls &controls);

// The pairs of epochs (indices, first < second) that are both active somewhere in some sweep of
// the family: there the second one, later in the list, wins.
std::vector<std::pair<int, int>> OverlappingEpochs(const Protocol &protocol,
                                                   const ProtocolControls &controls);

// The standard normal numbers of noise epochs: xoshiro256** seeded through splitmix64, and the
// Box-Muller transform; the same seed gives the same numbers on every machine and build.
class NoiseSource
{
public:
    explicit NoiseSource(std::uint64_t seed = 0) { Seed(seed); }
    void Seed(std::uint64_t seed);
    std::uint64_t NextBits();
    double NextUniform(); // in (0, 1)
    double NextNormal();

private:
    std::array<std::uint64_t, 4> state {};
    double spare = 0;
    bool hasSpare = false;
};

// Evaluates a protocol step by step over the sweeps of a run. Holds what a protocol needs to
// carry from step to step (the noise processes); StartSweep puts it back where a sweep starts.
//
// A tick must cost about the same with 64 epochs as with one, so the epochs' fields are resolved
// into plain numbers once per sweep (and again only when a control they follow moves), and which
// epoch wins is looked up in a table of the intervals between the epochs' ends, walked forward
// with the sweep time, instead of asking every epoch at every step.
class ProtocolRunner
{
public:
    // Family sweep n of protocol (kept by pointer: it must outlive the runner's use of it).
    void StartSweep(const Protocol &protocol, int familySweep);
    // The current (pA) of the step at sweep time t of length dt (ms). Steps come in order of t
    // within a sweep (a step back in time is allowed, and costs a search). active, when given,
    // tells whether an epoch was active.
    double Current(double t, double dt, const ProtocolControls &controls, bool *active = nullptr)
    {
        // Still strictly between the same two bounds, under a level that does not move: inline,
        // as nearly every step of a run is.
        if (span.valid && span.from < t && t < span.to && ResolvedFor(controls)) {
            lastT = t;
            if (active)
                *active = span.active;
            return span.active ? span.level : protocol->holding;
        }
        return Search(t, dt, controls, active);
    }

    int FamilySweep() const { return sweep; }

private:
    struct Resolved
    {
        double start = 0;
        double end = 0; // start + duration, as the activity test computes it
        std::array<double, EpochFieldCount> field {};
    };
    struct NoiseState
    {
        std::size_t epoch = 0;
        NoiseSource source;
        double x = 0;
        double dt = -1; // the step the decay below was computed for
        double decay = 0;
        double spread = 0;
    };

    void Resolve(const ProtocolControls &controls);
    // Whether the epochs are resolved for these controls.
    bool ResolvedFor(const ProtocolControls &c) const
    {
        return resolved && c.slider == resolvedFor.slider && c.windowLow == resolvedFor.windowLow
            && c.windowHigh == resolvedFor.windowHigh;
    }
    // Current for every step that the span below does not answer.
    double Search(double t, double dt, const ProtocolControls &controls, bool *active);
    // The last epoch active at t, or -1.
    int Winner(double t) const;

    const Protocol *protocol = nullptr;
    int sweep = 0;
    bool resolved = false;
    ProtocolControls resolvedFor;
    std::vector<Resolved> epochs;
    // Sorted, distinct starts and ends; winners[k] is the epoch that wins strictly between
    // bounds[k - 1] and bounds[k] (winners[0] before the first, the last one after the last).
    std::vector<double> bounds;
    std::vector<int> winners;
    std::size_t cursor = 0; // how many bounds lie at or below the last t
    double lastT = 0;
    std::vector<NoiseState> noise;
    // The open interval between two bounds where the current last found holds still (no noise,
    // the holding current or a step winning), and that current.
    struct
    {
        bool valid = false;
        bool active = false;
        double from = 0;
        double to = 0;
        double level = 0; // the step's level where active
    } span;
};

// The value epoch e of a protocol has at sweep time t outside any noise state: what a preview
// plot or a test needs without running a sweep. Noise epochs return their mean.
double EpochValueAt(const Epoch &epoch, double s, double duration, int familySweep,
                    const ProtocolControls &controls);
