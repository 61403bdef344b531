"""The attended service as the product starts it, for session_run.py.

A first run of the service registers it with launchd (on the emulated
machine our own launchctl, as its stand-in settings name it) and ends;
launchd then starts the registered instance, which reads everything from
its parameter files, and starts it again when it crashes. So no secret is
on a command line: the PIN code goes into the installation's parameter file
(private to its owner), where the registering run leaves what it hands
over too.
"""

import json
import os
import signal
import subprocess
import time

SERVICE = "SolvaneRemoteSupportDaemon"
# The attended service's launch agent, whatever its installation.
LABEL = "com.kelvoro.remotesupport.agent.attended"
PARAMETER_FILE = "params.json"
# How long the registering run may take.
REGISTRATION_TIMEOUT = 60.0
# launchd starts a crashed job again at most this long after its last
# start: a job down for longer, its last exit successful, stays down.
THROTTLE_INTERVAL = 10.0


def hand_over_secrets(install, secrets):
    """Writes the secrets ({"PinCode": ...}) into the installation's
    parameter file, owner-only, beside what is there already."""
    path = os.path.join(install, PARAMETER_FILE)
    values = {}
    if os.path.exists(path):
        with open(path) as existing:
            values = json.load(existing)
    values.update(secrets)
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    os.fchmod(descriptor, 0o600)
    with os.fdopen(descriptor, "w") as file:
        json.dump(values, file)


def without_secret(arguments, name):
    """The arguments without "-NAME VALUE" (any case), and the value."""
    rest, value = [], None
    index = 0
    while index < len(arguments):
        if arguments[index].lstrip("-").lower() == name.lower() and arguments[index].startswith("-") \
                and index + 1 < len(arguments):
            value = arguments[index + 1]
            index += 2
            continue
        rest.append(arguments[index])
        index += 1
    return rest, value


def is_running(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            # A zombie has ended; its parent has not collected it yet.
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


class LaunchdService:
    """The service's job in our launchctl: its registering run, the
    registered instance's pid, its restarts and its end."""

    def __init__(self, install):
        self.install = install
        with open(os.path.join(install, "standins.json")) as settings:
            self.launchctl = json.load(settings)["launchctl"]
        self.pid = None
        self.ended = False
        self.last_status = None
        self.down_since = None

    def register(self, arguments):
        """Runs the registering run; its exit code (0 once registered)."""
        try:
            return subprocess.run(["./" + SERVICE] + arguments, cwd=self.install, stdin=subprocess.DEVNULL,
                                  timeout=REGISTRATION_TIMEOUT, start_new_session=True).returncode
        except subprocess.TimeoutExpired:
            return None

    def job(self):
        """The job's (pid or None, last exit status) as launchctl lists it;
        None when the job is not loaded."""
        try:
            listed = subprocess.run(self.launchctl + ["list"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    text=True).stdout
        except OSError:
            return None
        for line in listed.splitlines()[1:]:
            fields = line.split("\t")
            if len(fields) == 3 and fields[2] == LABEL:
                return (int(fields[0]) if fields[0].isdigit() else None), int(fields[1])
        return None

    def poll(self):
        """What changed since the last poll: ("started", pid) for an instance
        launchd started (again), ("ended", status) once the job is over for
        good (status None when the service removed its own job)."""
        if self.ended or (self.pid is not None and is_running(self.pid)):
            return []
        job = self.job()
        if job is None:
            if self.pid is None:
                return []
            self.ended = True
            return [("ended", None)]
        pid, status = job
        self.last_status = status
        if pid is not None and pid != self.pid and is_running(pid):
            self.pid = pid
            self.down_since = None
            return [("started", pid)]
        if pid is not None or self.pid is None:
            return []
        # Down with a successful exit launchd does not start it again; until
        # launchd has recorded a crash the status is the one before it, so
        # only a job that stays down is over.
        now = time.monotonic()
        if self.down_since is None:
            self.down_since = now
        if status == 0 and now - self.down_since > THROTTLE_INTERVAL + 2.0:
            self.ended = True
            return [("ended", 0)]
        return []

    def end(self):
        """Ends the service for good: the job goes first, so that launchd
        does not start it again, then the instance (it ignores SIGTERM)."""
        try:
            subprocess.run(self.launchctl + ["remove", LABEL], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except OSError:
            pass
        if self.pid is not None and is_running(self.pid):
            try:
                os.kill(self.pid, signal.SIGKILL)
            except OSError:
                pass
        deadline = time.monotonic() + 5.0
        while self.pid is not None and is_running(self.pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.ended = True


def processes_under(folder):
    """The pids of the processes whose command line names the folder."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                if (folder + "/").encode() in cmdline.read() and is_running(int(entry)):
                    found.append(int(entry))
        except OSError:
            pass
    return found


def leftovers(install, installation_id, runtime_folder):
    """What an installation that removed itself left behind: its folder,
    its logger's socket and hand-over file in the user's socket folder (the
    folder itself is the user's, for every installation), its message
    queues."""
    left = []
    if os.path.exists(install):
        left.append(install)
    sockets = os.path.join(runtime_folder, "quillon-%d" % os.getuid())
    if os.path.isdir(sockets):
        left += [os.path.join(sockets, entry) for entry in sorted(os.listdir(sockets))]
    left += ["/dev/shm/" + entry for entry in sorted(os.listdir("/dev/shm")) if entry.startswith(installation_id + "_")]
    return left
