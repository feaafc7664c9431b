#!/usr/bin/python3
"""A WebSocket peer written on plain sockets, for what a polite client library
will not do: flood, never read, watch how the connection ends.

    ws-raw.py PORT MODE [key=value ...]

Prints one JSON object on stdout when done. Every mode is bounded in count
and in time.

  flood     halfopen=N partial=N upgrades=N seconds=T hold=H
            Opens TCP connections that send nothing, that send the first lines
            of a request, and that send a whole upgrade request, and never
            reads, spread evenly over T seconds; each is held H seconds (until
            the end by default).
            -> {"opened": K, "failed": F}
  slow      count=N min_ms=A max_ms=B timeout=S
            Exchanges one after another until N have opened (at most 2N
            tries): handshake, role, a pause of A..B ms, command, then waits
            for the server's Close. A try whose connection did not open within
            S seconds is not counted.
            -> {"served": K, "opened": O, "outcomes": [...], "seconds": [...]}
  pings     count=N interval_ms=I limit=S payload=P
            Handshake, then N masked pings of P bytes, one every I ms (0: as
            fast as the socket takes them); never reads.
            -> {"sent": K, "gone_after": seconds or null, "error": "..."}
  closes    count=N
            N exchanges; after the server's Close, a masked Close back, then
            reads until the end. -> {"fin": K, "reset": R, "other": O}
  fragments role=a|b|c command=d|e
            The role and then the command, each split into text fragments at
            "|"; then waits for the server's Close.
            -> {"outcome": "closed", "code": N} | {"outcome": ...}
"""

import base64
import json
import os
import random
import resource
import select
import socket
import struct
import sys
import time

ROLE = b'{"type":"Command"}'
COMMAND = b'{"cmd":"GoLiveRoom"}'


def upgrade_request(port):
    key = base64.b64encode(os.urandom(16)).decode()
    return ("GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
            "Sec-WebSocket-Version: 13\r\n\r\n" % (port, key)).encode()


def frame(opcode, payload, fin=True):
    head = bytes([(0x80 if fin else 0) | opcode])
    n = len(payload)
    if n < 126:
        head += bytes([0x80 | n])
    elif n < 65536:
        head += bytes([0x80 | 126]) + struct.pack(">H", n)
    else:
        head += bytes([0x80 | 127]) + struct.pack(">Q", n)
    mask = os.urandom(4)
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


def message(payload_parts):
    """One text message, one frame per part."""
    out = b""
    for i, part in enumerate(payload_parts):
        out += frame(0x1 if i == 0 else 0x0, part, fin=i == len(payload_parts) - 1)
    return out


class Reader:
    """Server frames off a socket, with a deadline."""

    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def fill(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError()
        self.sock.settimeout(left)
        data = self.sock.recv(65536)
        if not data:
            raise EOFError()
        self.buf += data

    def handshake(self, deadline):
        while b"\r\n\r\n" not in self.buf:
            self.fill(deadline)
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        return head.split(b"\r\n", 1)[0]

    def next_frame(self, deadline):
        while True:
            if len(self.buf) >= 2:
                n = self.buf[1] & 0x7F
                at = 2
                if n == 126 and len(self.buf) >= 4:
                    n, at = struct.unpack(">H", self.buf[2:4])[0], 4
                elif n == 127 and len(self.buf) >= 10:
                    n, at = struct.unpack(">Q", self.buf[2:10])[0], 10
                if (n < 126 or at > 2) and len(self.buf) >= at + n:
                    opcode = self.buf[0] & 0x0F
                    payload = self.buf[at:at + n]
                    self.buf = self.buf[at + n:]
                    return opcode, payload
            self.fill(deadline)


def connect(port, timeout):
    sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock


def open_websocket(port, deadline):
    sock = connect(port, max(0.01, deadline - time.monotonic()))
    sock.sendall(upgrade_request(port))
    reader = Reader(sock)
    status = reader.handshake(deadline)
    if b" 101 " not in status:
        sock.close()
        raise ConnectionError(status.decode(errors="replace"))
    return sock, reader


def wait_close(reader, deadline):
    """The code of the server's Close, skipping anything before it."""
    while True:
        opcode, payload = reader.next_frame(deadline)
        if opcode == 0x8:
            return struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else 1005


def raise_fd_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def mode_flood(port, halfopen=0, upgrades=0, seconds=5.0, partial=0, hold=0):
    raise_fd_limit()
    kinds = ["half"] * int(halfopen) + ["partial"] * int(partial) + ["upgrade"] * int(upgrades)
    random.Random(1).shuffle(kinds)
    held, failed, opened = [], 0, 0
    # Sockets whose connect is under way and that still have their bytes to send.
    to_send, poller = {}, select.poll()
    start = time.monotonic()
    step = float(seconds) / max(1, len(kinds))
    for i, kind in enumerate(kinds):
        pause = start + i * step - time.monotonic()
        if pause > 0:
            time.sleep(pause)
        try:
            sock = socket.socket()
            sock.setblocking(False)
            sock.connect_ex(("127.0.0.1", port))
        except OSError:
            failed += 1
            continue
        held.append((time.monotonic(), sock))
        while float(hold) > 0 and held and held[0][0] < time.monotonic() - float(hold):
            old = held.pop(0)[1]
            to_send.pop(old.fileno(), None)
            try:
                poller.unregister(old)
            except (KeyError, ValueError):
                pass
            old.close()
            opened += 1
        if kind == "upgrade":
            to_send[sock.fileno()] = (sock, upgrade_request(port))
        elif kind == "partial":
            to_send[sock.fileno()] = (sock, b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        else:
            continue
        poller.register(sock, select.POLLOUT)
        for fd, _ in poller.poll(0):
            s, data = to_send.pop(fd)
            poller.unregister(fd)
            try:
                s.send(data)
            except OSError:
                pass
    for _, s in held:
        s.close()
    return {"opened": opened + len(held), "failed": failed}


def exchange(port, pause_ms, timeout):
    deadline = time.monotonic() + timeout
    begun = time.monotonic()
    try:
        sock, reader = open_websocket(port, deadline)
    except (OSError, EOFError, ConnectionError) as e:
        return "no-open: " + type(e).__name__, time.monotonic() - begun
    stage = "role"
    try:
        sock.sendall(frame(0x1, ROLE))
        time.sleep(pause_ms / 1000.0)
        stage = "command"
        sock.sendall(frame(0x1, COMMAND))
        stage = "close"
        code = wait_close(reader, deadline)
        return ("served" if code == 1000 else "closed %d" % code), time.monotonic() - begun
    except (OSError, EOFError) as e:
        return "%s at the %s port %d" % (type(e).__name__, stage, sock.getsockname()[1]), time.monotonic() - begun
    finally:
        sock.close()


def mode_slow(port, count=10, min_ms=5, max_ms=50, timeout=10.0):
    rng = random.Random(2)
    outcomes, seconds, opened = [], [], 0
    for _ in range(2 * int(count)):
        if opened == int(count):
            break
        outcome, took = exchange(port, rng.uniform(float(min_ms), float(max_ms)), float(timeout))
        outcomes.append(outcome)
        seconds.append(round(took, 3))
        opened += 0 if outcome.startswith("no-open") else 1
    return {"served": outcomes.count("served"), "opened": opened, "outcomes": outcomes, "seconds": seconds}


def mode_pings(port, count=100000, interval_ms=0, limit=20.0, payload=125):
    deadline = time.monotonic() + float(limit)
    sock, _ = open_websocket(port, deadline)
    opened = time.monotonic()
    ping = frame(0x9, b"p" * int(payload))
    paced = float(interval_ms) > 0
    batch = ping * (1 if paced else 256)
    sent, error, gone, out = 0, None, None, b""
    sock.setblocking(False)
    while time.monotonic() < deadline:
        if not out:
            if sent >= int(count):
                break
            if paced:
                time.sleep(float(interval_ms) / 1000.0)
            out = batch
            sent += len(batch) // len(ping)
        try:
            _, writable, _ = select.select([], [sock], [], 0.05)
            if writable:
                out = out[sock.send(out):]
        except BlockingIOError:
            pass
        except OSError as e:
            error, gone = type(e).__name__, time.monotonic() - opened
            break
    sock.close()
    return {"sent": sent, "gone_after": None if gone is None else round(gone, 3), "error": error}


def mode_closes(port, count=200):
    fin = reset = other = 0
    for _ in range(int(count)):
        deadline = time.monotonic() + 10
        try:
            sock, reader = open_websocket(port, deadline)
            sock.sendall(frame(0x1, ROLE) + frame(0x1, COMMAND))
            code = wait_close(reader, deadline)
            sock.sendall(frame(0x8, struct.pack(">H", code)))
            while True:
                reader.buf = b""
                reader.fill(deadline)
        except EOFError:
            fin += 1
        except ConnectionResetError:
            reset += 1
        except (OSError, ConnectionError):
            other += 1
        finally:
            try:
                sock.close()
            except NameError:
                pass
    return {"fin": fin, "reset": reset, "other": other}


def mode_fragments(port, role="", command=""):
    deadline = time.monotonic() + 10
    sock, reader = open_websocket(port, deadline)
    try:
        sock.sendall(message([p.encode() for p in role.split("|")]))
        sock.sendall(message([p.encode() for p in command.split("|")]))
        return {"outcome": "closed", "code": wait_close(reader, deadline)}
    except (OSError, EOFError) as e:
        return {"outcome": type(e).__name__}
    finally:
        sock.close()


def main():
    port, mode = int(sys.argv[1]), sys.argv[2]
    options = dict(arg.split("=", 1) for arg in sys.argv[3:])
    result = globals()["mode_" + mode](port, **options)
    sys.stdout.write(json.dumps(result) + "\n")


if __name__ == "__main__":
    main()
