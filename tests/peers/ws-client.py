#!/usr/bin/python3
"""A WebSocket peer driven line by line, for the tests of the command channel.

Reads one JSON object per line on stdin and answers with one JSON object per
line on stdout:

  {"op": "connect", "url": "ws://127.0.0.1:PORT", "origin": "https://..."}
      -> {"ev": "open"} | {"ev": "refused", "status": N} | {"ev": "error", "what": "..."}
  {"op": "send", "text": "..."}             one text message in one frame
  {"op": "fragments", "parts": ["a", "b"]}  one text message, one frame per part
  {"op": "binary", "text": "..."}           the UTF-8 bytes as a binary message
  {"op": "random", "count": N, "seed": S}   N text frames that are not JSON
      -> {"ev": "sent"}
  {"op": "long", "size": N}   one text frame of N times "x", made here
      -> {"ev": "sent"} | {"ev": "closed", "code": N}
  {"op": "sync"}    ping, answered once the peer has read everything before it
      -> {"ev": "pong"} | {"ev": "closed", ...}
  {"op": "wait", "timeout": T}   the next message, or the close, or nothing
      -> {"ev": "message", "text": ...} | {"ev": "closed", "code": N} | {"ev": "timeout"}
  {"op": "close"}   closing handshake -> {"ev": "closed", "code": N}
  {"op": "drop"}    cut the TCP connection without a closing handshake -> {"ev": "dropped"}

A crowd is a second set of connections of the same program, opened one after
another and then left idle, to fill the server:

  {"op": "crowd", "url": "ws://...", "count": N}  -> {"ev": "crowd", "opened": K}
  {"op": "crowd_state"}   which of them the server has closed, by index
      -> {"ev": "crowd", "open": [i...], "closed": [i...], "codes": [code...]}

End of input closes the connection and ends the program.
"""

import asyncio
import json
import random
import sys

import websockets
import websockets.exceptions
from websockets.frames import OP_CONT, OP_TEXT


def emit(**event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def random_frame(rng):
    # Never a JSON object or array: those start with "[" or "{".
    alphabet = "abcXYZ019 \t\"'\\:,{}[]<>é中\U0001F600\u0000\u2028"
    head = rng.choice("abcdefghijklmnopqrstuvwxyz0123456789\"-")
    body = "".join(rng.choice(alphabet) for _ in range(rng.randrange(0, 64)))
    return head + body


async def closed_event(ws, timeout):
    try:
        await asyncio.wait_for(ws.wait_closed(), timeout)
    except asyncio.TimeoutError:
        return {"ev": "timeout"}
    return {"ev": "closed", "code": ws.close_code}


async def open_crowd(url, count):
    crowd = []
    for _ in range(count):
        try:
            crowd.append(await websockets.connect(url, open_timeout=10, ping_interval=None,
                                                  close_timeout=1))
        except (OSError, websockets.exceptions.InvalidHandshake, asyncio.TimeoutError):
            crowd.append(None)
    return crowd


def crowd_state(crowd):
    gone = [i for i, c in enumerate(crowd) if c is None or c.closed]
    return {"ev": "crowd",
            "open": [i for i, c in enumerate(crowd) if c is not None and not c.closed],
            "closed": gone,
            "codes": [crowd[i].close_code if crowd[i] is not None else None for i in gone]}


async def run():
    loop = asyncio.get_running_loop()
    ws = None
    crowd = []
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line:
            break
        line = line.strip()
        if not line:
            continue
        req = json.loads(line)
        op = req["op"]
        try:
            if op == "connect":
                try:
                    ws = await websockets.connect(req["url"], origin=req.get("origin"),
                                                  open_timeout=10, ping_interval=None,
                                                  max_size=None)
                    emit(ev="open")
                except websockets.exceptions.InvalidStatusCode as e:
                    emit(ev="refused", status=e.status_code)
                except (OSError, websockets.exceptions.InvalidHandshake,
                        asyncio.TimeoutError) as e:
                    emit(ev="error", what=repr(e))
            elif op == "send":
                await ws.send(req["text"])
                emit(ev="sent")
            elif op == "fragments":
                # Frame by frame, exactly as given: send() of an iterable
                # would add an empty closing fragment.
                parts = [part.encode("utf-8") for part in req["parts"]] or [b""]
                for i, part in enumerate(parts):
                    await ws.write_frame(i == len(parts) - 1,
                                         OP_TEXT if i == 0 else OP_CONT, part)
                emit(ev="sent")
            elif op == "binary":
                await ws.send(req["text"].encode("utf-8"))
                emit(ev="sent")
            elif op == "random":
                rng = random.Random(req.get("seed", 0))
                for _ in range(int(req["count"])):
                    await ws.send(random_frame(rng))
                emit(ev="sent", count=int(req["count"]))
            elif op == "long":
                try:
                    await ws.send("x" * int(req["size"]))
                    emit(ev="sent")
                except (websockets.exceptions.ConnectionClosed, OSError):
                    await ws.wait_closed()
                    emit(ev="closed", code=ws.close_code)
            elif op == "crowd":
                crowd += await open_crowd(req["url"], int(req["count"]))
                emit(ev="crowd", opened=sum(1 for c in crowd if c is not None))
            elif op == "crowd_state":
                emit(**crowd_state(crowd))
            elif op == "sync":
                waiter = await ws.ping()
                try:
                    await asyncio.wait_for(waiter, req.get("timeout", 10))
                    emit(ev="pong")
                except asyncio.TimeoutError:
                    emit(ev="timeout")
            elif op == "wait":
                try:
                    text = await asyncio.wait_for(ws.recv(), req.get("timeout", 5))
                    emit(ev="message", text=text if isinstance(text, str) else text.hex())
                except asyncio.TimeoutError:
                    emit(ev="timeout")
            elif op == "close":
                await ws.close()
                emit(ev="closed", code=ws.close_code)
            elif op == "drop":
                ws.transport.abort()
                emit(ev="dropped")
            else:
                emit(ev="error", what="unknown op " + op)
        except websockets.exceptions.ConnectionClosed as e:
            emit(ev="closed", code=e.rcvd.code if e.rcvd else None)
    for c in crowd:
        if c is not None:
            c.transport.abort()
    if ws is not None:
        await ws.close()


if __name__ == "__main__":
    asyncio.run(run())
