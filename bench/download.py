"""Download rows: Zel's DownloadManager (bench_download) against curl on a
512 MiB file from a local nginx, over http and https, its peak RSS, and the
resume after a cut."""

import filecmp
import json
import os
import re
import shutil
import subprocess
import time

from common import MIB, log, median
from servers import CutServer, Nginx, make_file, make_test_ca, parse_access


def run_driver(build, url, folder, ca=None, retries=0, run=(), timeout=600):
    cmd = list(run) + [os.path.join(build, "bench", "bench_download")]
    if retries:
        cmd += ["--retry", str(retries)]
    env = dict(os.environ, ZEL_BENCH_CA=ca) if ca else None
    out = subprocess.run(cmd + [url, folder], check=True, capture_output=True, timeout=timeout, text=True,
                         env=env)
    return json.loads(out.stdout.strip().splitlines()[-1])


def run_curl(url, target, ca=None, extra=(), timeout=600):
    """curl's time_total; with `ca` over HTTPS, as curl negotiates it unless
    `extra` says otherwise. Returns (seconds, HTTP version)."""
    cmd = ["curl", "-s", "-S", "-f", "-o", target, "-w", "%{time_total} %{http_version}", *extra]
    if ca:
        cmd += ["--cacert", ca]
    out = subprocess.run(cmd + [url], check=True, capture_output=True, timeout=timeout, text=True)
    seconds, version = out.stdout.split()
    return float(seconds), version


def bench_download(build, reps, workdir, big_size):
    small_size = 16 * MIB
    data = os.path.join(workdir, "www")
    os.makedirs(data)
    log(f"download: writing {big_size // MIB} MiB and 16 MiB files")
    make_file(os.path.join(data, "big.bin"), big_size)
    make_file(os.path.join(data, "small.bin"), small_size)
    nginx = Nginx(data, workdir)
    ca, certificate, key = make_test_ca(workdir)
    tls = Nginx(data, workdir, tls=(certificate, key))
    cutter = CutServer(os.path.join(data, "big.bin"), big_size // 2, workdir)
    out = os.path.join(workdir, "out")
    fig = {k: [] for k in ("ours_s", "curl_s", "rss_small", "rss_big", "base_rss",
                           "resume_s", "refetched", "probe_sent", "cut_at",
                           "tls_ours_s", "tls_curl_s", "tls_curl11_s", "tls_rss_big")}
    curl_versions = set()
    problems = []
    try:
        for rep in range(reps):
            log(f"download: repetition {rep + 1}/{reps}")
            # Alternating orders, so that neither side always finds a warm cache.
            runs = ("curl", "zel", "tls curl", "tls curl 1.1", "tls zel")
            for which in (runs if rep % 2 == 0 else runs[::-1]):
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
                curl_target = os.path.join(out, "curl.bin")
                if which == "curl":
                    fig["curl_s"].append(run_curl(nginx.url("big.bin"), curl_target)[0])
                elif which == "tls curl":
                    seconds, version = run_curl(tls.url("big.bin"), curl_target, ca=ca)
                    fig["tls_curl_s"].append(seconds)
                    curl_versions.add(version)
                elif which == "tls curl 1.1":
                    fig["tls_curl11_s"].append(run_curl(tls.url("big.bin"), curl_target, ca=ca,
                                                        extra=["--http1.1"])[0])
                else:
                    secure = which == "tls zel"
                    r = run_driver(build, (tls if secure else nginx).url("big.bin"), out,
                                   ca=ca if secure else None)
                    if r["errors"] or r["bytes"] != big_size:
                        problems.append(f"fresh download{' over https' if secure else ''}: {r}")
                    if secure:
                        fig["tls_ours_s"].append(r["seconds"])
                        fig["tls_rss_big"].append(r["peak_rss_kib"])
                        continue
                    fig["ours_s"].append(r["seconds"])
                    fig["rss_big"].append(r["peak_rss_kib"])
                    fig["base_rss"].append(r["base_rss_kib"])
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            r = run_driver(build, nginx.url("small.bin"), out)
            if r["errors"] or r["bytes"] != small_size:
                problems.append(f"small download: {r}")
            fig["rss_small"].append(r["peak_rss_kib"])

            # Resume: cut at the middle, then fetch the rest.
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            r = run_driver(build, cutter.url("big.bin"), out)
            partial = r["bytes"]
            if not r["errors"] or partial != big_size // 2:
                # Everything that arrived before the cut must be on disk.
                problems.append(f"cut at {big_size // 2}: {r}")
            if not 0 < partial < big_size:
                continue
            fig["cut_at"].append(partial)
            before = len(nginx.log_lines())
            r = run_driver(build, nginx.url("big.bin"), out)
            time.sleep(0.3)  # nginx writes the log line as the request ends
            fig["resume_s"].append(r["seconds"])
            entries = [e for e in map(parse_access, nginx.log_lines()[before:]) if e]
            # The transfer asks for an open range; the length probe for the
            # first byte (older clients: no range at all).
            ranged = [e for e in entries if re.fullmatch(r"bytes=\d+-", e["range"])]
            probes = [e for e in entries if e not in ranged]
            if len(ranged) != 1 or ranged[0]["range"] != f"bytes={partial}-" or ranged[0]["status"] != 206:
                problems.append(f"resume requests: {entries}")
            else:
                fig["refetched"].append(ranged[0]["sent"] - (big_size - partial))
            fig["probe_sent"].append(sum(e["sent"] for e in probes))
            if r["bytes"] != big_size or not filecmp.cmp(r["file"], os.path.join(data, "big.bin"), shallow=False):
                problems.append("resumed file differs from the source")
    finally:
        nginx.stop()
        tls.stop()
        cutter.stop()
        shutil.rmtree(out, ignore_errors=True)
        shutil.rmtree(data, ignore_errors=True)

    ours = big_size / median(fig["ours_s"]) / MIB
    curl = big_size / median(fig["curl_s"]) / MIB
    growth = (median(fig["rss_big"]) - median(fig["rss_small"])) / 1024
    resume_ratio = median(fig["resume_s"]) / median(fig["ours_s"])
    size_label = f"{big_size // MIB} MiB"
    rows = [
        (f"download {size_label}: throughput", f"{ours:.0f} MiB/s", f"curl {curl:.0f} MiB/s",
         ours / curl, ">= 0.95", ours / curl >= 0.95),
        (f"download: peak RSS, {size_label} vs 16 MiB",
         f"{median(fig['rss_big']) / 1024:.1f} MiB", f"{median(fig['rss_small']) / 1024:.1f} MiB",
         median(fig["rss_big"]) / median(fig["rss_small"]),
         "growth < 16 MiB", growth < 16),
        ("download: RSS growth over the 16 MiB run", f"{growth:.1f} MiB", "", None, "< 16 MiB", growth < 16),
    ]
    tls_ours = big_size / median(fig["tls_ours_s"]) / MIB
    tls_curl = big_size / median(fig["tls_curl_s"]) / MIB
    tls_curl11 = big_size / median(fig["tls_curl11_s"]) / MIB
    tls_growth = (median(fig["tls_rss_big"]) - median(fig["rss_small"])) / 1024
    versions = "/".join(sorted(curl_versions)) or "?"
    rows += [
        (f"download {size_label} over HTTPS (nginx, HTTP/2 offered): throughput", f"{tls_ours:.0f} MiB/s",
         f"curl (HTTP {versions}) {tls_curl:.0f} MiB/s", tls_ours / tls_curl, ">= 0.9", tls_ours / tls_curl >= 0.9),
        ("download over HTTPS: throughput against curl on HTTP/1.1", f"{tls_ours:.0f} MiB/s",
         f"curl --http1.1 {tls_curl11:.0f} MiB/s", tls_ours / tls_curl11, ">= 0.9", tls_ours / tls_curl11 >= 0.9),
        ("download over HTTPS: RSS growth over the 16 MiB run", f"{tls_growth:.1f} MiB", "", None, "< 16 MiB",
         tls_growth < 16),
    ]
    rows += [
        ("resume after a cut at the middle: time", f"{median(fig['resume_s']):.3f} s",
         f"fresh {median(fig['ours_s']):.3f} s", resume_ratio, "(about 0.5)", None),
        ("resume: bytes fetched beyond the range", f"{median(fig['refetched']) if fig['refetched'] else 'n/a'}",
         "", None, "0", bool(fig["refetched"]) and max(fig["refetched"]) == 0),
        ("resume: bytes of the length probe", f"{median(fig['probe_sent']) / 1024:.1f} KiB", "", None,
         "<= 64 KiB", bool(fig["probe_sent"]) and max(fig["probe_sent"]) <= 64 * 1024),
    ]
    details = {
        "ours_s": fig["ours_s"], "curl_s": fig["curl_s"], "resume_s": fig["resume_s"],
        "refetched": fig["refetched"], "probe_sent": fig["probe_sent"], "cut_at": fig["cut_at"],
        "rss_big_kib": fig["rss_big"], "rss_small_kib": fig["rss_small"], "base_rss_kib": fig["base_rss"],
        "tls_ours_s": fig["tls_ours_s"], "tls_curl_s": fig["tls_curl_s"], "tls_curl11_s": fig["tls_curl11_s"],
        "tls_rss_big_kib": fig["tls_rss_big"], "tls_curl_versions": sorted(curl_versions),
    }
    return rows, details, problems

