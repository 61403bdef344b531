#!/usr/bin/python3
"""The typing window of a run's X display, run in an xterm there.

    typing_window.py FILE

Shows what is typed into its terminal, character by character, and appends
each character to FILE, so that the run can tell what reached the display.
It runs nothing it is given: a technician's typing only shows up.
"""

import os
import sys
import termios
import tty


def main():
    record = sys.argv[1]
    terminal = sys.stdin.fileno()
    tty.setcbreak(terminal, termios.TCSANOW)
    os.write(1, b"Typed on the Mac:\r\n")
    with open(record, "ab", buffering=0) as out:
        while True:
            data = os.read(terminal, 64)
            if not data:
                return
            out.write(data)
            os.write(1, data.replace(b"\r", b"\r\n"))


if __name__ == "__main__":
    main()
