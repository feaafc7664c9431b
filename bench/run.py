#!/usr/bin/python3
"""Zel's benchmarks: every figure next to a baseline measured in the same run.

Run through scripts/bench, which builds the programs and gives this script a
private network namespace where it can (so nothing else on the machine shares
the command port, and nothing but loopback is reachable).

    run.py --build BUILD_DIR [--reps N] [--only download,link,startup,command,media]
           [--small] [--record RESULTS.md]

Prints a table of absolute figures and ratios, each the median of N (>= 5)
repetitions. Never fails on a figure: the exit code only says whether the
benchmarks could run. Each row family is a module of its own (download.py,
startup.py, link.py, media.py, command.py; the soak, soak.py); this driver
runs the wanted ones in a fixed order and prints their rows as one table.
"""


import argparse
import json
import os
import platform
import shutil
import subprocess
import sys
import tempfile

import command
import download
import link
import media
import soak
import startup
from common import MIB, log

# ---------------------------------------------------------------- table

def fmt_ratio(value):
    return "" if value is None else f"{value:.2f}"


def table(rows):
    header = ("figure", "Zel", "baseline", "ratio", "target", "met")
    body = [(r[0], r[1], r[2], fmt_ratio(r[3]), r[4], "" if r[5] is None else ("yes" if r[5] else "NO"))
            for r in rows]
    widths = [max(len(str(x[i])) for x in [header] + body) for i in range(len(header))]
    lines = ["| " + " | ".join(str(c).ljust(w) for c, w in zip(header, widths)) + " |",
             "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    for r in body:
        lines.append("| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |")
    return "\n".join(lines)


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        mem_kib = int(f.readline().split()[1])
    return f"{os.cpu_count()} cores ({model}), {mem_kib / MIB:.1f} GiB memory, {platform.system()} {platform.release()}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--only", default="download,link,startup,command,media")
    parser.add_argument("--small", action="store_true",
                        help="a 64 MiB download, 16 MiB over the link and 200 exchanges (a smoke run)")
    parser.add_argument("--record", help="also write the table to this Markdown file")
    parser.add_argument("--soak", type=float, metavar="MINUTES",
                        help="instead of the rows: Zel on the lesson video this long (bench/soak.py)")
    args = parser.parse_args()
    if args.reps < 5:
        log("fewer than 5 repetitions: the medians are only a smoke figure")
    wanted = args.only.split(",")

    # Other work on the machine moves the figures: the run says how much there was.
    load_start = "%.2f, %.2f, %.2f" % os.getloadavg()
    workdir = tempfile.mkdtemp(prefix="zel-bench.")
    rows, details, problems = [], {}, []
    try:
        if args.soak:
            wanted = []
            r, d, p = soak.soak(args.build, workdir, args.soak)
            rows += r; details["soak"] = d; problems += p
        if "download" in wanted:
            r, d, p = download.bench_download(args.build, args.reps, workdir, (64 if args.small else 512) * MIB)
            rows += r; details["download"] = d; problems += p
        if "startup" in wanted:
            r, d, p = startup.bench_startup(args.build, args.reps, workdir, settle=3.0)
            rows += r; details["startup"] = d; problems += p
        if "link" in wanted:
            r, d, p = link.bench_link(args.build, args.reps, workdir, (16 if args.small else 24) * MIB, settle=1.0)
            rows += r; details["link"] = d; problems += p
        if "media" in wanted:
            # The lesson against Chromium in app mode.
            r, d, p = media.bench_media(args.build, args.reps, workdir)
            rows += r; details["media"] = d; problems += p
        if "command" in wanted:
            r, d, p = command.bench_command(args.build, args.reps, workdir, 200 if args.small else 1000,
                                            100 if args.small else command.PACED_EXCHANGES, 50)
            rows += r; details["command"] = d; problems += p
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    stamp = subprocess.run(["date"], capture_output=True, text=True).stdout.strip()
    text = table(rows)
    print(text)
    print(f"\n{stamp}; {machine()}; median of {args.reps} repetitions")
    for p in problems:
        print("problem:", p)
    with open(os.path.join(args.build, "bench-details.json"), "w") as f:
        json.dump(details, f, indent=1)
    if args.record:
        with open(args.record, "w") as f:
            f.write("# Benchmark results\n\n")
            f.write(f"Measured by `scripts/bench` on {stamp}.\n\n")
            f.write(f"Machine: {machine()}.\n\n")
            f.write(f"Load average (1, 5, 15 min) at the start: {load_start}; at the end: "
                    + "%.2f, %.2f, %.2f.\n\n" % os.getloadavg())
            f.write(f"Each figure is the median of {args.reps} repetitions; ratios are Zel against the "
                    "baseline measured in the same run.\n\n")
            f.write(text + "\n")
            if problems:
                f.write("\nProblems seen during the run:\n\n")
                for p in problems:
                    f.write(f"- {p}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
