#!/usr/bin/python3
"""A client of a process's control socket: each request is one line holding a
JSON object, each answer one line too.

usage: control_socket.py SOCKET REQUEST_JSON...

Sends the requests in order over one connection and prints each answer on a
line of its own. Exit codes: 0 when every answer came, 2 when the socket
cannot be reached, 3 when the process hung up before answering.

As a module: request(path, command_dict) returns the answer as a dict.
"""
import json
import socket
import sys


def connect(path, timeout=20.0):
    client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    client.settimeout(timeout)
    client.connect(path)
    return client


def exchange(client, line):
    client.sendall(line.encode("utf-8") + b"\n")
    answer = b""
    while not answer.endswith(b"\n"):
        data = client.recv(65536)
        if not data:
            return None
        answer += data
    return answer.decode("utf-8").rstrip("\n")


def request(path, command):
    with connect(path) as client:
        answer = exchange(client, json.dumps(command))
    return None if answer is None else json.loads(answer)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 64
    try:
        client = connect(argv[1])
    except OSError as error:
        sys.stderr.write("cannot reach %s: %s\n" % (argv[1], error))
        return 2
    with client:
        for line in argv[2:]:
            try:
                answer = exchange(client, line)
            except OSError:
                answer = None
            if answer is None:
                sys.stderr.write("the process hung up\n")
                return 3
            sys.stdout.write(answer + "\n")
            sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
