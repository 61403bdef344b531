#!/usr/bin/python3
"""A scripted stand-in for the backend's side of an attended session.

    session_backend.py [--generated DIR] [--cert CERT --key KEY] [--rest]
                       [--proxy DOMAIN] [--unattended]

A web-socket server (wss with a certificate and key, ws without) on an
ephemeral loopback port. It decodes every binary message of the Mac with
session_protocol.py (flatc's Python code of the program's schema files, in
DIR) and builds the backend's messages the same way, so the session's bytes
meet an implementation other than the program's own. The test scripts it
through its standard input and reads what it saw on its standard output,
one JSON object per line each way. DIR is needed for the session's
messages; without it the web socket reports what it receives undecoded.

With --rest it also answers the backend's REST questions over HTTP (HTTPS
with the certificate and key) on a port of its own, on any path: the
unattended daemon's and the session initialisation by PIN code. An
endpoint is named by the last segment of the path ("GetAppletDownloadParam",
"GetUnattendedUpdateParam", "InitPrivateSession"), and each request takes
the next answer scripted for its endpoint, or a 404 with an empty body when
none is left. Once told its tokens ("monitoring" below) it is also the
backend's monitoring-token endpoint and the log-collection service behind
it, as a logger process meets them.

With --proxy it is also the system's HTTP proxy for the names of the
domain (DOMAIN and every name below it): on a port of its own it takes
CONNECT requests to such a name and joins them to the same port of
127.0.0.1, as a proxy that resolves the backend's names would; any other
target is refused with 403. It lets a run reach the stand-in by the
backend's names without touching the machine's name resolution.

With --unattended the web socket is the unattended daemon's instead: every
message is one JSON object, and the daemon's "Heartbeat" is answered with
the backend's {"Type": "Heartbeat"} (a text frame) unless the connection is
silent.

Reports:

    {"report": "listening", "port": N}
        with --rest also "restPort": M, with --proxy "proxyPort": P
    {"report": "request", "method": M, "path": P, "rawPath": R, "query": Q,
     "endpoint": E, "headers": {NAME: VALUE}, "body": B}
        a REST request as it arrived: R the path with its query as sent, Q
        the decoded query values by name, header names in lower case, B the
        body as text
    {"report": "open", "connection": K, "path": P, "headers": {NAME: VALUE}}
        connections are counted from 1; header names in lower case
    {"report": "received", "connection": K, "time": T, "message": M}
        a binary message of the Mac, decoded (see session_protocol.py); T in
        seconds on the stand-in's monotonic clock; with --unattended M is the
        JSON object of a text or binary message, and "frame" is "text" or
        "binary"
    {"report": "undecodable", "connection": K, "time": T, "hex": H, "error": E}
    {"report": "text", "connection": K, "time": T, "text": TEXT}
        the session protocol has no text messages: a sign of a fault
    {"report": "closed", "connection": K, "time": T, "code": C, "reason": R}
        C is the code of the Mac's close frame, or 1006 when the connection
        ended without one
    {"report": "done", "do": NAME, "connection": K}
        a command has been carried out on connection K (null when none was
        open; "error" then says so)

Commands for the REST side:

    {"do": "answer", "endpoint": E, "status": S, "body": B, "delay": D}
        queues an answer for the endpoint: status S (200 by default), body
        text B ("" by default), sent after D seconds (0 by default)
    {"do": "monitoring", "device": D, "token": T, "url": U}
        once no answer is queued for them: a "RequestMiddenToken" whose JSON
        body presents D as its "DeviceToken" or T as its "MonitoringToken"
        gets {"MonitoringUrl": U, "MonitoringToken": T}, and a "sendEvents"
        whose JSON body presents T as its "MonitoringToken" gets 200 with an
        empty body; any other token gets 403, as a refused credential does

Commands, each for the newest connection:

    {"do": "accept", "missed": [EVENT...], "sessionId": S}
        ConnectToSessionAccepted with these missed session events; the
        session id defaults to that of the last ConnectToSession received
    {"do": "reject"}                   ConnectToSessionRejected
    {"do": "event", "event": EVENT}    one live session event
    {"do": "heartbeat"}                one Heartbeat
    {"do": "send", "payload_type": N, "payload": TABLE}
        any message of the backend: the member number and its table
    {"do": "silent"}
        from now on this connection sends nothing, not even the answer to
        the Mac's heartbeats, which every connection otherwise gets at once
    {"do": "drop"}     end the TCP connection without a close frame
    {"do": "close", "code": C, "reason": R}
        the closing handshake, started by the backend

Commands of the unattended web socket:

    {"do": "tokens", "company": C, "device": D}
        from now on every new connection whose "Authorization" header
        presents D gets DeviceTokenAccepted at once, and one presenting C
        gets CompanyTokenAccepted with D as its device token; any other
        token gets nothing
    {"do": "send", "message": OBJECT}
        the JSON object as a text frame, to the newest connection
    {"do": "heartbeat"}, {"do": "silent"}, {"do": "drop"}, {"do": "close"}
        as above

EVENT is a SessionEventPayload table and TABLE any table, written as
session_protocol.py's "encode" takes them (the module under "@", fields by
their schema names). The stand-in ends when its input ends.
"""

import argparse
import asyncio
import base64
import json
import sys
import time

import websockets
from aiohttp import web

import session_protocol
from websocket_peer import input_lines, serve_on_loopback, server_context

BACKEND_MESSAGE = "QuillonProtocol.Channels.BackendToApplet.Message"
# Members of the backend's Payload union.
HEARTBEAT = 1
ACCEPTED = 2
REJECTED = 3
SESSION_EVENT = 4


def report(kind, **fields):
    print(json.dumps(dict(fields, report=kind), sort_keys=True, ensure_ascii=False), flush=True)


def backend_message(member, payload):
    return session_protocol.encode({"@": BACKEND_MESSAGE, "payload_type": member, "payload": payload})


def table(module, **fields):
    return dict(fields, **{"@": "QuillonProtocol." + module})


class RestAnswers:
    """The unattended REST endpoints: scripted answers, every request reported."""

    def __init__(self):
        self.answers = {}
        self.monitoring = None

    def queue(self, command):
        self.answers.setdefault(command["endpoint"], []).append(
            (command.get("status", 200), command.get("body", ""), command.get("delay", 0)))

    def monitoring_answer(self, endpoint, body):
        """The token endpoint's and the log upload's answer, or None for
        another endpoint or before the tokens are known."""
        if self.monitoring is None or endpoint not in ("RequestMiddenToken", "sendEvents"):
            return None
        try:
            presented = json.loads(body)
        except ValueError:
            presented = None
        if not isinstance(presented, dict):
            presented = {}
        token = self.monitoring["token"]
        if endpoint == "sendEvents":
            return (200, "", 0) if presented.get("MonitoringToken") == token else (403, "", 0)
        if presented.get("MonitoringToken") == token or presented.get("DeviceToken") == self.monitoring["device"]:
            return 200, json.dumps({"MonitoringUrl": self.monitoring["url"], "MonitoringToken": token}), 0
        return 403, "", 0

    async def handle(self, request):
        endpoint = request.path.rstrip("/").rsplit("/", 1)[-1]
        body = await request.text()
        report("request", method=request.method, path=request.path, rawPath=request.raw_path,
               query=dict(request.query), endpoint=endpoint,
               headers={name.lower(): value for name, value in request.headers.items()}, body=body)
        queued = self.answers.get(endpoint)
        status, body, delay = queued.pop(0) if queued else (self.monitoring_answer(endpoint, body) or (404, "", 0))
        if delay:
            await asyncio.sleep(delay)
        return web.Response(status=status, body=body.encode("utf-8"), content_type="application/json")

    async def serve(self, context):
        """Starts the server on an ephemeral loopback port; the runner and port."""
        application = web.Application()
        application.router.add_route("*", "/{tail:.*}", self.handle)
        runner = web.AppRunner(application, access_log=None)
        await runner.setup()
        site = web.TCPSite(runner, "127.0.0.1", 0, ssl_context=context)
        await site.start()
        return runner, runner.addresses[0][1]


def presented_token(headers):
    """The TokenValue of the daemon's identity header, or None."""
    try:
        identity = json.loads(base64.b64decode(headers.get("authorization", ""), validate=True))
        return identity.get("TokenValue")
    except (ValueError, AttributeError):
        return None


class ConnectProxy:
    """CONNECT tunnels to the names of one domain, joined to 127.0.0.1."""

    def __init__(self, domain):
        self.domain = domain.lower().lstrip(".")

    def serves(self, host):
        host = host.lower()
        return host == self.domain or host.endswith("." + self.domain)

    async def handle(self, reader, writer):
        try:
            head = await reader.readuntil(b"\r\n\r\n")
            method, target, _ = head.split(b"\r\n", 1)[0].decode("latin-1").split(" ", 2)
            host, _, port = target.rpartition(":")
            if method != "CONNECT" or not self.serves(host) or not port.isdigit():
                writer.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                await writer.drain()
                return
            upstream_reader, upstream_writer = await asyncio.open_connection("127.0.0.1", int(port))
        except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, ValueError, OSError):
            writer.close()
            return
        writer.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
        await writer.drain()
        await asyncio.gather(self.pipe(reader, upstream_writer), self.pipe(upstream_reader, writer))

    @staticmethod
    async def pipe(reader, writer):
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                writer.write(data)
                await writer.drain()
        except (ConnectionError, OSError):
            pass
        finally:
            writer.close()

    async def serve(self):
        """Starts listening on an ephemeral loopback port; the server and port."""
        server = await asyncio.start_server(self.handle, "127.0.0.1", 0)
        return server, server.sockets[0].getsockname()[1]


class Backend:
    def __init__(self, rest, generated, unattended=False):
        self.rest = rest
        self.generated = generated
        self.unattended = unattended
        self.tokens = None
        self.connections = 0
        self.newest = None
        self.newest_number = None
        self.silent = set()
        self.session_id = ""

    async def serve(self, websocket):
        self.connections += 1
        number = self.connections
        self.newest, self.newest_number = websocket, number
        headers = {name.lower(): value for name, value in websocket.request_headers.raw_items()}
        report("open", connection=number, path=websocket.path, headers=headers)
        if self.unattended and self.tokens is not None:
            token = presented_token(headers)
            if token and token == self.tokens["device"]:
                await websocket.send(json.dumps({"Type": "DeviceTokenAccepted"}))
            elif token and token == self.tokens["company"]:
                await websocket.send(json.dumps({"Type": "CompanyTokenAccepted", "DeviceToken": self.tokens["device"]}))
        try:
            async for message in websocket:
                await self.on_message(websocket, number, message)
        except websockets.ConnectionClosed:
            pass
        report("closed", connection=number, time=time.monotonic(),
               code=websocket.close_code if websocket.close_code is not None else 1006,
               reason=websocket.close_reason or "")
        self.silent.discard(number)

    async def on_unattended_message(self, websocket, number, message):
        now = time.monotonic()
        frame = "text" if isinstance(message, str) else "binary"
        try:
            decoded = json.loads(message)
        except ValueError as error:
            report("undecodable", connection=number, time=now, frame=frame,
                   hex=(message.encode() if frame == "text" else message).hex(), error=str(error))
            return
        report("received", connection=number, time=now, frame=frame, message=decoded)
        if isinstance(decoded, dict) and decoded.get("Type") == "Heartbeat" and number not in self.silent:
            await websocket.send(json.dumps({"Type": "Heartbeat"}))

    async def on_message(self, websocket, number, message):
        if self.unattended:
            await self.on_unattended_message(websocket, number, message)
            return
        now = time.monotonic()
        if isinstance(message, str):
            report("text", connection=number, time=now, text=message)
            return
        if not self.generated:
            report("undecodable", connection=number, time=now, hex=message.hex(), error="no generated modules")
            return
        try:
            decoded = session_protocol.decode(message)
        except Exception as error:  # the report names the failure; the session goes on
            report("undecodable", connection=number, time=now, hex=message.hex(),
                   error="%s: %s" % (type(error).__name__, error))
            return
        report("received", connection=number, time=now, message=decoded)
        payload = decoded.get("Payload", {})
        if payload.get("@") == "ConnectToSession":
            self.session_id = payload.get("SessionId", "")
        elif payload.get("@") == "Heartbeat" and number not in self.silent:
            await websocket.send(backend_message(HEARTBEAT, table("Channels.BackendToApplet.Heartbeat")))

    async def run(self, command):
        websocket, number = self.newest, self.newest_number
        name = command.get("do")
        if name == "answer" and self.rest is not None:
            self.rest.queue(command)
            report("done", connection=None, **{"do": name})
            return
        if name == "monitoring" and self.rest is not None:
            self.rest.monitoring = {"device": command["device"], "token": command["token"], "url": command["url"]}
            report("done", connection=None, **{"do": name})
            return
        if name == "tokens":
            self.tokens = {"company": command["company"], "device": command["device"]}
            report("done", connection=None, **{"do": name})
            return
        if websocket is None or websocket.closed:
            report("done", connection=None, error="no open connection", **{"do": name})
            return
        if name == "accept":
            accepted = table("Channels.BackendToApplet.ConnectToSessionAccepted",
                             sessionId=command.get("sessionId", self.session_id),
                             missedEvents=command.get("missed", []))
            await websocket.send(backend_message(ACCEPTED, accepted))
        elif name == "reject":
            await websocket.send(backend_message(REJECTED, table("Channels.BackendToApplet.ConnectToSessionRejected")))
        elif name == "event":
            await websocket.send(backend_message(SESSION_EVENT, command["event"]))
        elif name == "heartbeat" and self.unattended:
            await websocket.send(json.dumps({"Type": "Heartbeat"}))
        elif name == "heartbeat":
            await websocket.send(backend_message(HEARTBEAT, table("Channels.BackendToApplet.Heartbeat")))
        elif name == "send" and self.unattended:
            await websocket.send(json.dumps(command["message"]))
        elif name == "send":
            await websocket.send(backend_message(command["payload_type"], command["payload"]))
        elif name == "silent":
            self.silent.add(number)
        elif name == "drop":
            websocket.transport.abort()
        elif name == "close":
            await websocket.close(command.get("code", 1000), command.get("reason", ""))
        else:
            report("done", connection=number, error="unknown command", **{"do": name})
            return
        report("done", connection=number, **{"do": name})

    async def commands(self):
        async for line in input_lines():
            if line.strip():
                try:
                    await self.run(json.loads(line))
                except Exception as error:  # a broken command is reported, the session goes on
                    report("done", connection=self.newest_number, error="%s: %s" % (type(error).__name__, error),
                           **{"do": None})


async def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--generated", help="folder of the flatc-generated modules")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--rest", action="store_true", help="also answer the REST questions")
    parser.add_argument("--unattended", action="store_true", help="the unattended daemon's JSON web socket")
    parser.add_argument("--proxy", metavar="DOMAIN", help="also be the proxy for the names of the domain")
    arguments = parser.parse_args()
    if arguments.generated:
        sys.path.insert(0, arguments.generated)
    context = server_context(arguments.cert, arguments.key)
    backend = Backend(RestAnswers() if arguments.rest else None, bool(arguments.generated), arguments.unattended)
    rest_runner = None
    # No pings of our own: the Mac's heartbeats are what keeps the session.
    async with serve_on_loopback(backend.serve, context, max_size=None) as server:
        listening = {"port": server.sockets[0].getsockname()[1]}
        if backend.rest is not None:
            rest_runner, listening["restPort"] = await backend.rest.serve(context)
        proxy_server = None
        if arguments.proxy:
            proxy_server, listening["proxyPort"] = await ConnectProxy(arguments.proxy).serve()
        report("listening", **listening)
        try:
            await backend.commands()
        finally:
            if proxy_server is not None:
                proxy_server.close()
            if rest_runner is not None:
                await rest_runner.cleanup()


if __name__ == "__main__":
    asyncio.run(main())
