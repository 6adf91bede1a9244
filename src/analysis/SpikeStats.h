// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

// Spike statistics of one sweep or of several sweeps of a run, as the Analysis window, the f–I
// curve and the batch mode's f–I rows show them. Times in ms, rates in Hz.
//
// Definitions (a spike is a tick whose step reset the potential; an on-tick is a tick on which
// the current set-point was applied; on-time = on-ticks x tau):
// - spikes: spikes on on-ticks. Spikes outside the current-on window are not counted.
// - rate_hz = spikes x 1000 / on_ms, and 0 when on_ms is 0.
// - first_spike_ms: sweep time of the first spike on an on-tick minus the sweep time of the
//   first on-tick of that sweep. Over several sweeps it is the first sweep's value, and none when
//   the first sweep has no spike on an on-tick, whatever later sweeps do.
// - ISIs: differences of the sweep times of consecutive spikes on on-ticks, within one sweep;
//   no interval spans a sweep's end. Over several sweeps the ISIs of all sweeps are pooled in
//   run order.
// - first_isi_ms, last_isi_ms, mean_isi_ms exist from one ISI on (two spikes in a sweep; with
//   exactly one ISI all three are equal).
// - cv_isi (population standard deviation of the ISIs, divided by n, over their mean) and
//   adaptation (last ISI / first ISI) exist from two ISIs on (three spikes in a sweep). Over
//   several sweeps the same counts of ISIs apply: three spikes spread over sweeps so that only
//   one ISI forms give no CV and no adaptation.
struct SpikeStats
{
    std::int64_t spikes = 0;
    double on_ms = 0;
    double rate_hz = 0;
    std::optional<double> first_spike_ms;
    std::optional<double> first_isi_ms;
    std::optional<double> last_isi_ms;
    std::optional<double> mean_isi_ms;
    std::optional<double> cv_isi;
    std::optional<double> adaptation;
};
