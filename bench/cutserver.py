#!/usr/bin/python3
"""Serves one file like nginx (lengths and ranges), but cuts every answer
after EVERY bytes of its body: the connection goes away, as a dropped link
leaves the client. Each answer's requested range and the body bytes it sent
go to LOG, one line each ("RANGE SENT", "-" for none), so that the bench can
tell how much of the file was fetched twice.

    cutserver.py FILE EVERY ADDRESS PORTFILE LOG

Listens on ADDRESS and a free port, which it writes to PORTFILE. Runs until
it is ended (SIGTERM)."""

import http.server
import os
import re
import signal
import socket
import sys
import threading

CHUNK = 256 * 1024


def main():
    path, every, address, portfile, logpath = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
    size = os.path.getsize(path)
    log = open(logpath, "a", buffering=1)
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            ranged = self.headers.get("Range")
            first, last = 0, size - 1
            if ranged:
                match = re.fullmatch(r"bytes=(\d+)-(\d*)", ranged.strip())
                if not match or int(match.group(1)) >= size:
                    self.send_response(416)
                    self.send_header("Content-Range", f"bytes */{size}")
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                first = int(match.group(1))
                if match.group(2):
                    last = min(int(match.group(2)), size - 1)
                self.send_response(206)
                self.send_header("Content-Range", f"bytes {first}-{last}/{size}")
            else:
                self.send_response(200)
            self.send_header("Content-Length", str(last + 1 - first))
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            sent = 0
            left = min(last + 1 - first, every)
            cut = left < last + 1 - first
            try:
                with open(path, "rb") as f:
                    f.seek(first)
                    while left > 0:
                        chunk = f.read(min(left, CHUNK))
                        if not chunk:
                            break
                        self.wfile.write(chunk)
                        sent += len(chunk)
                        left -= len(chunk)
                self.wfile.flush()
            except OSError:
                cut = True
            with log_lock:
                log.write(f"{ranged or '-'} {sent}\n")
            if cut:
                # No more bytes; what was written still goes out before the FIN.
                self.close_connection = True
                try:
                    self.connection.shutdown(socket.SHUT_WR)
                except OSError:
                    pass

    server = http.server.ThreadingHTTPServer((address, 0), Handler)
    server.daemon_threads = True
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    with open(portfile + ".new", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(portfile + ".new", portfile)
    server.serve_forever()
    server.server_close()


if __name__ == "__main__":
    main()
