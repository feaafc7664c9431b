#!/usr/bin/python3
"""Command-channel load from Debian's python3-websockets.

  wsbench.py client URL sequential COUNT [switch] [paced]
                                 COUNT exchanges one after another; "paced"
                                 waits PACE_SECONDS before each
  wsbench.py client URL concurrent COUNT [switch]   COUNT peers connected at once
  wsbench.py server PORTFILE               the channel's protocol in Python:
      the baseline that shows what the client itself costs

An exchange: connect, role, command, then wait until the server closes. The
command is "GoLogin" (the page that is showing already), or with "switch"
alternately "GoLiveRoom" and "GoLogin", so that every command repaints.
The client prints one JSON line: the microseconds of each completed exchange,
of its opening (TCP connect and handshake) and of its part from the command to
the close (sequential) or the number of peers served (concurrent), and the
failures.
"""

import asyncio
import json
import sys
import time

import websockets

ROLE = json.dumps({"type": "Command"})
STAY = [json.dumps({"cmd": "GoLogin"})]
SWITCH = [json.dumps({"cmd": "GoLiveRoom"}), json.dumps({"cmd": "GoLogin"})]
TIMEOUT = 5.0
# A page switch keeps the window's GUI thread repainting for about 8-10 ms
# under Xvfb (back to back, 1 exchange in 100 takes over 15 ms). Paced
# exchanges start this long after the previous one ended, so each finds the
# window idle, as the one command sent for a user's action does. The first
# waits too: the run before may have ended with a switch.
PACE_SECONDS = 0.050


async def exchange(url, index, commands):
    """Microseconds of one exchange, of its opening and of its part from the
    command on, or None when the server did not serve it."""
    start = time.perf_counter_ns()
    try:
        async with websockets.connect(url, open_timeout=TIMEOUT, close_timeout=TIMEOUT) as ws:
            opened = time.perf_counter_ns()
            await ws.send(ROLE)
            command = time.perf_counter_ns()
            await ws.send(commands[index % len(commands)])
            # The server closes after the command; a message would be a fault.
            try:
                await asyncio.wait_for(ws.recv(), TIMEOUT)
                return None
            except websockets.ConnectionClosed:
                pass
    except (OSError, asyncio.TimeoutError, websockets.WebSocketException):
        return None
    end = time.perf_counter_ns()
    return (end - start) // 1000, (opened - start) // 1000, (end - command) // 1000


async def client(url, mode, count, commands, paced):
    if mode == "sequential":
        times, open_times, command_times = [], [], []
        failures = 0
        for i in range(count):
            if paced:
                await asyncio.sleep(PACE_SECONDS)
            us = await exchange(url, i, commands)
            if us is None:
                failures += 1
            else:
                times.append(us[0])
                open_times.append(us[1])
                command_times.append(us[2])
        return {"us": times, "open_us": open_times, "command_us": command_times, "failures": failures}
    results = await asyncio.wait_for(
        asyncio.gather(*(exchange(url, i, commands) for i in range(count))), TIMEOUT * 4)
    served = sum(1 for r in results if r is not None)
    return {"served": served, "failures": count - served}


async def serve(portfile):
    async def handler(ws, path=None):
        role_done = False
        async for message in ws:
            try:
                document = json.loads(message)
            except ValueError:
                continue
            if not isinstance(document, (dict, list)):
                continue
            if not role_done:
                role_done = True
                if not (isinstance(document, dict) and document.get("type") == "Command"):
                    await ws.wait_closed()
                    return
                continue
            await ws.close()
            return

    async with websockets.serve(handler, "127.0.0.1", 0) as server:
        port = server.sockets[0].getsockname()[1]
        with open(portfile, "w") as f:
            f.write(str(port))
        await asyncio.Future()


def main():
    options = sys.argv[5:]
    if len(sys.argv) >= 5 and sys.argv[1] == "client" and set(options) <= {"switch", "paced"}:
        commands = SWITCH if "switch" in options else STAY
        result = asyncio.run(client(sys.argv[2], sys.argv[3], int(sys.argv[4]), commands,
                                    "paced" in options))
        print(json.dumps(result))
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "server":
        asyncio.run(serve(sys.argv[2]))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
