#!/usr/bin/python3
"""Another program on the file-backed pasteboard: reads and writes the board
file under flock(2), as the program itself does.

usage: pasteboard_peer.py read PATH
         prints the board's text item ("" when it has none) and its change
         count, one per line, read under a shared lock
       pasteboard_peer.py copy PATH TEXT [--type TYPE] [--hold-ms N]
         copies TEXT (of TYPE, the plain-text type by default) as a user
         would: the change count goes up by one and the board holds only the
         new item. With --hold-ms it writes the first half of the file,
         prints "holding", waits N ms and writes the rest, all under one
         exclusive lock.
The file is created with mode 0600 when it is missing.
"""
import fcntl
import json
import os
import sys
import time

TEXT_TYPE = "public.utf8-plain-text"


def open_board(path):
    return os.open(path, os.O_RDWR | os.O_CREAT, 0o600)


def read_state(fd):
    os.lseek(fd, 0, os.SEEK_SET)
    data = b""
    while True:
        chunk = os.read(fd, 65536)
        if not chunk:
            break
        data += chunk
    try:
        state = json.loads(data.decode("utf-8")) if data else {}
    except ValueError:
        state = {}
    return state if isinstance(state, dict) else {}


def read(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        fcntl.flock(fd, fcntl.LOCK_SH)
        state = read_state(fd)
    finally:
        os.close(fd)
    print(state.get("items", {}).get(TEXT_TYPE, ""))
    print(state.get("changeCount", 0))


def copy(path, text, item_type, hold_ms):
    fd = open_board(path)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        state = read_state(fd)
        count = int(state.get("changeCount", 0)) + 1
        data = json.dumps({"changeCount": count, "items": {item_type: text}}).encode("utf-8")
        os.ftruncate(fd, 0)
        os.lseek(fd, 0, os.SEEK_SET)
        if hold_ms:
            half = len(data) // 2
            os.write(fd, data[:half])
            print("holding", flush=True)
            time.sleep(hold_ms / 1000.0)
            data = data[half:]
        os.write(fd, data)
    finally:
        os.close(fd)


def main(argv):
    if len(argv) >= 3 and argv[1] == "read":
        read(argv[2])
        return 0
    if len(argv) >= 4 and argv[1] == "copy":
        item_type, hold_ms = TEXT_TYPE, 0
        rest = argv[4:]
        while rest:
            if rest[0] == "--type" and len(rest) > 1:
                item_type, rest = rest[1], rest[2:]
            elif rest[0] == "--hold-ms" and len(rest) > 1:
                hold_ms, rest = int(rest[1]), rest[2:]
            else:
                sys.stderr.write(__doc__)
                return 64
        copy(argv[2], argv[3], item_type, hold_ms)
        return 0
    sys.stderr.write(__doc__)
    return 64


if __name__ == "__main__":
    sys.exit(main(sys.argv))
