#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Random mutants of recordings through the real program's --compare.

    tools/hostile_campaign.py SPIKARIUM SEED... [--mutants N] [--jobs J] [--seed S]

Each seed file (a recording in one format: .csv, .atf, .abf, .nwb, .gdf) is mutated N times:
bytes overwritten with random or edge values (mostly in the first 4 KiB, where the headers
are), numbers in text formats changed, bytes cut or inserted, the file truncated. Every mutant
runs as `SPIKARIUM --type RS --compare MUTANT` under a 30 s timeout and a 4 GiB address-space
limit. Per seed it prints the exit codes, the numbers of standard-error lines, the largest
resident set (the program and its reader's child, from the kernel's accounting of waited
children) and every mutant that broke a rule: a signal, a timeout, an exit code other than 0
or 2, an exit 2 with other than one line on standard error, an exit 0 with anything on it.
"""
import argparse
import collections
import concurrent.futures
import os
import random
import resource
import subprocess
import sys
import tempfile
import time

EDGE = [b"\x00\x00\x00\x00", b"\xff\xff\xff\xff", b"\x00\x00\x00\x80", b"\xff\xff\xff\x7f",
        b"\x00\x00\xc0\x7f", b"\x00\x00\x80\x7f", b"\x01\x00\x00\x00", b"\x00\x00\x80\xbf"]


def mutate(data, rng, text):
    data = bytearray(data)
    for _ in range(rng.randint(1, 6)):
        kind = rng.random()
        reach = min(len(data), 4096) if rng.random() < 0.7 else len(data)
        if not data:
            break
        at = rng.randrange(reach)
        if text and kind < 0.3:
            # A digit, a decimal point or a separator changed: the faults of hand edits.
            data[at:at + 1] = rng.choice([b"9", b"", b".", b",", b"e", b"-", b"\t", b"\n",
                                          b"\xe2\x80\xae", b"\xff", b"nan", b"1e308"])
        elif kind < 0.55:
            edge = rng.choice(EDGE)
            data[at:at + len(edge)] = edge
        elif kind < 0.8:
            data[at] = rng.randrange(256)
        elif kind < 0.9:
            del data[at:at + rng.randint(1, 64)]
        else:
            data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 16)))
    if rng.random() < 0.1:
        del data[rng.randrange(max(1, len(data))):]
    return bytes(data)


def limit():
    resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))


def one(args):
    """Runs one mutant; returns its path, exit code (or "signal N", "timeout"), standard error,
    seconds and the largest resident set (KiB) of this worker's waited children so far."""
    program, path = args
    start = time.monotonic()
    proc = subprocess.Popen([program, "--type", "RS", "--compare", path],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=limit)
    try:
        _, err = proc.communicate(timeout=30)
        code = proc.returncode if proc.returncode >= 0 else f"signal {-proc.returncode}"
    except subprocess.TimeoutExpired:
        proc.kill()
        _, err = proc.communicate()
        code = "timeout"
    return (path, code, err, time.monotonic() - start,
            resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("seeds", nargs="+")
    parser.add_argument("--mutants", type=int, default=1000)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", default=None, help="folder to keep the mutants that broke a rule")
    options = parser.parse_args()
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for seed in options.seeds:
            rng = random.Random(f"{options.seed}:{os.path.basename(seed)}")
            data = open(seed, "rb").read()
            suffix = os.path.splitext(seed)[1]
            text = suffix in (".csv", ".atf")
            paths = []
            for n in range(options.mutants):
                path = os.path.join(work, f"m{n:05d}{suffix}")
                with open(path, "wb") as f:
                    f.write(mutate(data, rng, text))
                paths.append(path)
            codes = collections.Counter()
            lines = collections.Counter()
            bad = []
            slowest = 0.0
            rss = 0
            # The kernel keeps the largest resident set of each worker's waited children (their
            # own children, the readers, included); a pool per seed makes it the seed's figure.
            with concurrent.futures.ProcessPoolExecutor(options.jobs) as pool:
                for path, code, err, seconds, worker_rss in pool.map(
                        one, [(options.program, p) for p in paths]):
                    rss = max(rss, worker_rss)
                    codes[code] += 1
                    n = err.count(b"\n")
                    lines[n] += 1
                    slowest = max(slowest, seconds)
                    ok = (code == 2 and n == 1 and err.endswith(b"\n")) or (code == 0 and n == 0)
                    if not ok:
                        bad.append((path, code, err[:300]))
                        if options.keep:
                            os.makedirs(options.keep, exist_ok=True)
                            os.replace(path, os.path.join(options.keep, os.path.basename(seed)
                                                          + "-" + os.path.basename(path)))
            failures += len(bad)
            print(f"{os.path.basename(seed)}: mutants={options.mutants} "
                  f"exit={dict(sorted(codes.items(), key=str))} "
                  f"stderr_lines={dict(sorted(lines.items()))} "
                  f"max_rss_MiB={rss / 1024:.0f} slowest_s={slowest:.1f} broken={len(bad)}")
            for path, code, err in bad[:10]:
                print(f"  {os.path.basename(path)}: exit {code}: {err!r}")
            sys.stdout.flush()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
