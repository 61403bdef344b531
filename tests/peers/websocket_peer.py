#!/usr/bin/python3
"""A web-socket server for the tests, on Python's websockets package.

    websocket_peer.py [--cert CERT --key KEY] [--echo]

Listens on an ephemeral loopback port (wss with a certificate, ws without)
and reports on its standard output, one line each:

    listening PORT
    connected PATH              a client's upgrade request was accepted
    header NAME VALUE_HEX       each request header, in the order sent
    headers-end
    text TEXT_HEX               a text message (its UTF-8 bytes)
    binary BYTES_HEX            a binary message
    ping PAYLOAD_HEX            a ping (answered with a pong)
    pong PAYLOAD_HEX            a pong
    closed CODE                 the connection ended, with the close code
                                the client sent (1006: none)

Commands on its standard input, for the newest connection:

    send-text TEXT_HEX
    send-binary BYTES_HEX
    close CODE
    drop                        end the TCP connection without a close frame
    ping PAYLOAD_HEX

With --echo every message, of any size, is sent back as it came (text as
text, binary as binary) and reported as "echoed text|binary LENGTH" in place
of its text and binary lines.

Other peers of a web socket serve through server_context, serve_on_loopback
and input_lines below.
"""

import argparse
import asyncio
import ssl
import sys

import websockets
from websockets.frames import OP_PING, OP_PONG
from websockets.legacy.server import WebSocketServerProtocol


def report(*words):
    print(" ".join(str(word) for word in words), flush=True)


def server_context(certificate, key):
    """The TLS context of a wss server with the certificate and key; None
    (ws) without a certificate."""
    if not certificate:
        return None
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    return context


def serve_on_loopback(handler, context, **options):
    """websockets.serve on an ephemeral port of 127.0.0.1, sending no pings of
    its own; the port is server.sockets[0].getsockname()[1]."""
    return websockets.serve(handler, "127.0.0.1", 0, ssl=context, ping_interval=None, **options)


async def input_lines():
    """The lines of standard input, as bytes, as they come, until it ends."""
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = await reader.readline()
        if not line:
            return
        yield line


class ReportingProtocol(WebSocketServerProtocol):
    async def read_frame(self, max_size):
        frame = await super().read_frame(max_size)
        if frame.opcode == OP_PING:
            report("ping", frame.data.hex())
        elif frame.opcode == OP_PONG:
            report("pong", frame.data.hex())
        return frame


class Peer:
    def __init__(self, echo):
        self.newest = None
        self.echo = echo

    async def serve(self, websocket):
        self.newest = websocket
        report("connected", websocket.path)
        for name, value in websocket.request_headers.raw_items():
            report("header", name, value.encode("utf-8", "surrogateescape").hex())
        report("headers-end")
        try:
            async for message in websocket:
                if self.echo:
                    await websocket.send(message)
                    report("echoed", "text" if isinstance(message, str) else "binary", len(message))
                elif isinstance(message, str):
                    report("text", message.encode("utf-8").hex())
                else:
                    report("binary", message.hex())
        except websockets.ConnectionClosed:
            pass
        report("closed", websocket.close_code if websocket.close_code is not None else 1006)

    async def commands(self):
        async for line in input_lines():
            words = line.decode().split()
            if not words or self.newest is None:
                continue
            if words[0] == "send-text":
                await self.newest.send(bytes.fromhex(words[1] if len(words) > 1 else "").decode("utf-8"))
            elif words[0] == "send-binary":
                await self.newest.send(bytes.fromhex(words[1] if len(words) > 1 else ""))
            elif words[0] == "close":
                await self.newest.close(int(words[1]))
            elif words[0] == "drop":
                self.newest.transport.abort()
            elif words[0] == "ping":
                await self.newest.ping(bytes.fromhex(words[1] if len(words) > 1 else ""))


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--echo", action="store_true")
    arguments = parser.parse_args()
    peer = Peer(arguments.echo)
    async with serve_on_loopback(peer.serve, server_context(arguments.cert, arguments.key),
                                 create_protocol=ReportingProtocol,
                                 max_size=None if arguments.echo else 2 ** 20) as server:
        report("listening", server.sockets[0].getsockname()[1])
        await peer.commands()
        # Input ended: keep serving until the test ends the process.
        await asyncio.Future()


if __name__ == "__main__":
    asyncio.run(main())
