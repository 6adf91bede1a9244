#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures a synthetic step family by the written definitions of the cell's features, apart from
the program's code, and compares every value with what `spikarium --features --compare` reports
in its "recorded" column.

    tools/check_features.py SPIKARIUM WORKDIR

The family: 8 sweeps of 1000 ms at 10 kHz from -75 pA in steps of 30 pA over a holding of 0 pA,
the step from sample 1000 to sample 7000. The potential relaxes exponentially (with a sag on
hyperpolarising steps), and above 40 pA fires triangular spikes with growing intervals, each
after a slow ramp to threshold. A little reproducible noise rides on top. The values are written
with four decimals and read back here as the single-precision numbers the program holds.
Nothing is imported from the program.
"""

import csv
import math
import os
import random
import struct
import subprocess
import sys

DT = 0.1
SAMPLES = 10000
ON, OFF = 1000, 7000  # the step's samples [ON, OFF)
LEVELS = [-75 + 30 * n for n in range(8)]
V_REST, R_MOHM, TAU = -70.0, 150.0, 20.0


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def spike_onsets(level):
    """Threshold-onset times (ms) of the spikes of a sweep."""
    if level <= 40:
        return []
    t = ON * DT + 1500.0 / level
    isi = 2500.0 / level
    onsets = []
    while t < OFF * DT - 5:
        onsets.append(t)
        t += isi
        isi *= 1.15
    return onsets


def synthesize(level, rng):
    v = []
    onsets = spike_onsets(level)
    for i in range(SAMPLES):
        t = i * DT
        if ON <= i < OFF:
            s = t - (ON - 0.5) * DT
            dv = R_MOHM * level / 1000.0
            x = V_REST + dv * (1 - math.exp(-s / TAU))
            if level < 0:  # a sag: the hyperpolarisation relaxes back by a fifth
                x -= 0.2 * dv * (1 - math.exp(-s / 80.0))
            x = min(x, -50.0)
        elif i >= OFF:
            x = V_REST
        else:
            x = V_REST
        for t0 in onsets:
            if t0 - 2 <= t < t0:  # the slow ramp to threshold
                x = x + (-45 - x) * (t - (t0 - 2)) / 2
            elif t0 <= t < t0 + 0.5:
                x = -45 + 150 * (t - t0)
            elif t0 + 0.5 <= t < t0 + 1.4:
                x = 30 - 100 * (t - t0 - 0.5)
            elif t0 + 1.4 <= t < t0 + 30:
                x = x + (-60 - x) * math.exp(-(t - t0 - 1.4) / 4)
        v.append(x + rng.uniform(-0.2, 0.2))
    return v


# ---- the definitions


def spikes_of(t, v):
    out = []
    below = v[0] < 0
    since = -math.inf
    for i in range(1, len(v)):
        if below and v[i] >= 0:
            up = t[i - 1] + (t[i] - t[i - 1]) * (0 - v[i - 1]) / (v[i] - v[i - 1])
            if not out or up - since >= 2:
                out.append(up)
            below = False
        elif not below and v[i] < 0:
            since = t[i - 1] + (t[i] - t[i - 1]) * (0 - v[i - 1]) / (v[i] - v[i - 1])
            below = True
    return out


def mean(xs):
    return sum(xs) / len(xs) if xs else None


def crossing_index(v, t, tc):
    for k in range(1, len(v)):
        if v[k - 1] < 0 <= v[k] and t[k - 1] <= tc <= t[k]:
            return k
    return None


def threshold_index(v, t, k, tc):
    s = None
    j = k - 1
    while j >= 0 and t[j] >= tc - 5 and (v[j + 1] - v[j]) / DT >= 20:
        s = j
        j -= 1
    return s


def measure(t, v, t_on, t_off, level, hold):
    f = {}
    spikes = [x for x in spikes_of(t, v) if t_on <= x < t_off]
    n = len(spikes)
    f["spike_count"] = n
    f["mean_rate"] = n * 1000.0 / (t_off - t_on)
    f["latency"] = spikes[0] - t_on if n >= 1 else None
    f["first_isi"] = spikes[1] - spikes[0] if n >= 2 else None
    isis = [b - a for a, b in zip(spikes, spikes[1:])]
    if len(isis) >= 2:
        m = mean(isis)
        f["mean_isi"] = m
        f["isi_cv"] = math.sqrt(sum((x - m) ** 2 for x in isis) / len(isis)) / m
    if len(isis) >= 3:
        r = [(b - a) / (b + a) for a, b in zip(isis, isis[1:])]
        f["adaptation_index"] = mean(r)
    epoch = [i for i in range(len(v)) if t_on <= t[i] < t_off]
    base = mean([v[i] for i in range(len(v)) if 0.9 * t_on <= t[i] < t_on])
    steady = mean([v[i] for i in range(len(v)) if t_off - 0.1 * (t_off - t_on) <= t[i] < t_off])
    vmin = min(v[i] for i in epoch)
    vmax = max(v[i] for i in epoch)
    f["v_base"], f["v_steady"], f["v_min"] = base, steady, vmin
    if n == 0 and level != hold:
        if level < hold:
            f["sag_ratio"] = (steady - vmin) / (base - vmin)
        f["input_resistance"] = (steady - base) / (level - hold) * 1000
        extreme = vmin if level < hold else vmax
        target = base + (1 - math.exp(-1)) * (extreme - base)
        hit = (lambda x: x <= target) if level < hold else (lambda x: x >= target)
        for i in epoch:
            if hit(v[i]):
                tc = t[i]
                if i > 0 and not hit(v[i - 1]):
                    tc = t[i - 1] + (t[i] - t[i - 1]) * (target - v[i - 1]) / (v[i] - v[i - 1])
                f["tau_m"] = max(0.0, tc - t_on)
                break
    if n >= 1:
        k = crossing_index(v, t, spikes[0])
        s = threshold_index(v, t, k, spikes[0])
        if s is not None:
            thr = v[s]
            f["ap_threshold"] = thr
            d = k
            peak_i = k
            while d < len(v) and v[d] >= 0:
                if v[d] > v[peak_i]:
                    peak_i = d
                d += 1
            peak = v[peak_i]
            f["ap_amplitude"] = peak - thr
            half = (thr + peak) / 2
            up = next(t[j] + DT * (half - v[j]) / (v[j + 1] - v[j])
                      for j in range(s, peak_i) if v[j] < half <= v[j + 1])
            down = next((t[j] + DT * (half - v[j]) / (v[j + 1] - v[j])
                         for j in range(peak_i, len(v) - 1) if v[j] >= half > v[j + 1]), None)
            if down is not None:
                f["ap_half_width"] = down - up
            end = epoch[-1] + 1
            if n >= 2:
                k2 = crossing_index(v, t, spikes[1])
                s2 = threshold_index(v, t, k2, spikes[1])
                end = min(end, s2 if s2 is not None else k2)
            if d < end:
                f["ahp"] = min(v[d:end]) - thr
    return f


def main():
    program, workdir = sys.argv[1], sys.argv[2]
    os.makedirs(workdir, exist_ok=True)
    path = os.path.join(workdir, "family.csv")
    rng = random.Random(29)
    sweeps = []
    with open(path, "w") as out:
        out.write("sweep,t_ms,v_mV,I_pA\n")
        for n, level in enumerate(LEVELS):
            v = synthesize(level, rng)
            read = []
            for i, x in enumerate(v):
                current = level if ON <= i < OFF else 0
                text = "%.4f" % x
                out.write("%d,%.1f,%s,%d\n" % (n, i * DT, text, current))
                read.append(f32(float(text)))
            sweeps.append(read)
    t = [i * DT for i in range(SAMPLES)]
    t_on, t_off = (ON - 0.5) * DT, (OFF - 0.5) * DT
    expected = {}
    per_sweep = []
    for n, level in enumerate(LEVELS):
        f = measure(t, sweeps[n], t_on, t_off, level, 0)
        per_sweep.append(f)
        for key, value in f.items():
            expected[(str(n), key)] = value

    # The cell.
    quiet = [(LEVELS[n], f) for n, f in enumerate(per_sweep) if f["spike_count"] == 0]
    firing = [(LEVELS[n], f) for n, f in enumerate(per_sweep) if f["spike_count"] > 0]

    def slope(points):
        mx = mean([x for x, _ in points])
        my = mean([y for _, y in points])
        return sum((x - mx) * (y - my) for x, y in points) / sum((x - mx) ** 2 for x, _ in points)

    for i in range(1, len(LEVELS)):
        if per_sweep[i - 1]["spike_count"] == 0 and per_sweep[i]["spike_count"] > 0:
            expected[("cell", "rheobase")] = LEVELS[i]
            break
    expected[("cell", "fi_slope")] = slope([(x, f["mean_rate"]) for x, f in firing])
    expected[("cell", "input_resistance")] = slope([(x, f["v_steady"]) for x, f in quiet]) * 1000
    expected[("cell", "sag_ratio")] = min(quiet, key=lambda p: p[0])[1].get("sag_ratio")
    taus = sorted(f["tau_m"] for f in per_sweep if "tau_m" in f)
    m = len(taus) // 2
    expected[("cell", "tau_m")] = taus[m] if len(taus) % 2 else (taus[m - 1] + taus[m]) / 2

    result = subprocess.run([program, "--features", "--compare", path, "--model", "book",
                             "--type", "FS"], capture_output=True, text=True)
    if result.returncode != 0:
        print("spikarium failed:", result.stderr)
        return 1
    rows = list(csv.reader(result.stdout.splitlines()))
    if rows[0] != ["sweep", "feature", "unit", "recorded", "model"]:
        print("unexpected header", rows[0])
        return 1
    failures = 0
    seen = 0
    for sweep, key, unit, recorded, model in rows[1:]:
        want = expected.get((sweep, key))
        if want is None:
            ok = recorded == ""
        else:
            ok = recorded != "" and abs(float(recorded) - want) <= 1e-6 * max(1.0, abs(want))
        seen += 1
        if not ok:
            failures += 1
            print("sweep %s %s: program %r, definition %r" % (sweep, key, recorded, want))
    if seen != len(LEVELS) * 17 + 5:
        print("expected %d rows, got %d" % (len(LEVELS) * 17 + 5, seen))
        return 1
    defined = sum(1 for v in expected.values() if v is not None)
    print("%d rows compared, %d values defined, %d differ" % (seen, defined, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
