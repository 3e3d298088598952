#!/usr/bin/python3
"""Drives the WebSocket server as outside clients do, one scripted step after another.

argv[1]: the port; stdin, first line: the script, a JSON list of steps:
  {"open": name, "path": "/v1", "origin": optional text, "host": optional address, "openTimeout": seconds,
   "maxQueue": how many received messages the client holds before it stops reading (default 32)}
  {"send": name, "text": text} or {"send": name, "json": value}
  {"sendBytes": name, "size": n}            a text message of n "x" characters
  {"recv": name}                            prints the next message, or how the connection ended (or that it
                                            never opened)
  {"until": name, "match": object}          prints every message up to the first that holds all of the
                                            object's members (nested objects matched alike), or the ending
  {"until": name, "all": [object, ...]}     the same up to the message by which each object was held by one,
                                            in any order
  {"flood": name, "text": text, "count": n} sends n messages without reading
  {"drain": name, "count": n}               reads up to n messages, prints how many arrived and how it ended
  {"close": name}
  {"mark": label}                           prints the label, then waits for a line on stdin
  {"clock": label}                          prints the label and the time in seconds (monotonic)
  {"crowd": name, "path": "/v1", "count": n}
                                            starts n clients in the background that never register and open
                                            again at once whenever their connection ends or is refused
  {"crowdUntil": name, "opened": n}         waits until the crowd's connections opened n times in all
  {"crowdEnd": name}                        ends the crowd and prints how its attempts were answered: "opened",
                                            "statuses" (refusals by HTTP status), "retryAfter" (the values
                                            given) and "unanswered" (ended without an HTTP answer)
Each printed line is one JSON object. A receive waits at most 30 s, which only bounds a failing run.
"""
import asyncio
import json
import sys

import websockets

TIMEOUT = 30


def out(**fields):
    print(json.dumps(fields, sort_keys=True), flush=True)


async def receive(name, socket):
    try:
        message = await asyncio.wait_for(socket.recv(), TIMEOUT)
        return {"client": name, "message": message}
    except websockets.ConnectionClosed as closed:
        code = closed.rcvd.code if closed.rcvd else 1006
        reason = closed.rcvd.reason if closed.rcvd else ""
        return {"client": name, "closed": code, "reason": reason}
    except asyncio.TimeoutError:
        return {"client": name, "timeout": True}


def refusal_status(error):
    status = getattr(error, "status_code", None)
    if status is None and getattr(error, "response", None) is not None:
        status = error.response.status_code
    return status


class Crowd:
    """Clients that hold connections without registering and reopen each one as soon as it ends."""

    def __init__(self, url, count):
        self.url = url
        self.stop = asyncio.Event()
        self.opened = 0
        self.statuses = {}
        self.retry_after = set()
        self.unanswered = 0
        self.tasks = [asyncio.create_task(self.member()) for _ in range(count)]

    async def member(self):
        stopping = asyncio.create_task(self.stop.wait())
        while not self.stop.is_set():
            try:
                socket = await websockets.connect(self.url, ping_interval=None, open_timeout=TIMEOUT,
                                                  close_timeout=1)
            except Exception as error:
                status = refusal_status(error)
                if status is None:
                    self.unanswered += 1
                else:
                    self.statuses[str(status)] = self.statuses.get(str(status), 0) + 1
                    headers = getattr(error, "headers", None)
                    if headers is not None and "Retry-After" in headers:
                        self.retry_after.add(headers["Retry-After"])
                await asyncio.sleep(0)
                continue
            self.opened += 1
            closed = asyncio.create_task(socket.wait_closed())
            await asyncio.wait({closed, stopping}, return_when=asyncio.FIRST_COMPLETED)
            if not closed.done():
                await socket.close()

    async def until(self, opened):
        deadline = asyncio.get_running_loop().time() + TIMEOUT
        while self.opened < opened and asyncio.get_running_loop().time() < deadline:
            await asyncio.sleep(0.01)

    async def end(self):
        self.stop.set()
        await asyncio.gather(*self.tasks, return_exceptions=True)
        return {"opened": self.opened, "statuses": self.statuses, "retryAfter": sorted(self.retry_after),
                "unanswered": self.unanswered}


def holds(value, wanted):
    if isinstance(wanted, dict):
        return isinstance(value, dict) and all(k in value and holds(value[k], v) for k, v in wanted.items())
    return value == wanted


async def main():
    port = int(sys.argv[1])
    script = json.loads(sys.stdin.readline())
    loop = asyncio.get_running_loop()
    sockets = {}
    crowds = {}
    for step in script:
        if "open" in step:
            host = step.get("host", "127.0.0.1")
            url = f"ws://{host}:{port}{step['path']}"
            headers = {}
            if step.get("origin") is not None:
                headers["Origin"] = step["origin"]
            try:
                sockets[step["open"]] = await websockets.connect(
                    url, extra_headers=headers, max_size=None, ping_interval=None,
                    open_timeout=step.get("openTimeout", TIMEOUT), max_queue=step.get("maxQueue", 32))
            except Exception as error:  # the server may drop or refuse the connection during the handshake
                answer_headers = getattr(error, "headers", None)
                retry_after = answer_headers.get("Retry-After") if answer_headers is not None else None
                out(client=step["open"], refused=type(error).__name__, status=refusal_status(error),
                    retryAfter=retry_after)
        elif "send" in step:
            text = step["text"] if "text" in step else json.dumps(step["json"])
            try:
                await sockets[step["send"]].send(text)
            except websockets.ConnectionClosed:
                out(client=step["send"], sendFailed=True)
        elif "sendBytes" in step:
            try:
                await sockets[step["sendBytes"]].send("x" * step["size"])
            except websockets.ConnectionClosed:
                out(client=step["sendBytes"], sendFailed=True)
        elif "flood" in step:
            socket = sockets[step["flood"]]
            try:
                for _ in range(step["count"]):
                    await socket.send(step["text"])
            except websockets.ConnectionClosed:
                pass
        elif "drain" in step:
            name = step["drain"]
            received = 0
            ending = {}
            for _ in range(step["count"]):
                got = await receive(name, sockets[name])
                if "message" not in got:
                    ending = got
                    break
                received += 1
            out(client=name, drained=received, **{k: v for k, v in ending.items() if k != "client"})
        elif "until" in step:
            name = step["until"]
            wanted = step["all"] if "all" in step else [step["match"]]
            while wanted:
                got = await receive(name, sockets[name])
                out(**got)
                if "message" not in got:
                    break
                try:
                    message = json.loads(got["message"])
                except ValueError:
                    continue
                wanted = [match for match in wanted if not holds(message, match)]
        elif "recv" in step:
            if step["recv"] in sockets:
                out(**await receive(step["recv"], sockets[step["recv"]]))
            else:  # refused during the handshake, as printed then
                out(client=step["recv"], notOpen=True)
        elif "close" in step:
            await sockets.pop(step["close"]).close()
        elif "clock" in step:
            out(clock=step["clock"], seconds=loop.time())
        elif "crowd" in step:
            crowds[step["crowd"]] = Crowd(f"ws://127.0.0.1:{port}{step['path']}", step["count"])
        elif "crowdUntil" in step:
            await crowds[step["crowdUntil"]].until(step["opened"])
        elif "crowdEnd" in step:
            out(crowd=step["crowdEnd"], **await crowds.pop(step["crowdEnd"]).end())
        elif "mark" in step:
            out(mark=step["mark"])
            await loop.run_in_executor(None, sys.stdin.readline)
    for crowd in crowds.values():
        await crowd.end()
    for socket in sockets.values():
        await socket.close()


asyncio.run(main())
