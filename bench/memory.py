"""Memory of a process tree: its unique physical pages (from pagemap, each
page once however many processes or other programs map it), PSS and RSS,
and its open files; the slope of a series of samples."""

import array
import os

from common import children_of

PAGE = os.sysconf("SC_PAGE_SIZE")

PRESENT = 1 << 63
PFN_MASK = (1 << 55) - 1


def unique_pages(pids):
    """The distinct physical pages mapped by the processes, each counted
    once however many of them (or other programs) map it, and the pages
    swapped out. Reads only the mappings that have resident pages."""
    frames = set()
    swapped = 0
    for pid in pids:
        try:
            ranges = _resident_ranges(pid)
            with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
                for start, end in ranges:
                    pagemap.seek(start // PAGE * 8)
                    entries = array.array("Q")
                    entries.frombytes(pagemap.read((end - start) // PAGE * 8))
                    for e in entries:
                        if e & PRESENT:
                            frames.add(e & PFN_MASK)
                        elif e & (1 << 62):
                            swapped += 1
        except OSError:
            continue
    if 0 in frames:
        # Frame number 0: the kernel hides the numbers from all but root.
        return None
    return len(frames), swapped


def memory_kib(pids):
    """Unique pages (when the kernel shows frame numbers) and PSS, in KiB."""
    result = {"pss_kib": pss_kib(pids)}
    counted = unique_pages(pids)
    if counted:
        result["unique_kib"], result["swapped_kib"] = (x * PAGE // 1024 for x in counted)
    return result


def _resident_ranges(pid):
    ranges = []
    current = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            first = line.split(" ", 1)[0]
            if "-" in first and not first.endswith(":"):
                lo, hi = first.split("-")
                current = (int(lo, 16), int(hi, 16))
            elif first == "Rss:" and current and int(line.split()[1]) > 0:
                ranges.append(current)
    return ranges


def _sum_kib(pids, name, key):
    """The sum over the processes of one "KEY: N kB" line of /proc/PID/NAME."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/{name}") as f:
                for line in f:
                    if line.startswith(key):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total


def pss_kib(pids):
    return _sum_kib(pids, "smaps_rollup", "Pss:")


def rss_kib(pids):
    return _sum_kib(pids, "status", "VmRSS:")


# ---------------------------------------------------------------- programs

def tree_pss_kib(pid):
    pids = [pid] + children_of(pid)
    return pss_kib(pids), len(pids)


def open_files(pids):
    count = 0
    for pid in pids:
        try:
            count += len(os.listdir(f"/proc/{pid}/fd"))
        except OSError:
            pass
    return count


def slope_per_10_min(samples, key, after_s):
    """Least-squares slope of samples[key] (KiB) after `after_s`, in MiB per
    10 minutes; None with fewer than 3 samples."""
    points = [(s["t"], s[key] / 1024) for s in samples if s["t"] >= after_s and s.get(key) is not None]
    if len(points) < 3:
        return None
    mt = sum(t for t, _ in points) / len(points)
    mv = sum(v for _, v in points) / len(points)
    var = sum((t - mt) ** 2 for t, _ in points)
    return sum((t - mt) * (v - mv) for t, v in points) / var * 600 if var else None
