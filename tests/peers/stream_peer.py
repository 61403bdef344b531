#!/usr/bin/python3
"""A TCP or TLS server for socket tests: accepts one connection after
another and runs the same script of steps on each.

usage: stream_peer.py [--cert FILE --key FILE] [--listen ADDRESS]
                      [--port PORT] [--concurrent] STEP...

Prints "PORT <n>" once it listens (on an ephemeral port of 127.0.0.1 unless
--listen names another address, and on PORT when given: only inside a
network namespace of the test's own), "ACCEPTED" for each connection and "DONE"
when a connection's script has ended. With --cert and --key every connection
is TLS (a failed handshake prints "HANDSHAKE FAILED" and moves on). With
--concurrent each connection runs in a thread of its own as soon as it is
accepted; otherwise one connection is served after another.

The step "next" ends the script of one connection: the first connection runs
the steps before the first "next", the second those after it, and so on;
every later connection runs the last script.

Steps:
  send:N       send N bytes of the digits 0123456789 repeated
  text:T       send the text T
  ordinal      send the connection's number in decimal (1 for the first
               accepted)
  recv:N       read exactly N bytes and print "RECEIVED <bytes>"
  drain:N      read exactly N bytes, dropping them, and print "DRAINED <count
               read>" (fewer when the connection ended first)
  request      read one HTTP request (the head up to its empty line, then
               as many body bytes as its Content-Length says) and print
               "REQUEST <request line> | <header line> | ... | BODY <body>";
               at the end of the input print "REQUEST NONE" and end the
               connection
  head         read one HTTP request head, up to and including its empty
               line, and print "HEAD <its bytes in hex>"; at the end of the
               input print "HEAD NONE" and end the connection
  body         read the body of the request whose head "head" read: as
               many bytes as its Content-Length says, or chunks up to the
               last one; print "BODY <the bytes as sent, framing
               included, in hex>", or "BODY CUT <hex>" when the
               connection ended first
  wsaccept[:MODE[:HEX]]
               read a web-socket upgrade request, print it as "request"
               does, and answer 101 with the accept value for its key; MODE
               "ok" (the default), "swapcase" (the accept value in the
               other letter case), "missing" (no accept header) or "bare"
               (the accept header without Upgrade and Connection); the bytes
               HEX go out in the same write right behind the answer
  hex:HEX      send the bytes HEX
  wsread       read one client frame and print "FRAME <first bytes and
               extended length, hex> <masking key hex, - if unmasked>
               <payload length> <unmasked payload hex>", or "FRAME NONE"
               when the connection ends first
  wsecho       as "wsread", sending the frame's payload back unmasked in a
               frame with the same first byte before printing
  sleep:MS     wait MS milliseconds
  waitclose    read and drop until the client ends the connection, print
               "CLIENT CLOSED <bytes dropped>"; over TLS, answer the
               client's close-notify with our own
  silent       neither read nor write until killed
  close        end the connection (over TLS with a close-notify)
  abort        end the TCP connection without a TLS close-notify
  reset        end the TCP connection with a reset (RST) instead of a FIN
"""
import base64
import hashlib
import socket
import ssl
import struct
import sys
import threading
import time

output = threading.Lock()
WEBSOCKET_GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def say(text):
    with output:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


def pattern(count):
    digits = b"0123456789"
    return (digits * (count // 10 + 1))[:count]


def receive_exactly(conn, count):
    data = b""
    while len(data) < count:
        chunk = conn.recv(count - len(data))
        if not chunk:
            break
        data += chunk
    return data


def read_head(conn, pending):
    """The bytes of one request head with its empty line, or None when the
    client ended the connection first; and the bytes left over."""
    data = pending
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None, b""
        data += chunk
    end = data.index(b"\r\n\r\n") + 4
    return data[:end], data[end:]


def read_request(conn, pending):
    """One request from the connection; returns (text, bytes left over),
    text None when the client ended the connection first."""
    head, data = read_head(conn, pending)
    if head is None:
        return None, b""
    lines = head[:-4].decode(errors="replace").split("\r\n")
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value.strip())
    while len(data) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        data += chunk
    body, data = data[:length], data[length:]
    return " | ".join(lines) + " | BODY " + body.decode(errors="replace"), data


def read_line(conn, pending):
    """One line with its CR LF, or None at the end of the input; and the
    bytes left over."""
    data = pending
    while b"\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None, data
        data += chunk
    end = data.index(b"\r\n") + 2
    return data[:end], data[end:]


def read_body(conn, pending, head):
    """The body the head announces, as sent: (bytes, whole, pending)."""
    lines = head.decode(errors="replace").split("\r\n")
    fields = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        fields[name.strip().lower()] = value.strip()
    if fields.get("transfer-encoding", "").lower() == "chunked":
        body = b""
        while True:
            line, pending = read_line(conn, pending)
            if line is None:
                return body + pending, False, b""
            body += line
            size = int(line.split(b";")[0].strip() or b"0", 16)
            if size == 0:
                while True:
                    line, pending = read_line(conn, pending)
                    if line is None:
                        return body + pending, False, b""
                    body += line
                    if line == b"\r\n":
                        return body, True, pending
            data, pending = take(conn, pending, size + 2)
            body += data
            if len(data) < size + 2:
                return body, False, b""
    length = int(fields.get("content-length", "0") or "0")
    data, pending = take(conn, pending, length)
    return data, len(data) == length, pending


def take(conn, pending, count):
    """count bytes, the pending ones first; (bytes, pending left), fewer
    bytes when the connection ended."""
    data, pending = pending[:count], pending[count:]
    if len(data) < count:
        data += receive_exactly(conn, count - len(data))
    return data, pending


def header_value(request_text, name):
    for line in request_text.split(" | ")[1:]:
        key, _, value = line.partition(":")
        if key.strip().lower() == name.lower():
            return value.strip()
    return ""


def websocket_answer(request_text, mode):
    accept = base64.b64encode(hashlib.sha1(header_value(request_text, "Sec-WebSocket-Key").encode()
                                           + WEBSOCKET_GUID).digest()).decode()
    lines = ["HTTP/1.1 101 Switching Protocols"]
    if mode != "bare":
        lines += ["Upgrade: websocket", "Connection: Upgrade"]
    if mode == "swapcase":
        lines.append("Sec-WebSocket-Accept: " + accept.swapcase())
    elif mode != "missing":
        lines.append("Sec-WebSocket-Accept: " + accept)
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def read_websocket_frame(conn, pending):
    """One frame: (the "wsread" line, its first byte, its unmasked payload),
    or None; and the pending bytes."""
    head, pending = take(conn, pending, 2)
    if len(head) < 2:
        return None, pending
    code = head[1] & 0x7F
    extended = {126: 2, 127: 8}.get(code, 0)
    more, pending = take(conn, pending, extended)
    head += more
    length = int.from_bytes(more, "big") if extended else code
    key = b""
    if head[1] & 0x80:
        key, pending = take(conn, pending, 4)
    payload, pending = take(conn, pending, length)
    if len(more) < extended or len(payload) < length or (head[1] & 0x80 and len(key) < 4):
        return None, pending
    if key:
        mask = (key * (length // 4 + 1))[:length]
        payload = (int.from_bytes(payload, "big") ^ int.from_bytes(mask, "big")).to_bytes(length, "big")
    line = "%s %s %d %s" % (head.hex(), key.hex() or "-", length, payload.hex())
    return (line, head[0], payload), pending


def server_frame(first, payload):
    """An unmasked frame, its length in the fewest bytes."""
    length = len(payload)
    if length < 126:
        head = bytes([first, length])
    elif length < 65536:
        head = bytes([first, 126]) + length.to_bytes(2, "big")
    else:
        head = bytes([first, 127]) + length.to_bytes(8, "big")
    return head + payload


def run(conn, steps, tls, ordinal):
    pending = b""
    last_head = b""
    for step in steps:
        name, _, value = step.partition(":")
        if name == "request":
            text, pending = read_request(conn, pending)
            if text is None:
                say("REQUEST NONE")
                break
            say("REQUEST " + text)
        elif name == "head":
            head, pending = read_head(conn, pending)
            if head is None:
                say("HEAD NONE")
                break
            say("HEAD " + head.hex())
            last_head = head
        elif name == "body":
            body, whole, pending = read_body(conn, pending, last_head)
            say(("BODY " if whole else "BODY CUT ") + body.hex())
        elif name == "wsaccept":
            mode, _, extra = value.partition(":")
            text, pending = read_request(conn, pending)
            if text is None:
                say("REQUEST NONE")
                break
            say("REQUEST " + text)
            conn.sendall(websocket_answer(text, mode or "ok") + bytes.fromhex(extra))
        elif name == "hex":
            conn.sendall(bytes.fromhex(value))
        elif name in ("wsread", "wsecho"):
            frame, pending = read_websocket_frame(conn, pending)
            # The echo first: a long line waits until the test reads it.
            if frame and name == "wsecho":
                conn.sendall(server_frame(frame[1], frame[2]))
            say("FRAME " + (frame[0] if frame else "NONE"))
        elif name == "send":
            # In pieces of about 1 MiB (a multiple of ten, so the digits run on):
            # a send of gigabytes needs no more memory than that.
            left = int(value)
            piece = pattern(min(left, (1 << 20) // 10 * 10))
            while left > 0:
                conn.sendall(piece[:left])
                left -= min(left, len(piece))
        elif name == "text":
            conn.sendall(value.encode())
        elif name == "ordinal":
            conn.sendall(str(ordinal).encode())
        elif name == "recv":
            say("RECEIVED " + receive_exactly(conn, int(value)).decode(errors="replace"))
        elif name == "drain":
            left = int(value)
            taken = min(left, len(pending))
            pending = pending[taken:]
            left -= taken
            while left > 0:
                chunk = conn.recv(min(left, 65536))
                if not chunk:
                    break
                left -= len(chunk)
            say("DRAINED " + str(int(value) - left))
        elif name == "sleep":
            time.sleep(int(value) / 1000.0)
        elif name == "waitclose":
            dropped = 0
            while True:
                try:
                    chunk = conn.recv(65536)
                except (ssl.SSLError, OSError):
                    break
                if not chunk:
                    break
                dropped += len(chunk)
            say("CLIENT CLOSED %d" % dropped)
            if tls:
                try:
                    conn = conn.unwrap()
                except (ssl.SSLError, OSError):
                    pass
        elif name == "silent":
            while True:
                time.sleep(3600)
        elif name == "close":
            if tls:
                try:
                    conn = conn.unwrap()
                except (ssl.SSLError, OSError):
                    pass
        elif name == "abort":
            break
        elif name == "reset":
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            break
        else:
            raise SystemExit("unknown step " + step)
    conn.close()


def main():
    args = sys.argv[1:]
    cert = key = None
    address = "127.0.0.1"
    port = 0
    concurrent = False
    while args and args[0].startswith("--"):
        option = args.pop(0)
        if option == "--cert":
            cert = args.pop(0)
        elif option == "--key":
            key = args.pop(0)
        elif option == "--listen":
            address = args.pop(0)
        elif option == "--port":
            port = int(args.pop(0))
        elif option == "--concurrent":
            concurrent = True
    context = None
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, port))
    listener.listen(8)
    say("PORT %d" % listener.getsockname()[1])
    scripts = [[]]
    for step in args:
        if step == "next":
            scripts.append([])
        else:
            scripts[-1].append(step)
    accepted = 0
    while True:
        conn, _ = listener.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        script = scripts[min(accepted, len(scripts) - 1)]
        accepted += 1
        say("ACCEPTED")
        if concurrent:
            threading.Thread(target=serve, args=(conn, script, context, accepted), daemon=True).start()
        else:
            serve(conn, script, context, accepted)


def serve(conn, script, context, ordinal):
    if context:
        try:
            conn = context.wrap_socket(conn, server_side=True)
        except (ssl.SSLError, OSError):
            say("HANDSHAKE FAILED")
            conn.close()
            return
    try:
        run(conn, script, context is not None, ordinal)
    except (ssl.SSLError, OSError) as error:
        say("ERROR " + str(error))
    say("DONE")


if __name__ == "__main__":
    main()
