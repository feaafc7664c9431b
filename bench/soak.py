"""The soak (`run.py --soak MINUTES`): Zel on the lesson video for a long
time, with commands on the channel and page switches, and the slope of its
memory after the first minutes."""

import asyncio
import json
import time

from common import COMMAND_PORT, Xvfb, log, tree_pids
from media import LessonSite, Program, make_clip
from memory import memory_kib, open_files, rss_kib, slope_per_10_min


SOAK_SAMPLE_S = 30
SOAK_COMMAND_S = 5
SOAK_SWITCH_S = 180
SOAK_SETTLE_MIN = 5


def soak(build, workdir, minutes, command_port=COMMAND_PORT):
    """Zel on the lesson video for `minutes`: a command on the channel every
    few seconds (the page on show), a page switch there and back every few
    minutes; the tree's RSS, unique pages and open files every 30 s."""
    import wsbench  # python3-websockets: only the soak needs it here
    clip = make_clip()
    site = LessonSite(workdir, clip)
    xvfb = Xvfb(workdir)
    prog = Program("zel", build, site, xvfb.display, workdir, video=True)
    samples, problems, exchanges, failed = [], [], 0, 0
    url = f"ws://127.0.0.1:{command_port}"
    try:
        hit = site.wait_event("playing", prog.start, 90)
        if not hit:
            return [], {}, ["soak: the video never played"]
        start = time.monotonic()
        next_sample = next_command = next_switch = start
        while time.monotonic() - start < minutes * 60:
            now = time.monotonic()
            if now >= next_switch:
                # There and back: the video's page is hidden for one command's time.
                for command in wsbench.SWITCH:
                    failed += asyncio.run(wsbench.exchange(url, 0, [command])) is None
                    exchanges += 1
                    time.sleep(SOAK_COMMAND_S)
                next_switch += SOAK_SWITCH_S
            elif now >= next_command:
                failed += asyncio.run(wsbench.exchange(url, 0, wsbench.STAY)) is None
                exchanges += 1
                next_command = now + SOAK_COMMAND_S
            if now >= next_sample:
                pids = tree_pids(prog.proc.pid)
                sample = {"t": now - start, "rss_kib": rss_kib(pids), "files": open_files(pids), "procs": len(pids)}
                sample.update(memory_kib(pids))
                samples.append(sample)
                log("soak: " + json.dumps(sample))
                next_sample += SOAK_SAMPLE_S
            if prog.proc.poll() is not None:
                problems.append(f"soak: Zel ended after {time.monotonic() - start:.0f} s")
                break
            time.sleep(0.2)
        quality = site.last_event("quality", prog.start)
    finally:
        prog.stop()
        xvfb.stop()
        site.stop()
    after = SOAK_SETTLE_MIN * 60
    rows = []
    for key, what in (("rss_kib", "RSS"), ("unique_kib", "unique pages")):
        slope = slope_per_10_min(samples, key, after)
        first = next((s[key] / 1024 for s in samples if s["t"] >= after and s.get(key)), float("nan"))
        last = samples[-1][key] / 1024 if samples and samples[-1].get(key) else float("nan")
        rows.append((f"soak {minutes:g} min: tree {what}, slope after {SOAK_SETTLE_MIN} min",
                     "n/a" if slope is None else f"{slope:+.2f} MiB/10 min",
                     f"{first:.0f} -> {last:.0f} MiB", None, "< 1 MiB/10 min",
                     None if slope is None else slope < 1.0))
    files = [s["files"] for s in samples if s["t"] >= after]
    rows.append((f"soak {minutes:g} min: open files of the tree after {SOAK_SETTLE_MIN} min (min / max)",
                 f"{min(files)} / {max(files)}" if files else "n/a", "", None, "flat",
                 None if not files else max(files) - min(files) <= 4))
    rows.append((f"soak {minutes:g} min: commands answered", f"{exchanges - failed}/{exchanges}", "", None, "all",
                 exchanges > 0 and failed == 0))
    if quality:
        rows.append((f"soak {minutes:g} min: video frames dropped / decoded", f"{quality[1]['dropped']} / "
                     f"{quality[1]['total']}", "", None, "", None))
    return rows, {"samples": samples, "exchanges": exchanges, "failed": failed}, problems
