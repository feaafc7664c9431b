"""The lesson at a browser's cost: Zel against Debian's Chromium in app mode
(`--app=URL`, a fresh profile each start) on the same local lesson page, and
against a plain QWebEngineView on the same rendering path.

Rows: start to the page's onload, start to the first frame of the demo
service's live stream in its live room (the page a student meets), CPU
time of the whole process tree over 60 s of a looping 720p30 H.264+AAC video,
the frames the video dropped (getVideoPlaybackQuality), and memory as unique
physical pages of the process tree (each page once, from /proc/PID/pagemap)
beside PSS, 10 s after the page is ready and after 2 minutes of video.

Used by run.py (`--only media`; the soak, bench/soak.py, plays the same page); on its own, for trying
rendering paths and builds side by side in alternating runs:

    media.py --build BUILD [--reps N] [--seconds S] [--idle] [--live] [--hold S]
             --variant NAME=PROGRAM[:VAR=VALUE,...] ...
    e.g. --variant zel=zel --variant gl=zel:ZEL_RENDER_PATH=gpu --variant chr=chromium
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

from common import NGINX, ROOT, Xvfb, free_port, log, median, stop_tree, stat_fields, tree_pids, wait_for_port
from memory import memory_kib
from servers import DemoService

HERE = os.path.dirname(os.path.abspath(__file__))
CHROMIUM = "/usr/bin/chromium"
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")

# The page under measurement. Every event is reported to the server with the
# page's own clock (Date.now(), the same clock as the bench's time.time()), so
# that the figures do not include the report's way to the log. The idle lesson
# page is the same document without the video, on a port of its own.
LESSON_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Lesson</title>
<style>
html, body { margin: 0; height: 100%; background: #202830; color: #fff; font: 14px sans-serif; }
video { display: block; width: 100%; height: calc(100% - 24px); object-fit: contain; background: #000; }
#bar { height: 24px; line-height: 24px; padding: 0 8px; }
@STYLE@
</style></head>
<body>
<div id="bar">Lesson</div>
<script>
"use strict";
var WITH_VIDEO = @VIDEO@;
function report(ev, extra) {
  var q = "ev=" + ev + "&t=" + Date.now() + (extra || "");
  // A GET that nobody waits for: an image would be cached, fetch is not.
  fetch("/live/api/report?" + q, { cache: "no-store" }).catch(function () {});
}
window.addEventListener("load", function () { report("load"); });
if (WITH_VIDEO) {
  var v = document.createElement("video");
  v.muted = true; v.autoplay = true; v.loop = true; v.playsInline = true;
  v.src = "/live/lesson.mp4";
  v.addEventListener("playing", function () { report("playing"); }, { once: true });
  v.addEventListener("error", function () { report("error", "&code=" + (v.error ? v.error.code : 0)); });
  document.body.appendChild(v);
  setInterval(function () {
    var q = v.getVideoPlaybackQuality ? v.getVideoPlaybackQuality() : null;
    if (q)
      report("quality", "&total=" + q.totalVideoFrames + "&dropped=" + q.droppedVideoFrames +
             "&time=" + v.currentTime.toFixed(2) +
             "&heap=" + (performance.memory ? performance.memory.usedJSHeapSize : -1));
  }, 1000);
}
var gl = null;
try { gl = document.createElement("canvas").getContext("webgl"); } catch (e) {}
report("webgl", "&on=" + (gl ? 1 : 0));
</script>
</body></html>
"""

NGINX_CONF = """{user}worker_processes 1;
pid "{prefix}/nginx.pid";
error_log "{prefix}/error.log" warn;
events {{ worker_connections 256; }}
http {{
    types {{ text/html html; video/mp4 mp4; application/json json; }}
    default_type application/octet-stream;
    client_body_temp_path "{prefix}/body";
    proxy_temp_path "{prefix}/proxy";
    fastcgi_temp_path "{prefix}/fastcgi";
    uwsgi_temp_path "{prefix}/uwsgi";
    scgi_temp_path "{prefix}/scgi";
    log_format media '$msec $status "$request_uri"';
    access_log "{prefix}/access.log" media;
    sendfile on;
    server {{
        listen 127.0.0.1:{idle_port};
        root "{root}/idle";
        location = /live/api/report {{ return 204; }}
    }}
    server {{
        listen 127.0.0.1:{video_port};
        root "{root}/video";
        location = /live/api/report {{ return 204; }}
    }}
{live}}}
"""

# The demo service's live room behind the client's login path: the page and
# the live stream a student meets, opened the way a lesson is (its study
# centre's first lesson), with the reports in this server's log.
LIVE_SERVER = """    server {{
        listen 127.0.0.1:{port};
        absolute_redirect off;
        location = /live/ {{ return 302 "/live/room.html?lesson=math-101&title=%E6%95%B0%E5%AD%A6%EF%BC%9A%E5%88%86%E6%95%B0%E7%9A%84%E5%8A%A0%E5%87%8F%E6%B3%95"; }}
        location = /live/api/report {{ return 204; }}
        location / {{
            proxy_pass {origin};
            proxy_buffering off;
        }}
    }}
"""


# ---------------------------------------------------------------- the clip

DEMO_SERVICE = os.path.join(ROOT, "tools", "demo-service")


def make_clip():
    """The demo service's media (tools/demo-service/setup makes them once per
    machine): its live room's 60 s source, loop.mp4, 1280x720 at 30 frames/s,
    H.264 High with AAC, is the lesson video here too."""
    subprocess.run([os.path.join(DEMO_SERVICE, "setup")], check=True, timeout=900, stdout=sys.stderr)
    out = subprocess.run([os.path.join(DEMO_SERVICE, "setup"), "--paths"], check=True, capture_output=True,
                         text=True, timeout=60).stdout
    paths = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return os.path.join(paths["ZEL_DEMO_MEDIA"], "loop.mp4")


# ---------------------------------------------------------------- the site

class LessonSite:
    """nginx serving the lesson page at the client's login path, the clip,
    and a report path whose requests the access log keeps."""

    def __init__(self, workdir, clip, live_origin=None, style=""):
        self.prefix = tempfile.mkdtemp(prefix="media.", dir=workdir)
        root = os.path.join(self.prefix, "site")
        for kind, flag in (("idle", "false"), ("video", "true")):
            os.makedirs(os.path.join(root, kind, "live"))
            with open(os.path.join(root, kind, "live", "index.html"), "w") as f:
                f.write(LESSON_PAGE.replace("@VIDEO@", flag).replace("@STYLE@", style))
            os.symlink(clip, os.path.join(root, kind, "live", "lesson.mp4"))
        self.ports = {"idle": free_port(), "video": free_port()}
        live = ""
        if live_origin:
            self.ports["live"] = free_port()
            live = LIVE_SERVER.format(port=self.ports["live"], origin=live_origin)
        self.log_path = os.path.join(self.prefix, "access.log")
        with open(os.path.join(self.prefix, "nginx.conf"), "w") as f:
            f.write(NGINX_CONF.format(user="user root root;\n" if os.geteuid() == 0 else "",
                                      prefix=self.prefix, idle_port=self.ports["idle"],
                                      video_port=self.ports["video"], root=root, live=live))
        subprocess.run([NGINX, "-p", self.prefix, "-c", os.path.join(self.prefix, "nginx.conf"),
                        "-e", os.path.join(self.prefix, "error.log")], check=True, stdin=subprocess.DEVNULL)
        if not all(wait_for_port(p) for p in self.ports.values()):
            raise RuntimeError("nginx did not start")

    def origin(self, video):
        """`video`: False the idle page, True the looping clip, "live" the live room."""
        kind = "live" if video == "live" else "video" if video else "idle"
        return f"http://127.0.0.1:{self.ports[kind]}"

    def env(self, video):
        # Zel loads its login path of this origin; the update check gets a 404.
        origin = self.origin(video)
        return {"ZEL_WEB_ORIGIN": origin, "ZEL_WEB_ORIGIN_TEST": origin,
                "ZEL_API_ORIGIN": origin, "ZEL_API_ORIGIN_TEST": origin}

    def url(self, video):
        # The client's own login path: the same document for every program.
        return self.origin(video) + "/live/#/login?role=student"

    def reports(self, since):
        """(time, fields) of every report logged after `since` (time.time())."""
        found = []
        try:
            with open(self.log_path) as f:
                lines = f.read().splitlines()
        except OSError:
            return found
        for line in lines:
            parts = line.split(" ", 2)
            if len(parts) < 3 or "/live/api/report?" not in parts[2]:
                continue
            fields = {k: urllib.parse.unquote(v) for k, v in (kv.split("=", 1) for kv in
                      parts[2].strip('"').split("?", 1)[1].split("&") if "=" in kv)}
            t = int(fields.get("t", "0")) / 1000.0
            if t >= since:
                found.append((t, fields))
        return found

    def wait_event(self, ev, since, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for t, fields in self.reports(since):
                if fields.get("ev") == ev:
                    return t, fields
            time.sleep(0.01)
        return None

    def last_event(self, ev, since):
        hits = [r for r in self.reports(since) if r[1].get("ev") == ev]
        return hits[-1] if hits else None

    def stop(self):
        try:
            with open(os.path.join(self.prefix, "nginx.pid")) as f:
                os.kill(int(f.read()), signal.SIGQUIT)
        except (OSError, ValueError):
            pass


# ---------------------------------------------------------------- the tree

def cpu_seconds(pids):
    """utime + stime of each process, and of its reaped children."""
    total = 0
    for pid in pids:
        fields = stat_fields(pid)
        if fields:
            # Fields 14-17 of stat(5).
            total += sum(int(x) for x in fields[11:15])
    return total / CLOCK_TICKS


# ---------------------------------------------------------------- programs

ZEL_SWITCHES = ["--disable-web-security",
                "--register-pepper-plugins=./pepflashplayer32.dll;application/x-shockwave-flash",
                "--allow-running-insecure-content", "--site-per-process"]


def chromium_command(url, profile):
    cmd = [CHROMIUM, f"--app={url}", f"--user-data-dir={profile}", "--window-size=1280,720",
           "--window-position=0,0", "--no-first-run", "--disable-sync", "--disable-background-networking",
           "--disable-component-update", "--no-default-browser-check", "--password-store=basic",
           # Zel lets the service's own pages play with sound at once; in a
           # browser the student clicks first. This stands in for the click.
           "--autoplay-policy=no-user-gesture-required"]
    if os.geteuid() == 0:
        cmd.append("--no-sandbox")
    return cmd


class Program:
    """One start of Zel, the plain web view or Chromium on the lesson page."""

    def __init__(self, which, build, site, display, workdir, video, extra_env=None):
        self.home = tempfile.mkdtemp(prefix="home.", dir=workdir)
        runtime = tempfile.mkdtemp(prefix="run.", dir=workdir)
        os.chmod(runtime, 0o700)
        env = dict(os.environ)
        env.pop("LD_PRELOAD", None)
        env.update(site.env(video))
        env.update({"DISPLAY": display, "QT_QPA_PLATFORM": "xcb", "HOME": self.home,
                    "XDG_RUNTIME_DIR": runtime, "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
                    "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
                    "XDG_DATA_HOME": os.path.join(self.home, ".local", "share")})
        if os.geteuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        env.update(extra_env or {})
        url = site.url(video)
        if which == "zel":
            cmd = [os.path.join(build, "bin", "Zel")]
        elif which in ("webview", "webview+switches"):
            # With Zel's engine switches (the remote-debugging one aside), to
            # tell their cost from the client's.
            cmd = [os.path.join(build, "bench", "bench_webview"), url]
            if which == "webview+switches":
                cmd += ZEL_SWITCHES
        elif "/" in which:
            # Another build of Zel, under the build folder (trying a change).
            cmd = [os.path.join(build, which)]
        elif which == "chromium":
            cmd = chromium_command(url, os.path.join(self.home, "profile"))
        else:
            raise ValueError(which)
        self.start = time.time()
        with open(os.path.join(self.home, "stderr.log"), "wb") as err:
            self.proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=err)

    def render_path(self):
        """What Zel's start-up chose ("software", "gpu"), from its log."""
        try:
            with open(os.path.join(self.home, "stderr.log"), encoding="utf-8", errors="replace") as f:
                for line in f:
                    if "render path: " in line:
                        return line.split("render path: ", 1)[1].split()[0]
        except OSError:
            pass
        return None

    def stop(self):
        stop_tree(self.proc)
        shutil.rmtree(self.home, ignore_errors=True)


# ---------------------------------------------------------------- runs
def run_idle(which, build, site, display, workdir, env, settle):
    """Start to onload, and the memory `settle` seconds later."""
    prog = Program(which, build, site, display, workdir, video=False, extra_env=env)
    try:
        hit = site.wait_event("load", prog.start, 90)
        if not hit:
            return None
        result = {"ready_s": hit[0] - prog.start, "render_path": prog.render_path()}
        time.sleep(max(0.0, hit[0] + settle - time.time()))
        pids = tree_pids(prog.proc.pid)
        result.update(memory_kib(pids))
        result["procs"] = len(pids)
        webgl = site.last_event("webgl", prog.start)
        result["webgl"] = webgl[1].get("on") == "1" if webgl else None
        return result
    finally:
        prog.stop()


def run_video(which, build, site, display, workdir, env, warmup, seconds, hold):
    """Start to the first `playing`, the tree's CPU time over `seconds` of
    playback after `warmup`, the frames decoded and dropped meanwhile, and the
    memory after `hold` seconds of playback (0: not measured)."""
    prog = Program(which, build, site, display, workdir, video=True, extra_env=env)
    try:
        hit = site.wait_event("playing", prog.start, 90)
        if not hit:
            failed = site.last_event("error", prog.start)
            log(f"media: {which} never played" + (f" (error {failed[1]})" if failed else ""))
            return None
        played = hit[0]
        result = {"playing_s": played - prog.start, "render_path": prog.render_path()}
        time.sleep(max(0.0, played + warmup - time.time()))
        pids = tree_pids(prog.proc.pid)
        cpu0, t0 = cpu_seconds(pids), time.time()
        q0 = site.last_event("quality", prog.start)
        time.sleep(seconds)
        pids = tree_pids(prog.proc.pid)
        cpu1, t1 = cpu_seconds(pids), time.time()
        time.sleep(1.2)
        q1 = site.last_event("quality", t1 - 0.5)
        result["cpu_s"] = (cpu1 - cpu0) * seconds / (t1 - t0)
        if q0 and q1:
            result["frames"] = int(q1[1]["total"]) - int(q0[1]["total"])
            result["dropped"] = int(q1[1]["dropped"]) - int(q0[1]["dropped"])
        if hold:
            time.sleep(max(0.0, played + hold - time.time()))
            result.update(memory_kib(tree_pids(prog.proc.pid)))
        return result
    finally:
        prog.stop()


def run_live(which, build, site, display, workdir, env):
    """Start to the live room's first frame on screen (the page reports it
    by its own clock), and the player the page chose."""
    prog = Program(which, build, site, display, workdir, video="live", extra_env=env)
    try:
        hit = site.wait_event("frame", prog.start, 90)
        if not hit:
            log(f"media: {which} showed no frame of the live stream")
            return None
        return {"frame_s": hit[0] - prog.start, "render_path": prog.render_path(), "player": hit[1].get("player")}
    finally:
        prog.stop()


def wait_for_live_stream(origin, segments, timeout):
    """Until the demo service's live playlist lists `segments` segments: the
    stream a student joins has been running a while."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with urllib.request.urlopen(origin + "/live/stream/lesson.m3u8", timeout=2) as answer:
                if answer.read().decode("utf-8", "replace").count("#EXTINF") >= segments:
                    return True
        except OSError:
            pass
        time.sleep(0.5)
    return False


VIDEO_SECONDS = 60
VIDEO_WARMUP = 10
VIDEO_HOLD = 120
IDLE_SETTLE = 10


def bench_media(build, reps, workdir):
    """The rows against Chromium in app mode, alternating runs in one series:
    each repetition starts every program on the idle page, then on the video."""
    problems = []
    if not os.path.exists(CHROMIUM):
        return [], {}, [f"no {CHROMIUM}: the media rows need Debian's chromium (scripts/bench installs it)"]
    clip = make_clip()
    service = DemoService(workdir)
    site = None
    xvfb = Xvfb(workdir)
    runs = {k: [] for k in ("zel_idle", "chromium_idle", "zel_live", "chromium_live", "zel_video", "chromium_video",
                            "webview_video")}
    webview_env = {}
    try:
        site = LessonSite(workdir, clip, live_origin=service.env["ZEL_WEB_ORIGIN"])
        live_up = wait_for_live_stream(service.env["ZEL_WEB_ORIGIN"], 4, 60)
        if not live_up:
            problems.append("the demo service's live stream did not come up: no first-frame row")
        for rep in range(reps):
            log(f"media: repetition {rep + 1}/{reps}")
            order = ("zel", "chromium") if rep % 2 == 0 else ("chromium", "zel")
            for which in order:
                r = run_idle(which, build, site, xvfb.display, workdir, {}, IDLE_SETTLE)
                if r is None:
                    problems.append(f"{which}: the idle page reported no onload within 90 s")
                else:
                    runs[f"{which}_idle"].append(r)
            for which in order if live_up else ():
                r = run_live(which, build, site, xvfb.display, workdir, {})
                if r is None:
                    problems.append(f"{which}: no frame of the live stream within 90 s")
                else:
                    runs[f"{which}_live"].append(r)
            for which in order + ("webview",):
                # The plain view runs on the path Zel chose: the client's own
                # share, apart from the path's.
                env = webview_env if which == "webview" else {}
                hold = 0 if which == "webview" else VIDEO_HOLD
                r = run_video(which, build, site, xvfb.display, workdir, env, VIDEO_WARMUP,
                              VIDEO_SECONDS, hold)
                if r is None:
                    problems.append(f"{which}: the video never played")
                    continue
                runs[f"{which}_video"].append(r)
                if which == "zel" and r.get("render_path") == "software":
                    webview_env = {"QT_QUICK_BACKEND": "software"}
    finally:
        xvfb.stop()
        if site:
            site.stop()
        service.stop()
    if not any("unique_kib" in r for r in runs["zel_idle"]):
        problems.append("pagemap shows no frame numbers (not root): no unique-page rows")
    return media_rows(runs), runs, problems


def media_rows(runs):
    def m(kind, key):
        return median([r[key] for r in runs[kind] if r.get(key) is not None])

    def row(what, kind, key, unit, fmt, base, base_kind, target, limit, scale=1.0):
        ours, theirs = m(kind, key) * scale, m(base_kind, key) * scale
        ratio = ours / theirs if theirs else None
        return (what, f"{ours:{fmt}} {unit}", f"{base} {theirs:{fmt}} {unit}", ratio, target,
                None if limit is None or ratio is None else ratio <= limit)

    paths = sorted({r.get("render_path") or "?" for r in runs["zel_video"] + runs["zel_idle"]})
    frames = m("zel_video", "frames"), m("chromium_video", "frames")
    dropped = m("zel_video", "dropped"), m("chromium_video", "dropped")
    worst_dropped = max([r.get("dropped", 0) for r in runs["zel_video"]] or [0])
    webgl = {k: sorted({str(r.get("webgl")) for r in runs[f"{k}_idle"]}) for k in ("zel", "chromium")}
    kib = 1 / 1024
    return [
        row("lesson page: start to onload", "zel_idle", "ready_s", "s", ".3f", "chromium --app",
            "chromium_idle", "<= 1.0", 1.0),
        row("live stream: start to its first frame (the demo service's live room)", "zel_live", "frame_s", "s",
            ".3f", "chromium --app", "chromium_live", "<= 1.0", 1.0),
        row(f"lesson video: CPU of the process tree over {VIDEO_SECONDS} s (path: {'/'.join(paths)})",
            "zel_video", "cpu_s", "s", ".1f", "chromium --app", "chromium_video", "<= 0.8", 0.8),
        row(f"lesson video: CPU over {VIDEO_SECONDS} s against a plain view on the same path", "zel_video",
            "cpu_s", "s", ".1f", "web view", "webview_video", "<= 1.2", 1.2),
        (f"lesson video: frames dropped / decoded in {VIDEO_SECONDS} s (median; worst run)",
         f"{dropped[0]:.0f} / {frames[0]:.0f}; {worst_dropped}", f"chromium {dropped[1]:.0f} / {frames[1]:.0f}",
         None, "0 dropped", worst_dropped == 0),
        row(f"memory {IDLE_SETTLE} s after onload: unique pages of the tree", "zel_idle", "unique_kib", "MiB", ".0f",
            "chromium --app", "chromium_idle", "<= 0.7", 0.7, kib),
        row(f"memory after {VIDEO_HOLD // 60} min of video: unique pages of the tree", "zel_video", "unique_kib",
            "MiB", ".0f", "chromium --app", "chromium_video", "<= 0.7", 0.7, kib),
        row(f"memory {IDLE_SETTLE} s after onload: PSS of the tree", "zel_idle", "pss_kib", "MiB", ".0f",
            "chromium --app", "chromium_idle", "(moves with other programs)", None, kib),
        row(f"memory after {VIDEO_HOLD // 60} min of video: PSS of the tree", "zel_video", "pss_kib", "MiB", ".0f",
            "chromium --app", "chromium_video", "(moves with other programs)", None, kib),
        ("WebGL on the lesson page", "/".join(webgl["zel"]), "chromium " + "/".join(webgl["chromium"]), None,
         "", None),
    ]


def parse_variant(text):
    """NAME=PROGRAM[:VAR=VALUE,...]: a program with an environment of its own."""
    name, _, rest = text.partition("=")
    program, _, envs = rest.partition(":")
    env = dict(e.split("=", 1) for e in envs.split(",") if e)
    return name, program, env


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--warmup", type=float, default=5)
    parser.add_argument("--hold", type=float, default=0)
    parser.add_argument("--idle", action="store_true")
    parser.add_argument("--live", action="store_true", help="also start to the live room's first frame")
    parser.add_argument("--style", default="", help="CSS added to the lesson page (e.g. video { object-fit: none; })")
    parser.add_argument("--variant", action="append", required=True,
                        help="NAME=PROGRAM[:VAR=VALUE,...]; PROGRAM is zel, webview, webview+switches, "
                             "chromium or a path under the build folder")
    args = parser.parse_args()
    variants = [parse_variant(v) for v in args.variant]
    workdir = tempfile.mkdtemp(prefix="zel-media.")
    clip = make_clip()
    xvfb = Xvfb(workdir)
    service = DemoService(workdir) if args.live else None
    if service:
        wait_for_live_stream(service.env["ZEL_WEB_ORIGIN"], 4, 60)
    site = LessonSite(workdir, clip, live_origin=service.env["ZEL_WEB_ORIGIN"] if service else None,
                      style=args.style)
    results = {name: [] for name, _, _ in variants}
    log("load average at the start: %.2f %.2f %.2f" % os.getloadavg())
    try:
        for rep in range(args.reps):
            order = variants if rep % 2 == 0 else variants[::-1]
            for name, program, env in order:
                r = {}
                if args.live:
                    r.update(run_live(program, args.build, site, xvfb.display, workdir, env) or {})
                if args.idle:
                    r.update(run_idle(program, args.build, site, xvfb.display, workdir, env, 10) or {})
                if args.seconds > 0:
                    r.update(run_video(program, args.build, site, xvfb.display, workdir, env,
                                       args.warmup, args.seconds, args.hold) or {})
                log(name, json.dumps(r))
                results[name].append(r)
    finally:
        site.stop()
        if service:
            service.stop()
        xvfb.stop()
        shutil.rmtree(workdir, ignore_errors=True)
    log("load average at the end: %.2f %.2f %.2f" % os.getloadavg())
    for name, rs in results.items():
        keys = sorted({k for r in rs for k in r})
        print(name, {k: median([r[k] for r in rs if k in r and r[k] is not None]) for k in keys
                     if k not in ("webgl", "render_path")},
              "webgl", [r.get("webgl") for r in rs], "path", [r.get("render_path") for r in rs])


if __name__ == "__main__":
    sys.exit(main())
