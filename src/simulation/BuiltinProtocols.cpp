// SPDX-License-Identifier: GPL-3.0-or-later
#include "BuiltinProtocols.h"

#include "BookModel.h"

namespace {

// An epoch over the current-on window.
Epoch WindowEpoch(EpochShape shape)
{
    Epoch e;
    e.shape = shape;
    e[EpochField::Start].binding = Binding::Window;
    e[EpochField::Duration].binding = Binding::Window;
    return e;
}

void Set(Epoch &e, EpochField f, double value, double delta = 0)
{
    e[f].value = value;
    e[f].delta = delta;
    e[f].binding = Binding::None;
}

void Bind(Epoch &e, EpochField f, double delta = 0)
{
    e[f].binding = AllowedBinding(f);
    e[f].delta = delta;
}

Protocol StepFamily()
{
    // Five steps, the first at the slider's current, each 25 pA above the one before: the
    // classic f-I family, drawn over each other.
    Protocol p;
    p.sweeps = 5;
    Epoch e = WindowEpoch(EpochShape::Step);
    Bind(e, EpochField::Level, 25);
    p.epochs.push_back(e);
    return p;
}

Protocol PrePulse()
{
    // 200 ms at -100 pA from the sweep's start, then the slider's step in the rest of the
    // window. Releasing a thalamic cell from the hyperpolarisation de-inactivates its T-current:
    // the rebound burst. The pre-pulse is listed after the step, so that it wins where the window
    // begins inside it and the step starts where the pre-pulse ends.
    Protocol p;
    Epoch step = WindowEpoch(EpochShape::Step);
    Bind(step, EpochField::Level);
    p.epochs.push_back(step);
    Epoch pre;
    pre.shape = EpochShape::Step;
    Set(pre, EpochField::Start, 0);
    Set(pre, EpochField::Duration, 200);
    Set(pre, EpochField::Level, -100);
    p.epochs.push_back(pre);
    return p;
}

Protocol Ramp()
{
    // From 0 to the slider's current over the window: where the neuron begins to fire and how
    // its rate grows tells class 1 from class 2 excitability.
    Protocol p;
    Epoch e = WindowEpoch(EpochShape::Ramp);
    Set(e, EpochField::From, 0);
    Bind(e, EpochField::To);
    p.epochs.push_back(e);
    return p;
}

Protocol PulsePair()
{
    // Two 5 ms pulses of the slider's current at the window's start, 10 ms apart and 5 ms more in
    // each of five sweeps: a resonator answers one interval, an integrator the shortest.
    Protocol p;
    p.sweeps = 5;
    Epoch e;
    e.shape = EpochShape::Pulses;
    e[EpochField::Start].binding = Binding::Window;
    Set(e, EpochField::Duration, 20, 10); // two periods
    Set(e, EpochField::Base, 1);
    Bind(e, EpochField::Amplitude);
    Set(e, EpochField::Width, 5);
    Set(e, EpochField::Period, 10, 5);
    p.epochs.push_back(e);
    return p;
}

Protocol PulseTrain()
{
    // 2 ms pulses of the slider's current at 40 Hz over the window.
    Protocol p;
    Epoch e = WindowEpoch(EpochShape::Pulses);
    Set(e, EpochField::Base, 1);
    Bind(e, EpochField::Amplitude);
    Set(e, EpochField::Width, 2);
    Set(e, EpochField::Period, 25);
    p.epochs.push_back(e);
    return p;
}

Protocol Sine()
{
    // 20 pA at 5 Hz around the slider's current.
    Protocol p;
    Epoch e = WindowEpoch(EpochShape::Sine);
    Bind(e, EpochField::Offset);
    Set(e, EpochField::Amplitude, 20);
    Set(e, EpochField::FrequencyHz, 5);
    Set(e, EpochField::PhaseDeg, 0);
    p.epochs.push_back(e);
    return p;
}

Protocol Chirp()
{
    // 20 pA around the slider's current, from 1 to 20 Hz over the window: where the membrane
    // answers most is its resonance.
    Protocol p;
    Epoch e = WindowEpoch(EpochShape::Chirp);
    Bind(e, EpochField::Offset);
    Set(e, EpochField::Amplitude, 20);
    Set(e, EpochField::FromHz, 1);
    Set(e, EpochField::ToHz, 20);
    p.epochs.push_back(e);
    return p;
}

Protocol NoiseOnStep()
{
    // Noise of 20 pA SD and 5 ms correlation time around the slider's current; the same seed in
    // every sweep, so repeated sweeps show how reliably the spikes follow it.
    Protocol p;
    Epoch e = WindowEpoch(EpochShape::Noise);
    Bind(e, EpochField::Mean);
    Set(e, EpochField::Sd, 20);
    Set(e, EpochField::TauMs, 5);
    Set(e, EpochField::Seed, 1);
    p.epochs.push_back(e);
    return p;
}

} // namespace

const std::vector<std::string> &BuiltinProtocolNames()
{
    static const std::vector<std::string> names {
        "Step (sliders)",
        "Step family",
        "Hyperpolarising pre-pulse",
        "Ramp",
        "Pulse pair",
        "Pulse train",
        "Sine",
        "Chirp",
        "Noise on a step",
        "TC rebound (-1200 pA, 120 ms)",
        "RTN rebound (-350 pA, 120 ms)",
        WaveformFromFileName(),
    };
    return names;
}

const std::string &WaveformFromFileName()
{
    static const std::string name = "Waveform from file…";
    return name;
}

std::optional<Protocol> BuiltinProtocol(const std::string &name)
{
    if (name == "Step (sliders)")
        return DefaultProtocol();
    if (name == "Step family")
        return StepFamily();
    if (name == "Hyperpolarising pre-pulse")
        return PrePulse();
    if (name == "Ramp")
        return Ramp();
    if (name == "Pulse pair")
        return PulsePair();
    if (name == "Pulse train")
        return PulseTrain();
    if (name == "Sine")
        return Sine();
    if (name == "Chirp")
        return Chirp();
    if (name == "Noise on a step")
        return NoiseOnStep();
    // The book's thalamic rebound: the pre-pulse of its figures, then the slider's current.
    if (name == "TC rebound (-1200 pA, 120 ms)")
        return BookReboundProtocol(*FindBookType("TC"));
    if (name == "RTN rebound (-350 pA, 120 ms)")
        return BookReboundProtocol(*FindBookType("RTN"));
    return std::nullopt;
}
