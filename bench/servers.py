"""The local servers the rows fetch from: nginx (plain or with a throw-away
CA), bench/cutserver.py, which cuts every answer, and the demo service."""

import os
import re
import signal
import subprocess
import tempfile
import time

from common import MIB, NGINX, PYTHON, ROOT, free_port, wait_for_port


def make_test_ca(workdir, address="127.0.0.1"):
    """A throw-away CA and a server certificate for `address` and localhost
    (the tests' TestCa, made the same way). Returns (ca, certificate, key)."""
    folder = tempfile.mkdtemp(prefix="ca.", dir=workdir)
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n"
                f"subjectAltName=IP:{address},DNS:localhost\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    for cmd in (["req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                 "-subj", "/CN=Zel Bench CA", "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
                ["req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"],
                ["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                 "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"]):
        subprocess.run(["openssl", *cmd], cwd=folder, check=True, capture_output=True, timeout=60)
    return tuple(os.path.join(folder, n) for n in ("ca.pem", "server.pem", "server.key"))


class Nginx:
    """Debian's nginx on a free port, serving one folder; with `tls`
    (certificate, key) HTTPS, HTTP/2 offered. `run` prefixes the commands
    (another network namespace), `address` is the one to listen on."""

    def __init__(self, root, workdir, tls=None, address="127.0.0.1", run=()):
        self.prefix = tempfile.mkdtemp(prefix="nginx.", dir=workdir)
        self.address = address
        self.run = list(run)
        self.port = free_port() if not run else 8443 if tls else 8080
        self.scheme = "https" if tls else "http"
        self.access_log = os.path.join(self.prefix, "access.log")
        listen = f"{address}:{self.port}" + (" ssl http2" if tls else "")
        tls_conf = (f'ssl_certificate "{tls[0]}";\n        ssl_certificate_key "{tls[1]}";\n'
                    if tls else "")
        user = "user root root;\n" if os.geteuid() == 0 else ""
        conf = f"""{user}worker_processes 1;
pid "{self.prefix}/nginx.pid";
error_log "{self.prefix}/error.log" warn;
events {{ worker_connections 256; }}
http {{
    default_type application/octet-stream;
    client_body_temp_path "{self.prefix}/body";
    proxy_temp_path "{self.prefix}/proxy";
    fastcgi_temp_path "{self.prefix}/fastcgi";
    uwsgi_temp_path "{self.prefix}/uwsgi";
    scgi_temp_path "{self.prefix}/scgi";
    log_format bench '$status $body_bytes_sent "$http_range" "$request"';
    access_log "{self.access_log}" bench;
    sendfile on;
    server {{
        listen {listen};
        {tls_conf}root "{root}";
    }}
}}
"""
        with open(os.path.join(self.prefix, "nginx.conf"), "w") as f:
            f.write(conf)
        subprocess.run(self.run + [NGINX, "-p", self.prefix, "-c", os.path.join(self.prefix, "nginx.conf"),
                                   "-e", os.path.join(self.prefix, "error.log")], check=True,
                       stdin=subprocess.DEVNULL)
        if not wait_for_port(self.port, address=address):
            raise RuntimeError("nginx did not start")

    def url(self, name):
        return f"{self.scheme}://{self.address}:{self.port}/{name}"

    def log_lines(self):
        try:
            with open(self.access_log) as f:
                return f.read().splitlines()
        except OSError:
            return []

    def stop(self):
        try:
            with open(os.path.join(self.prefix, "nginx.pid")) as f:
                pid = int(f.read())
            os.kill(pid, signal.SIGQUIT)
            for _ in range(50):
                os.kill(pid, 0)
                time.sleep(0.1)
        except (OSError, ValueError):
            pass


def parse_access(line):
    match = re.match(r'(\d+) (\d+) "([^"]*)" "([^"]*)"', line)
    if not match:
        return None
    return {"status": int(match.group(1)), "sent": int(match.group(2)),
            "range": match.group(3), "request": match.group(4)}



class CutServer:
    """bench/cutserver.py: one file served like nginx, every answer cut after
    `every` bytes of its body (the connection goes away). `run` and `address`
    put it in another namespace. answers(): (range, body bytes sent) of each."""

    def __init__(self, path, every, workdir, address="127.0.0.1", run=()):
        folder = tempfile.mkdtemp(prefix="cut.", dir=workdir)
        portfile = os.path.join(folder, "port")
        self.log = os.path.join(folder, "answers.log")
        self.address = address
        self.proc = subprocess.Popen(list(run) + [PYTHON, os.path.join(ROOT, "bench", "cutserver.py"), path,
                                                  str(every), address, portfile, self.log],
                                     stdin=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists(portfile):
                break
            time.sleep(0.025)
        else:
            self.stop()
            raise RuntimeError("cutserver.py did not start")
        with open(portfile) as f:
            self.port = int(f.read())

    def url(self, name):
        return f"http://{self.address}:{self.port}/{name}"

    def answers(self):
        try:
            with open(self.log) as f:
                return [(r, int(n)) for r, n in (line.split() for line in f if line.strip())]
        except OSError:
            return []

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def make_file(path, size):
    with open(path, "wb") as f:
        chunk = os.urandom(MIB)
        for i in range(size // MIB):
            # Different bytes per MiB, so that a misplaced range shows.
            f.write(i.to_bytes(8, "little") + chunk[8:])



class DemoService:
    """tools/demo-service; with `link`, in the link's server namespace and
    listening on its address instead of loopback."""

    def __init__(self, workdir, link=None):
        self.state = tempfile.mkdtemp(prefix="demo.", dir=workdir)
        self.run = link.run if link else []
        script = os.path.join(ROOT, "tools", "demo-service", "demo-service")
        out = subprocess.run(self.run + [script, "start", self.state], check=True, capture_output=True, text=True,
                             timeout=60)
        self.env = dict(line.split("=", 1) for line in out.stdout.splitlines() if line.startswith("ZEL_"))
        if "ZEL_WEB_ORIGIN" not in self.env:
            raise RuntimeError("demo service printed no origins: " + out.stdout)
        if link:
            # The service knows loopback only: the same configuration, moved
            # to the link's address.
            self.stop()
            conf = os.path.join(self.state, "nginx.conf")
            with open(conf) as f:
                text = f.read()
            with open(conf, "w") as f:
                f.write(text.replace("listen 127.0.0.1:", f"listen {link.SERVER}:"))
            subprocess.run(self.run + [NGINX, "-p", self.state, "-c", conf, "-e",
                                       os.path.join(self.state, "logs", "error.log")],
                           check=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            self.env = {k: v.replace("127.0.0.1", link.SERVER) for k, v in self.env.items()}
            port = int(self.env["ZEL_WEB_ORIGIN"].rsplit(":", 1)[1])
            if not wait_for_port(port, address=link.SERVER):
                raise RuntimeError("demo service not reachable over the link")

    def login_url(self):
        return self.env["ZEL_WEB_ORIGIN"] + "/live/#/login?role=student"

    def stop(self):
        subprocess.run(self.run + [os.path.join(ROOT, "tools", "demo-service", "demo-service"), "stop", self.state],
                       capture_output=True, timeout=60)

