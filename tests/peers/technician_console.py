#!/usr/bin/python3
"""A scripted stand-in for the technician's console of a media session.

    technician_console.py --generated DIR

A web-socket server on an ephemeral loopback port that plays the console's
side of the media library's connection: it makes the offer that the backend
would relay to the Mac, checks the Mac's hello against it and the relayed
answer against the hello, declares the call connected, and then carries
the data channel both ways. Data-channel texts are decoded and built with
session_protocol.py over the Python modules that flatc generates from the
program's own schema files (in DIR), so the channel's bytes meet an
implementation other than the program's own. Frames are checked by their
CRC-32 whenever their pixels come along. The test scripts it through its
standard input and reads what it saw on its standard output, one JSON
object per line each way.

Reports:

    {"report": "listening", "port": N, "offer": TEXT}
        TEXT is the media text of the offer: {"type": "offer", "data": ...}
    {"report": "hello", "application": A, "width": W, "height": H, ...}
    {"report": "connected"}      the console declared the call connected
    {"report": "endpoint", "text": T, "message": M}
        a data-channel text of the Mac, decoded as its AppletToConsole
        message (see session_protocol.py); "error" instead of "message"
        when it does not decode
    {"report": "frame", "sequence": S, "width": W, "height": H, "size": N,
     "crc": C, "pixels": P, "rect": R, "crcOk": B}
        with pixels, the frame's binary message holds the zlib-compressed
        rows of the rectangle R {"x", "y", "width", "height"} that changed
        since the frame before (the whole picture at first and after each
        "pixels" request), which the console lays over the picture it holds;
        B says whether the CRC-32 of the whole picture matches, null without
        pixels; with "saveTo" set, the whole picture is written to that file
        before the report. Each frame is acknowledged to the Mac.
    {"report": "control", "message": OBJECT}
        any other message of the Mac (streaming, bandwidth, bye, ...)
    {"report": "decoded", "message": M}
        the answer to "decode": M as in an endpoint report
    {"report": "closed", "code": C}
    {"report": "done", "do": NAME}         ("error" says what failed)

Commands:

    {"do": "answer", "text": TEXT}   the answer the backend relayed; when it
        matches the hello, the call is declared connected (unless
        "connect": false)
    {"do": "state", "state": "connected"|"disconnected"|"closed"}
    {"do": "send", "message": TABLE}  one data-channel message: TABLE is a
        ConsoleToApplet Message as session_protocol.py's "encode" takes it
    {"do": "sendText", "text": T}     a raw data-channel text
    {"do": "pong", "auto": B}         answer each ping with a pong (default)
    {"do": "acknowledge", "auto": B}  acknowledge each frame (default); when
        turned on again, the last frame received is acknowledged at once
    {"do": "error", "code": C, "text": T}     a session error
    {"do": "libError", "code": C, "text": T}  a library error
    {"do": "quality", "quality": Q}
    {"do": "stream", "label": L}
    {"do": "pixels", "enabled": B, "saveTo": PATH}
    {"do": "decode", "text": T}       reads a data-channel text of the Mac as
        the console would, without a connection
    {"do": "close"}                   the closing handshake, from the console
    {"do": "drop"}                    the TCP connection ends without one
"""

import argparse
import asyncio
import base64
import json
import os
import secrets
import sys
import zlib

import session_protocol
from websocket_peer import input_lines, serve_on_loopback

APPLET_ROOT = "QuillonProtocol.Channels.AppletToConsole.Message"
CONSOLE_ROOT = "QuillonProtocol.Channels.ConsoleToApplet.Message"
EVENTS = "QuillonProtocol.RemoteControl.RemoteEvents."
PING = 6
PONG = 7


def report(kind, **fields):
    print(json.dumps(dict(fields, report=kind), sort_keys=True, ensure_ascii=False), flush=True)


def attribute(description, name):
    prefix = "a=%s:" % name
    for line in description.splitlines():
        if line.startswith(prefix):
            return line[len(prefix):]
    return ""


def data_channel_text(message):
    return base64.b64encode(session_protocol.encode(message)).decode("ascii")


class Console:
    def __init__(self):
        self.ufrag = secrets.token_hex(4)
        self.password = secrets.token_hex(12)
        self.port = None
        self.websocket = None
        self.hello = None
        self.answer = None
        self.connect_on_answer = True
        self.auto_pong = True
        self.auto_acknowledge = True
        self.last_frame = None
        self.save_to = None
        self.expect_pixels = None
        self.picture = None

    def offer(self):
        data = "a=endpoint:ws://127.0.0.1:%d/media\r\na=ice-ufrag:%s\r\na=ice-pwd:%s\r\n" % (
            self.port, self.ufrag, self.password)
        return json.dumps({"type": "offer", "data": data})

    async def send(self, kind, **fields):
        await self.websocket.send(json.dumps(dict(fields, kind=kind)))

    async def serve(self, websocket):
        if self.websocket is not None:
            await websocket.close(4000, "one call at a time")
            return
        self.websocket = websocket
        try:
            async for message in websocket:
                if isinstance(message, bytes):
                    await self.on_pixels(message)
                else:
                    await self.on_text(message)
        except Exception:  # a broken connection is reported as closed
            pass
        report("closed", code=websocket.close_code if websocket.close_code is not None else 1006)
        self.websocket = None
        self.hello = None
        self.picture = None
        self.expect_pixels = None
        self.last_frame = None

    async def on_text(self, text):
        message = json.loads(text)
        kind = message.get("kind")
        if kind == "hello":
            if message.get("remoteUfrag") != self.ufrag:
                report("helloRejected", message=message)
                await self.websocket.close(4001, "not our offer")
                return
            self.hello = message
            report("hello", **{key: value for key, value in message.items() if key not in ("kind", "pwd")})
            await self.check_answer()
        elif kind == "endpoint":
            await self.on_endpoint(message.get("text", ""))
        elif kind == "frame":
            if message.get("pixels"):
                self.expect_pixels = message
            else:
                report("frame", crcOk=None, **{k: v for k, v in message.items() if k != "kind"})
                await self.acknowledge(message)
        else:
            report("control", message=message)

    async def on_endpoint(self, text):
        try:
            decoded = session_protocol.decode(base64.b64decode(text, validate=True), APPLET_ROOT)
        except Exception as error:  # the report names the failure; the call goes on
            report("endpoint", text=text, error="%s: %s" % (type(error).__name__, error))
            return
        report("endpoint", text=text, message=decoded)
        if self.auto_pong and decoded.get("Payload", {}).get("@", "").endswith("DataChannelTestPing"):
            await self.send("endpoint", text=data_channel_text(
                {"@": CONSOLE_ROOT, "payload_type": PONG, "payload": {"@": EVENTS + "DataChannelTestPong"}}))

    async def on_pixels(self, compressed):
        header, self.expect_pixels = self.expect_pixels, None
        if header is None:
            report("control", message={"kind": "unexpected pixels", "size": len(compressed)})
            return
        crc_ok = self.lay_over(header, zlib.decompress(compressed))
        if crc_ok and self.save_to:
            with open(self.save_to + ".part", "wb") as out:
                out.write(self.picture)
            os.replace(self.save_to + ".part", self.save_to)
        report("frame", crcOk=crc_ok, **{k: v for k, v in header.items() if k != "kind"})
        await self.acknowledge(header)

    def lay_over(self, header, rows):
        """The changed rectangle's rows laid over the picture; whether the
        whole picture then has the frame's size and CRC-32."""
        width, size = header["width"], header["size"]
        rect = header.get("rect", {})
        x, y, w, h = (rect.get(key, 0) for key in ("x", "y", "width", "height"))
        if len(rows) != w * h * 4 or x + w > width or (y + h) * width * 4 > size:
            return False
        if (x, y, w * h * 4) == (0, 0, size):
            self.picture = bytearray(rows)
        elif self.picture is None or len(self.picture) != size:
            return False
        else:
            for row in range(h):
                start = ((y + row) * width + x) * 4
                self.picture[start:start + w * 4] = rows[row * w * 4:(row + 1) * w * 4]
        return zlib.crc32(self.picture) == header["crc"]

    async def acknowledge(self, header):
        self.last_frame = header.get("sequence")
        if self.auto_acknowledge and self.websocket is not None:
            await self.send("received", sequence=self.last_frame)

    async def check_answer(self):
        if self.hello is None or self.answer is None:
            return
        answer, self.answer = self.answer, None
        if (answer.get("type") != "answer"
                or attribute(answer.get("data", ""), "ice-ufrag") != self.hello.get("ufrag")
                or attribute(answer.get("data", ""), "ice-pwd") != self.hello.get("pwd")):
            report("answerRejected")
            return
        if self.connect_on_answer:
            await self.send("state", state="connected")
            report("connected")

    async def run(self, command):
        name = command.get("do")
        if name == "answer":
            self.answer = json.loads(command["text"])
            self.connect_on_answer = command.get("connect", True)
            await self.check_answer()
        elif name == "pong":
            self.auto_pong = command.get("auto", True)
        elif name == "acknowledge":
            self.auto_acknowledge = command.get("auto", True)
            if self.auto_acknowledge and self.last_frame is not None and self.websocket is not None:
                await self.send("received", sequence=self.last_frame)
        elif name == "decode":
            report("decoded", message=session_protocol.decode(
                base64.b64decode(command["text"], validate=True), APPLET_ROOT))
        elif name == "pixels":
            self.save_to = command.get("saveTo")
            await self.send("pixels", enabled=command.get("enabled", True))
        elif self.websocket is None:
            report("done", error="no open connection", **{"do": name})
            return
        elif name == "state":
            await self.send("state", state=command["state"])
        elif name == "send":
            await self.send("endpoint", text=data_channel_text(command["message"]))
        elif name == "sendText":
            await self.send("endpoint", text=command["text"])
        elif name in ("error", "libError"):
            await self.send(name, code=command["code"], text=command.get("text", ""))
        elif name == "quality":
            await self.send("quality", quality=command["quality"])
        elif name == "stream":
            await self.send("stream", label=command["label"])
        elif name == "close":
            await self.websocket.close(command.get("code", 1000), "")
        elif name == "drop":
            self.websocket.transport.abort()
        else:
            report("done", error="unknown command", **{"do": name})
            return
        report("done", **{"do": name})

    async def commands(self):
        async for line in input_lines():
            if line.strip():
                try:
                    await self.run(json.loads(line))
                except Exception as error:  # a broken command is reported, the console goes on
                    report("done", error="%s: %s" % (type(error).__name__, error), **{"do": None})


async def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--generated", required=True, help="folder of the flatc-generated modules")
    arguments = parser.parse_args()
    sys.path.insert(0, arguments.generated)
    console = Console()
    async with serve_on_loopback(console.serve, None, max_size=None) as server:
        console.port = server.sockets[0].getsockname()[1]
        report("listening", port=console.port, offer=console.offer())
        await console.commands()


if __name__ == "__main__":
    asyncio.run(main())
