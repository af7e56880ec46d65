#!/usr/bin/env python3
"""Compares the import's processor time of two builds of corvane_bench.

Runs each drawing's import in a child of each build in turn (old, new, old,
new ...) for a number of rounds, and prints the least cpu_seconds of each and
their ratio. The least of many alternating rounds tolerates a busy machine.

  tools/compare_import_cpu.py OLD/build/bench/corvane_bench build/bench/corvane_bench \
      --rounds 9 --core 5 'building 20 10' 'floor 200'

Each drawing is the words after `import_linking` of the bench's child task
(bench/crossings_bench.cpp); a drawing the two builds name differently is
given as OLD_WORDS=>NEW_WORDS.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys


def run(binary, words, core):
    env = dict(os.environ, CORVANE_BENCH_CHILD="import_linking " + words)
    cmd = [binary]
    if core is not None:
        cmd = ["taskset", "-c", str(core)] + cmd
    out = subprocess.run(cmd, env=env, capture_output=True, text=True, check=True).stdout
    figures = dict(re.findall(r"(\w+)=(\S+)", out))
    if "cpu_seconds" not in figures or figures.get("failed") == "1":
        sys.exit(f"{binary}: no figures for '{words}': {out.strip()}")
    return figures


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("old")
    p.add_argument("new")
    p.add_argument("drawings", nargs="+")
    p.add_argument("--rounds", type=int, default=7)
    p.add_argument("--core", type=int, default=None, help="pin both to this processor (taskset)")
    a = p.parse_args()
    rows = []
    for drawing in a.drawings:
        old_words, _, new_words = drawing.partition("=>")
        new_words = new_words or old_words
        old_cpu, new_cpu = [], []
        segments = None
        for _ in range(a.rounds):
            o = run(a.old, old_words, a.core)
            n = run(a.new, new_words, a.core)
            old_cpu.append(float(o["cpu_seconds"]))
            new_cpu.append(float(n["cpu_seconds"]))
            if o.get("segments") != n.get("segments") or o.get("refused") != n.get("refused"):
                print(f"  '{new_words}': old {o.get('segments')} segments refused={o.get('refused')}, "
                      f"new {n.get('segments')} refused={n.get('refused')}", file=sys.stderr)
            segments = n.get("segments")
        lo, ln = min(old_cpu), min(new_cpu)
        rows.append((new_words, segments, lo, ln, ln / lo))
        mo, mn = statistics.median(old_cpu), statistics.median(new_cpu)
        print(f"{new_words:<32} segments {segments:>8}  old {lo:8.3f} s  new {ln:8.3f} s  ratio {ln / lo:.3f}"
              f"  (medians {mo:.3f} s, {mn:.3f} s: {mn / mo:.3f})", flush=True)
    print(f"\nmin cpu of {a.rounds} alternating rounds")
    print("| drawing | segments | old cpu s | new cpu s | ratio |")
    print("|---|---:|---:|---:|---:|")
    for words, segments, lo, ln, r in rows:
        print(f"| {words} | {segments} | {lo:.3f} | {ln:.3f} | {r:.3f} |")


if __name__ == "__main__":
    main()
