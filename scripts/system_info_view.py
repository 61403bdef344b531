"""The technician's view of the Mac's system information, for session_run.py.

"sysinfo" starts the system-information poll (the customer command
StartSystemInfoPolling), "sysinfo stop" stops it. Of what the Mac then sends
(one JSON text per record inside the customer event "SystemInfo", which the
backend stand-in reads as JSON), the snapshot shows the computer's name, its
boot time and its memory, and the first process sample the processes that
use the most memory.
"""

import os

START, STOP = 1, 2
COMMANDS = {START: "StartSystemInfoPolling", STOP: "StopSystemInfoPolling"}
# How many processes a sample shows: those using the most memory.
PROCESSES_SHOWN = 5


def command(member):
    """The backend's customer command, as session_backend.py sends it."""
    table = {"@": "QuillonProtocol.Customer.CustomerCommands." + COMMANDS[member]}
    return {"do": "send", "payload_type": 7,
            "payload": {"@": "QuillonProtocol.Customer.CustomerCommands.CustomerCommandPayload",
                        "command_type": member, "command": table}}


def mebibytes(value):
    try:
        return "%.0f MiB" % (float(value) / (1024 * 1024))
    except (TypeError, ValueError):
        return "?"


class SystemInfoView:
    """What the poll shows, once per start."""

    def __init__(self):
        self.polling = False
        self.shown = set()

    def start(self):
        self.polling = True
        self.shown = set()

    def stop(self):
        self.polling = False

    def lines(self, record):
        """The lines one received record shows (the record's "data")."""
        if not isinstance(record, dict) or not self.polling:
            return []
        kind = record.get("$")
        if kind in self.shown:
            return []
        if kind == "SystemParameters":
            self.shown.add(kind)
            return self.snapshot(record)
        if kind == "PerformanceInfos":
            self.shown.add(kind)
            return self.processes(record)
        return []

    @staticmethod
    def snapshot(record):
        environment = record.get("operatingEnvironment") or {}
        memory = record.get("memoryUsage") or {}
        return ["The Mac's host name: %s" % environment.get("computerName", "?"),
                "The Mac booted at %s (UTC)" % environment.get("lastBootTime", "?"),
                "The Mac's memory: %s, %s free" % (mebibytes(memory.get("totalPhysicalMemory")),
                                                  mebibytes(memory.get("freePhysicalMemory")))]

    @staticmethod
    def processes(record):
        listed = [entry for entry in record.get("performanceInfo", []) if isinstance(entry, dict)]
        listed.sort(key=lambda entry: -float(entry.get("physicalMemoryUsage", 0) or 0))
        shown = ["%s (pid %s, %s)" % (os.path.basename(str(entry.get("name", "?"))), entry.get("pid", "?"),
                                      mebibytes(entry.get("physicalMemoryUsage")))
                 for entry in listed[:PROCESSES_SHOWN]]
        return ["The Mac's processes: %d, the largest %s" % (len(listed), ", ".join(shown))]
