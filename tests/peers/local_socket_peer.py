#!/usr/bin/python3
"""A local-socket peer that reads and writes the system's local-socket frame by
itself: a big-endian 32-bit byte count (0xFFFFFFFF: a null text, no bytes),
then the text in UTF-16BE.

usage: local_socket_peer.py listen PATH [--close-on-accept | --no-read] [--uid UID]
       local_socket_peer.py connect PATH [--uid UID]

With --uid the peer runs as that user (and its group) from its listen or its
connect on; a listening socket is bound before, so it may lie where only
root can put it: a server of another user in the place of ours.

With --no-read the connections it accepts are not read until the command
"read": their writers find the socket full.

Events on standard output, one line each:
  listening
  accepted N SECONDS      connection N (counted from 1), monotonic time
  connected
  refused ERROR           the socket could not be bound or connected (ERROR:
                          the errno name)
  frame N FRAME_HEX TEXT_HEX   a whole frame from connection N: its bytes
                               and its text in UTF-8, both in hex
  null N                  a null text from connection N
  closed N                connection N was closed by the other side
Commands on standard input, one per line:
  send TEXT_HEX [CHUNK PAUSE_MS]   writes the UTF-8 text as one frame to every
                                   open connection, in pieces of CHUNK bytes
                                   with a pause between them
  raw BYTES_HEX                    writes the bytes as they are
  close                            closes every connection
  read                             starts reading connections accepted with
                                   --no-read
  drain                            reads what every connection holds at this
                                   moment, without waiting, then says drained
The peer ends when its input ends.
"""
import errno
import os
import selectors
import socket
import struct
import sys
import time

NULL_TEXT = 0xFFFFFFFF


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def frame_of(text):
    data = text.encode("utf-16-be")
    return struct.pack(">I", len(data)) + data


class Connection:
    def __init__(self, sock, number):
        self.sock = sock
        self.number = number
        self.pending = b""

    def take(self, data):
        self.pending += data
        while len(self.pending) >= 4:
            (length,) = struct.unpack(">I", self.pending[:4])
            if length == NULL_TEXT:
                self.pending = self.pending[4:]
                say("null %d" % self.number)
                continue
            if len(self.pending) < 4 + length:
                return
            frame = self.pending[: 4 + length]
            self.pending = self.pending[4 + length:]
            text = frame[4:].decode("utf-16-be")
            say("frame %d %s %s" % (self.number, frame.hex(), text.encode("utf-8").hex()))


def become(uid):
    if uid is not None:
        os.setgroups([])
        os.setgid(uid)
        os.setuid(uid)


def refused(error):
    """Says why the socket is not there for the peer, and waits for the end."""
    say("refused %s" % errno.errorcode.get(error.errno, str(error.errno)))
    sys.stdin.read()
    return 0


def main():
    mode, path = sys.argv[1], sys.argv[2]
    options = sys.argv[3:]
    uid = int(options[options.index("--uid") + 1]) if "--uid" in options else None
    close_on_accept = "--close-on-accept" in sys.argv[3:]
    reading = ["--no-read" not in sys.argv[3:]]
    selector = selectors.DefaultSelector()
    connections = []
    counter = [0]

    def lose(connection):
        if reading[0]:
            selector.unregister(connection.sock)
        connection.sock.close()
        connections.remove(connection)
        say("closed %d" % connection.number)

    def add(sock):
        counter[0] += 1
        connection = Connection(sock, counter[0])
        connections.append(connection)
        if reading[0]:
            selector.register(sock, selectors.EVENT_READ, connection)
        return connection

    if mode == "listen":
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            server.bind(path)
        except OSError as error:
            return refused(error)
        become(uid)
        server.listen(16)
        selector.register(server, selectors.EVENT_READ, "server")
        say("listening")
    else:
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        become(uid)
        try:
            sock.connect(path)
        except OSError as error:
            return refused(error)
        add(sock)
        say("connected")
    selector.register(sys.stdin, selectors.EVENT_READ, "input")
    pending_input = [b""]

    def run(line):
        words = line.split()
        if not words:
            return
        if words[0] == "close":
            for connection in connections:
                if reading[0]:
                    selector.unregister(connection.sock)
                connection.sock.close()
            connections.clear()
            return
        if words[0] == "read":
            if not reading[0]:
                reading[0] = True
                for connection in connections:
                    selector.register(connection.sock, selectors.EVENT_READ, connection)
            say("reading")
            return
        if words[0] == "drain":
            for connection in list(connections):
                connection.sock.setblocking(False)
                try:
                    while True:
                        data = connection.sock.recv(65536)
                        if not data:
                            lose(connection)
                            break
                        connection.take(data)
                except BlockingIOError:
                    connection.sock.setblocking(True)
            say("drained")
            return
        if words[0] == "raw":
            data = bytes.fromhex(words[1])
            chunk, pause = len(data) or 1, 0
        else:
            data = frame_of(bytes.fromhex(words[1] if len(words) > 1 else "").decode("utf-8"))
            chunk = int(words[2]) if len(words) > 2 else len(data)
            pause = int(words[3]) / 1000.0 if len(words) > 3 else 0
        for connection in connections:
            for start in range(0, len(data), chunk):
                if start:
                    time.sleep(pause)
                connection.sock.sendall(data[start:start + chunk])
        say("sent")

    while True:
        for key, _ in selector.select():
            if key.data == "server":
                sock, _ = server.accept()
                if close_on_accept:
                    counter[0] += 1
                    say("accepted %d %.3f" % (counter[0], time.monotonic()))
                    sock.close()
                else:
                    connection = add(sock)
                    say("accepted %d %.3f" % (connection.number, time.monotonic()))
            elif key.data == "input":
                # Every whole line that came, not one per wake-up: commands
                # written together would otherwise wait for the next one.
                data = os.read(sys.stdin.fileno(), 65536)
                if not data:
                    return 0
                pending_input[0] += data
                while b"\n" in pending_input[0]:
                    line, pending_input[0] = pending_input[0].split(b"\n", 1)
                    run(line.decode("utf-8"))
            else:
                connection = key.data
                data = connection.sock.recv(65536)
                if not data:
                    lose(connection)
                else:
                    connection.take(data)


if __name__ == "__main__":
    sys.exit(main())
