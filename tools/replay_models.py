#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Replays the golden runs of the book's model and of the twenty features independently of the
program's code and compares them with the files, value for value.

    tools/replay_models.py [tests/golden]

Every line of cases.txt whose arguments choose "--model book" or "--feature" is replayed here
from the published equations, in plain Python floats (IEEE double, round to nearest, which is
what the program computes in), and each row of the golden file must match exactly: the same
tick and sweep time, the same current, potential and recovery value (the file prints the shortest
decimal that reads back as the same double, so reading it back gives the very double) and the
same spike flag. Lines of the program's own model are left to the program's own checks.

The equations are written here from the published ones, with the evaluation order the
program documents (left to right as written); nothing is imported from the program.
"""

import json
import math
import os
import sys

# ---- the book's model: its types as published (C, k, vr, vt, vpeak, a, b, c, d), the current
# range and its default; TC and RTN switch b at -65 mV (15/0 and 10/2).
BOOK_TYPES = {
    "RS": dict(C=100, k=0.7, vr=-60, vt=-40, vpeak=35, a=0.03, b=-2, c=-50, d=100, rng=(0, 150, 70)),
    "IB": dict(C=150, k=1.2, vr=-75, vt=-45, vpeak=50, a=0.01, b=5, c=-56, d=130, rng=(0, 800, 550)),
    "CH": dict(C=50, k=1.5, vr=-60, vt=-40, vpeak=25, a=0.03, b=1, c=-40, d=150, rng=(0, 800, 400)),
    "FS": dict(C=20, k=1, vr=-55, vt=-40, vpeak=25, a=0.2, b=0, c=-45, d=0, rng=(0, 500, 100)),
    "LTS": dict(C=100, k=1, vr=-56, vt=-42, vpeak=40, a=0.03, b=8, c=-53, d=20, rng=(0, 400, 125)),
    "LS": dict(C=20, k=0.3, vr=-66, vt=-40, vpeak=30, a=0.17, b=5, c=-45, d=100, rng=(0, 300, 130)),
    "TC": dict(C=200, k=1.6, vr=-60, vt=-50, vpeak=35, a=0.01, b=15, c=-60, d=10, rng=(-1500, 300, 100)),
    "RTN": dict(C=40, k=0.25, vr=-65, vt=-45, vpeak=0, a=0.015, b=10, c=-55, d=50, rng=(-500, 200, 70)),
    "MSN": dict(C=50, k=1, vr=-80, vt=-25, vpeak=40, a=0.01, b=-20, c=-55, d=150, rng=(0, 700, 450)),
}


def book_step(code, p, v, u, I, dt=0.25):
    """One step; returns (shown v, next v, next u, spike)."""
    vn = v + dt * (p["k"] * (v - p["vr"]) * (v - p["vt"]) - u + I) / p["C"]
    if code == "FS":
        U = 0.0 if vn < -55 else 0.025 * ((v + 55) * (v + 55) * (v + 55))
        un = u + dt * p["a"] * (U - u)
    elif code in ("TC", "RTN"):
        above = 0 if code == "TC" else 2
        b = above if vn > -65 else p["b"]
        un = u + dt * p["a"] * (b * (v - p["vr"]) - u)
    else:
        un = u + dt * p["a"] * (p["b"] * (v - p["vr"]) - u)
    if code == "TC":
        peak = p["vpeak"] + 0.1 * un
        if vn > peak:
            return peak, p["c"] - 0.1 * un, un + p["d"], True
        return vn, vn, un, False
    if code == "LTS":
        peak = p["vpeak"] - 0.1 * un
        if vn > peak:
            return peak, p["c"] + 0.04 * un, min(un + p["d"], 670.0), True
        return vn, vn, un, False
    if vn >= p["vpeak"]:
        return p["vpeak"], p["c"], (un if code == "FS" else un + p["d"]), True
    return vn, vn, un, False


# ---- the features: a, b, c, d, V0, u0, steps per ms, T, (e, f), accommodation's u rule, and
# the stimulus exactly as the figure's code writes it.
T1 = 100.0 / 11
T2 = T1 + 5


def _accommodation(t):
    if t < 200:
        return t / 25
    if t < 300:
        return 0
    if t < 312.5:
        return (t - 300) / 12.5 * 4
    return 0


def _threshold_variability(t):
    if (t > 10 and t < 15) or (t > 80 and t < 85):
        return 1
    if t > 70 and t < 75:
        return -6
    return 0


FEATURES = {
    "tonic-spiking": (0.02, 0.2, -65, 6, -70, -14, 4, 100, lambda t: 14 if t > 10 else 0),
    "phasic-spiking": (0.02, 0.25, -65, 6, -64, -16, 4, 200, lambda t: 0.5 if t > 20 else 0),
    "tonic-bursting": (0.02, 0.2, -50, 2, -70, -14, 4, 220, lambda t: 15 if t > 22 else 0),
    "phasic-bursting": (0.02, 0.25, -55, 0.05, -64, -16, 5, 200, lambda t: 0.6 if t > 20 else 0),
    "mixed-mode": (0.02, 0.2, -55, 4, -70, -14, 4, 160, lambda t: 10 if t > 16 else 0),
    "spike-frequency-adaptation": (0.01, 0.2, -65, 8, -70, -14, 4, 85, lambda t: 30 if t > 8.5 else 0),
    "class-1-excitable": (0.02, -0.1, -55, 6, -60, 6, 4, 300, lambda t: 0.075 * (t - 30) if t > 30 else 0),
    "class-2-excitable": (0.2, 0.26, -65, 0, -64, -16.64, 4, 300,
                          lambda t: -0.5 + 0.015 * (t - 30) if t > 30 else -0.5),
    "spike-latency": (0.02, 0.2, -65, 6, -70, -14, 5, 100, lambda t: 7.04 if 10 < t < 13 else 0),
    "subthreshold-oscillations": (0.05, 0.26, -60, 0, -62, -16.12, 4, 200, lambda t: 2 if 20 < t < 25 else 0),
    "resonator": (0.1, 0.26, -60, -1, -62, -16.12, 4, 400,
                  lambda t: 0.65 if (40 < t < 44 or 60 < t < 64 or 280 < t < 284 or 320 < t < 324) else 0),
    "integrator": (0.02, -0.1, -55, 6, -60, 6, 4, 100,
                   lambda t: 9 if ((t > T1 and t < T1 + 2) or (t > T2 and t < T2 + 2) or 70 < t < 72 or 80 < t < 82) else 0),
    "rebound-spike": (0.03, 0.25, -60, 4, -64, -16, 5, 200, lambda t: -15 if 20 < t < 25 else 0),
    "rebound-burst": (0.03, 0.25, -52, 0, -64, -16, 5, 200, lambda t: -15 if 20 < t < 25 else 0),
    "threshold-variability": (0.03, 0.25, -60, 4, -64, -16, 4, 100, _threshold_variability),
    "bistability": (0.1, 0.26, -60, 0, -61, -15.86, 4, 300,
                    lambda t: 1.24 if (37.5 < t < 42.5 or 216 < t < 221) else 0.24),
    "depolarizing-after-potential": (1, 0.2, -60, -21, -70, -14, 10, 50, lambda t: 20 if abs(t - 10) < 1 else 0),
    "accommodation": (0.02, 1, -55, 4, -65, -16, 2, 400, _accommodation),
    "inhibition-induced-spiking": (-0.02, -1, -60, 8, -63.8, 63.8, 2, 350,
                                   lambda t: 80 if (t < 50 or t > 250) else 75),
    "inhibition-induced-bursting": (-0.026, -1, -45, -2, -63.8, 63.8, 2, 350,
                                    lambda t: 80 if (t < 50 or t > 250) else 75),
}
FOUR_ONE = {"class-1-excitable", "integrator"}


def feature_rows(slug):
    a, b, c, d, V, u, n, T, current = FEATURES[slug]
    e, f = (4.1, 108) if slug in FOUR_ONE else (5, 140)
    tau = 1.0 / n
    V, u = float(V), float(u)
    rows = []
    for i in range(T * n + 1):
        t = i / n
        I = float(current(t))
        V = V + tau * (0.04 * (V * V) + e * V + f - u + I)
        if slug == "accommodation":
            u = u + tau * a * (b * (V + 65))
        else:
            u = u + tau * a * (b * V - u)
        if V > 30:
            rows.append((i, t, I, 30.0, u + d, True))
            V = float(c)
            u = u + d
        else:
            rows.append((i, t, I, V, u, False))
    return rows


# ---- the book's runs: the current slider (1 pA grid on the type's range), the current-on
# window or a protocol file's steps, T / 0.25 steps a sweep, each sweep from v = vr, u = 0.


def snap(x, lo, hi):
    x = min(max(x, lo), hi)
    steps = hi - lo  # one step per pA
    index = round((x - lo) * steps / (hi - lo))  # Python's round is half to even
    return float(lo + index * (hi - lo) / steps)


def protocol_current(protocol, t, slider, low, high):
    value = protocol["holding"]
    for epoch in protocol["epochs"]:
        start = low if epoch["start"] == "window" else epoch["start"]
        duration = high - low if epoch["duration"] == "window" else epoch["duration"]
        if start < t < start + duration:
            s = t - start
            if epoch["shape"] == "step":
                value = slider if epoch["level"] == "slider" else epoch["level"]
            elif epoch["shape"] == "ramp":
                lo = slider if epoch["from"] == "slider" else epoch["from"]
                hi = slider if epoch["to"] == "slider" else epoch["to"]
                value = lo + (hi - lo) * s / duration
            else:
                raise SystemExit("replay: shape %r not replayed" % epoch["shape"])
    return float(value)


def book_rows(args, golden_dir):
    code = args["--type"].upper()
    p = BOOK_TYPES[code]
    lo, hi, default = p["rng"]
    T = int(args.get("--time-base", 1000))
    low, high = 11, T - 10
    if "--window" in args:
        low, high = (int(x) for x in args["--window"].split(":"))
    slider = snap(float(args.get("--current", default)), lo, hi)
    protocol = {"holding": 1, "epochs": [{"shape": "step", "start": "window", "duration": "window",
                                         "level": "slider"}]}
    if "--protocol" in args:
        with open(os.path.join(golden_dir, args["--protocol"])) as handle:
            protocol = json.load(handle)
    sweeps = int(args.get("--sweeps", 1))
    ticks = int(args["--ticks"]) if "--ticks" in args else None
    rows = []
    tick = 0
    for _ in range(sweeps if ticks is None else 1 << 30):
        v, u = float(p["vr"]), 0.0
        for i in range(T * 4):
            if ticks is not None and tick >= ticks:
                return rows
            t = i / 4
            I = protocol_current(protocol, t, slider, low, high)
            shown, v, u, spike = book_step(code, p, v, u, I)
            rows.append((tick, t, I, shown, u, spike))
            tick += 1
    return rows


def parse(words):
    args = {}
    i = 0
    while i < len(words):
        if words[i] == "--spikes":
            args["--spikes"] = True
            i += 1
        else:
            args[words[i]] = words[i + 1]
            i += 2
    return args


def compare(name, expected_rows, path, spikes):
    with open(path) as handle:
        lines = handle.read().splitlines()
    # A feature's current and recovery variable are in its model's units, not pA.
    units = "tick,t_ms,I,v_mV,u" if name.startswith("feature_") else "tick,t_ms,I_pA,v_mV,u_pA"
    header = units + (",spike" if spikes else "")
    if lines[0] != header:
        return "%s: header %r, expected %r" % (name, lines[0], header)
    if len(lines) - 1 != len(expected_rows):
        return "%s: %d rows, expected %d" % (name, len(lines) - 1, len(expected_rows))
    for number, (line, row) in enumerate(zip(lines[1:], expected_rows), start=1):
        fields = line.split(",")
        tick, t, I, v, u, spike = row
        got = (int(fields[0]), float(fields[1]), float(fields[2]), float(fields[3]), float(fields[4]))
        want = (tick, t, I, v, u)
        # Exact: the printed decimals read back as the very doubles.
        same = all(x == y and math.copysign(1, x) == math.copysign(1, y) for x, y in zip(got, want))
        if spikes:
            same = same and fields[5] == ("1" if spike else "0")
        if not same:
            return "%s: row %d is %s, replay gives %r" % (name, number, line, row)
    return None


def main():
    golden_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "tests", "golden")
    failures = 0
    checked = 0
    with open(os.path.join(golden_dir, "cases.txt")) as handle:
        for line in handle:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            name, args = words[0], parse(words[1:])
            if "--feature" in args:
                rows = feature_rows(args["--feature"])
            elif args.get("--model") == "book":
                rows = book_rows(args, golden_dir)
            else:
                continue
            problem = compare(name, rows, os.path.join(golden_dir, name), "--spikes" in args)
            checked += 1
            if problem:
                failures += 1
                print(problem)
            else:
                print("%s: %d rows replayed exactly" % (name, len(rows)))
    if checked == 0:
        print("replay: no case of the book's model or the features in cases.txt")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
