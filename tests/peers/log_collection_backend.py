#!/usr/bin/python3
"""A scripted stand-in for the log-collection service and the backend's
token endpoint, on aiohttp.

    log_collection_backend.py [--cert CERT --key KEY] --listener plain|tls ...

Serves HTTP on one ephemeral loopback port per --listener (HTTPS with the
certificate and key for "tls"), every method and path on each. The test
scripts it through its standard input and reads what it saw on its standard
output, one JSON object per line each way.

Reports:

    {"report": "listening", "ports": [P1, P2, ...]}
        listeners are counted from 0, in the order given
    {"report": "request", "listener": L, "number": N, "time": T,
     "method": M, "path": P, "headers": {NAME: VALUE}, "body": TEXT}
        a request as it arrived, before it is answered: P is the request
        target as sent (no normalisation, so "//api/sendEvents" stays so),
        header names in lower case, the body's bytes as UTF-8 (invalid bytes
        replaced); requests are numbered from 1 across all listeners; T in
        seconds on the stand-in's monotonic clock
    {"report": "done", "do": NAME}
        a command has been carried out ("error" says why when it failed)

Commands:

    {"do": "answer", "path": SUFFIX, "count": K, "contains": TEXT, ANSWER...}
        the next K requests (default 1) whose path ends with SUFFIX (and,
        with "contains", whose body holds TEXT) get this answer, after those
        already queued for that suffix
    {"do": "default", "path": SUFFIX, ANSWER...}
        the answer for such requests once their queue is empty
    {"do": "stop", "listener": L}     stop listening there; connections close
    {"do": "start", "listener": L}    listen again on the same port

ANSWER is any of "status" (default 200), "body" (text, default empty),
"delay" (seconds before the answer) and "drop" (true: close the connection
without answering, after the delay). Requests that match no suffix get 200
with an empty body. The stand-in ends when its input ends.
"""

import argparse
import asyncio
import json
import time

from aiohttp import web

from websocket_peer import input_lines, server_context


def report(kind, **fields):
    print(json.dumps(dict(fields, report=kind), sort_keys=True, ensure_ascii=False), flush=True)


class Script:
    def __init__(self):
        self.queued = {}    # suffix -> list of answers
        self.defaults = {}  # suffix -> answer

    def answer_for(self, path, body):
        # The longest suffix that matches wins, so that a specific answer
        # can sit beside a general one.
        matching = sorted((s for s in set(self.queued) | set(self.defaults) if path.endswith(s)),
                          key=len, reverse=True)
        for suffix in matching:
            queue = self.queued.get(suffix, [])
            for index, answer in enumerate(queue):
                if answer.get("contains") is None or answer["contains"] in body:
                    return queue.pop(index)
            if suffix in self.defaults:
                return self.defaults[suffix]
        return {}


class Backend:
    def __init__(self, kinds, context):
        self.kinds = kinds
        self.context = context
        self.script = Script()
        self.ports = [0] * len(kinds)
        self.runners = [None] * len(kinds)
        self.number = 0

    def application(self, listener):
        async def handle(request):
            self.number += 1
            body = await request.read()
            report("request", listener=listener, number=self.number, time=time.monotonic(),
                   method=request.method, path=request.raw_path,
                   headers={name.lower(): value for name, value in request.headers.items()},
                   body=body.decode("utf-8", errors="replace"))
            answer = self.script.answer_for(request.raw_path.split("?")[0], body.decode("utf-8", errors="replace"))
            if answer.get("delay"):
                await asyncio.sleep(answer["delay"])
            if answer.get("drop"):
                request.transport.close()
                # aiohttp cancels the handler once the connection is gone.
                await asyncio.sleep(3600)
            return web.Response(status=answer.get("status", 200), text=answer.get("body", ""),
                                content_type="application/json")

        app = web.Application()
        app.router.add_route("*", "/{tail:.*}", handle)
        return app

    async def start(self, listener):
        runner = web.AppRunner(self.application(listener), access_log=None)
        await runner.setup()
        context = self.context if self.kinds[listener] == "tls" else None
        site = web.TCPSite(runner, "127.0.0.1", self.ports[listener], ssl_context=context,
                           reuse_address=True, shutdown_timeout=0.1)
        await site.start()
        self.ports[listener] = site._server.sockets[0].getsockname()[1]
        self.runners[listener] = runner

    async def stop(self, listener):
        runner = self.runners[listener]
        self.runners[listener] = None
        if runner is not None:
            await runner.cleanup()

    async def command(self, line):
        command = json.loads(line)
        name = command.get("do")
        answer = {key: command[key] for key in ("status", "body", "delay", "drop", "contains")
                  if key in command}
        if name == "answer":
            self.script.queued.setdefault(command["path"], []).extend([answer] * command.get("count", 1))
        elif name == "default":
            self.script.defaults[command["path"]] = answer
        elif name == "stop":
            await self.stop(command["listener"])
        elif name == "start":
            await self.start(command["listener"])
        else:
            report("done", do=name, error="unknown command")
            return
        report("done", do=name)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--listener", action="append", choices=["plain", "tls"], required=True)
    options = parser.parse_args()
    backend = Backend(options.listener, server_context(options.cert, options.key))
    for listener in range(len(options.listener)):
        await backend.start(listener)
    report("listening", ports=backend.ports)
    async for line in input_lines():
        if line.strip():
            try:
                await backend.command(line)
            except Exception as error:  # the test reads the reason
                report("done", do="?", error=repr(error))
    for listener in range(len(options.listener)):
        await backend.stop(listener)


if __name__ == "__main__":
    asyncio.run(main())
