#!/usr/bin/python3
"""A program for launch tests: records how it was started, then runs until
SIGTERM (or exits at once with --exit, or with --exit-code N).

usage: launch_recorder.py RECORD_FILE [--exit] [--exit-code N] [--ignore-term] [ARGS...]

The record is a JSON object: argv, cwd, pid, sid (session id) and fds (the
open descriptors). It is written to RECORD_FILE.tmp and renamed, so a reader
never sees half of it. Every start also appends "PID TIME" as a line to
RECORD_FILE.starts; TIME is when the system made this process, in seconds
since the machine booted, so the time Python takes to come up (which varies
with the machine's load) is not in it.
"""
import json
import os
import signal
import sys
import time


def process_start():
    with open("/proc/self/stat") as stat:
        line = stat.read()
    # Field 22, the start time in clock ticks; the fields after the command
    # name (which may hold blanks) begin with field 3.
    fields = line[line.rindex(")") + 2:].split()
    return int(fields[22 - 3]) / os.sysconf("SC_CLK_TCK")


def main():
    record_path = sys.argv[1]
    # In force before the record shows the start, so that a SIGTERM the
    # reader sends after seeing it is ignored.
    if "--ignore-term" in sys.argv[2:]:
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    fds = []
    for name in os.listdir("/proc/self/fd"):
        try:
            os.readlink("/proc/self/fd/" + name)
        except OSError:
            continue  # the listing's own descriptor, closed by now
        fds.append(int(name))
    fds.sort()
    record = {
        "argv": sys.argv,
        "cwd": os.getcwd(),
        "pid": os.getpid(),
        "sid": os.getsid(0),
        "fds": fds,
    }
    with open(record_path + ".tmp", "w") as out:
        json.dump(record, out)
    os.rename(record_path + ".tmp", record_path)
    with open(record_path + ".starts", "a") as starts:
        starts.write("%d %.6f\n" % (os.getpid(), process_start()))
    if "--exit" in sys.argv[2:]:
        return 0
    if "--exit-code" in sys.argv[2:]:
        return int(sys.argv[sys.argv.index("--exit-code") + 1])
    while True:
        time.sleep(1)


if __name__ == "__main__":
    sys.exit(main())
