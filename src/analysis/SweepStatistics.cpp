// SPDX-License-Identifier: GPL-3.0-or-later
#include "SweepStatistics.h"

// Folds one sweep's samples into an on-tick count, the first on-tick's time and a spike time list,
// with each ISI passed on to the moments as its closing spike arrives. Result() derives the
// statistics from these without changing them, so it can be called mid-sweep.
SweepStatistics::SweepStatistics(double tauMs)
    : tau(tauMs)
{ }

void SweepStatistics::Add(const Sample &sample)
{
    if (!sample.on)
        return;
    ++onTicks;
    if (!firstOnTime)
        firstOnTime = sample.t;
    if (!sample.spike)
        return;
    // Must precede the push_back: back() is still the previous spike here.
    if (!spikeTimes.empty())
        isis.Add(sample.t - spikeTimes.back());
    spikeTimes.push_back(sample.t);
}

void SweepStatistics::AddQuietOnTicks(std::int64_t count, double firstT)
{
    // An empty batch must not set firstOnTime, which would shift the first-spike latency.
    if (count <= 0)
        return;
    onTicks += count;
    if (!firstOnTime)
        firstOnTime = firstT;
}

std::optional<double> SweepStatistics::FirstSpikeMs() const
{
    // A spike on an on-tick implies an on-tick at or before it.
    if (spikeTimes.empty() || !firstOnTime)
        return std::nullopt;
    return spikeTimes.front() - *firstOnTime;
}

SpikeStats SweepStatistics::Result() const
{
    SpikeStats stats;
    stats.spikes = Spikes();
    stats.on_ms = double(onTicks) * double(tau);
    // 5 spikes on 400 on-ticks of 0.25 ms: 100 ms, so 50 Hz.
    stats.rate_hz = stats.on_ms > 0 ? double(stats.spikes) * 1000.0 / stats.on_ms : 0.0;
    stats.first_spike_ms = FirstSpikeMs();
    isis.WriteTo(stats);
    return stats;
}

void SweepStatistics::Reset()
{
    onTicks = 0;
    firstOnTime.reset();
    spikeTimes.clear();
    isis.Reset();
}

std::vector<std::pair<double, double>> SweepStatistics::InstantaneousRate() const
{
    std::vector<std::pair<double, double>> rates;
    if (spikeTimes.size() < 2)
        return rates;
    rates.reserve(spikeTimes.size() - 1);
    for (std::size_t i = 1; i < spikeTimes.size(); ++i) {
        const double isi = spikeTimes[i] - spikeTimes[i - 1];
        // Spikes at equal times give no point, avoiding a division by zero.
        if (isi > 0)
            rates.emplace_back(spikeTimes[i], 1000.0 / isi);
    }
    return rates;
}
