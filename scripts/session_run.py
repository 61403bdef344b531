#!/usr/bin/python3
"""One attended session on the console, for scripts/run.

    session_run.py --install DIR --installation-id ID --runtime-folder DIR
                   [--generated DIR --cert CERT --key KEY --proxies-file FILE
                    | --backend URL] [-- ARGUMENT...]

Starts the attended service (SolvaneRemoteSupportDaemon in DIR) as the
product does, with the chat window on: a first run registers it with launchd
(our launchctl), which starts the registered instance and starts it again
when it crashes (see launchd_service.py); the PIN code reaches it through its
parameter file, never a command line. The service starts its user interface
(SolvaneRemoteSupport beside it) through launchd too, and this program plays
the user through the user interface's control socket and shows what its chat
window shows. Without --backend it also starts the
backend stand-in of tests/peers (session_backend.py, TLS with CERT and KEY)
under the backend's test names (www.quillon.test for its website,
ws.quillon.test for its web socket), which the stand-in's own proxy
resolves: FILE, the emulated machine's proxy settings, names that proxy. The
service joins with a PIN code; the stand-in names the session and plays the
technician: it accepts the session, picks it up as "Tess", echoes the user's
chat lines back as a backend does, and turns each line typed on the standard
input into the technician's chat line ("/diag ..." lines are the diagnostics
commands), "user: TEXT" into the user's chat line (typed into the chat
window), "sysinfo" and "sysinfo stop" into the start and the stop of the
system-information poll (see system_info_view.py), and "end" into the
technician's end of the session; the end of the input ends the session too.
The service's logger process presents the device token, which the run
puts into the parameter file beside the PIN code, to the stand-in for its
monitoring token (the backend's address is "-BaseUrl") and uploads the
session's log records to the stand-in with it; the run shows the token's
grant, the first upload and, at the end, how many records came.
Each line waits until the one before it has arrived, so a script of lines
can be piped in; a line whose awaited answer has not come within 20 s says
so, and the next one goes. With --screen-display the Mac's screen is that X display,
and the technician sees and drives it (run_screen.py): after the pickup the
stand-in's console offers the media session, and "screen", "click X Y",
"type TEXT", "pause", "resume", "hold", "return" and "drop" are hers; the
lines wait for the first picture. With --backend the service
connects to that backend instead (a wss:// address is the session's web
socket, an https:// address the website that the PIN code is sent to, read
as the first line of the input) and every other typed line is the user's.

What happens is shown one line at a time: "[technician]" for what the
backend stand-in sees, "[user]" for what the user interface shows. The exit
code is the service's last one as launchd saw it, 0 when the service ended
the session and removed its own job and installation, 1 when it left some of
them behind or did not end.
"""

import argparse
import json
import os
import secrets
import select
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = os.path.join(os.path.dirname(HERE), "tests", "peers")
sys.path.insert(0, PEERS)
import control_socket  # noqa: E402  (the user interface's control socket client)
import launchd_service  # noqa: E402
import run_screen  # noqa: E402  (the Mac's screen as the technician sees and drives it)
from system_info_view import START, STOP, SystemInfoView, command as system_info_command  # noqa: E402
SERVICE = launchd_service.SERVICE
USER_INTERFACE = "SolvaneRemoteSupport"
TECHNICIAN = "Tess"
SESSION_ID = "demo-session"
PIN_CODE = "123456"
# The backend's test domain, which the service's build accepts and the
# stand-in's proxy resolves.
DOMAIN = "quillon.test"
# How long a line waits for the one before it to arrive.
LINE_TIMEOUT = 20.0
# How long after the last line of a diagnostics answer the next typed line
# goes.
ANSWER_QUIET = 1.0
# How long the service has to end after the session ended.
END_TIMEOUT = 60.0
# How long the processes of an installation that removed itself have to go.
LEFTOVER_TIMEOUT = 10.0
# How often the user interface's window is read.
UI_POLL = 0.2

# Members of the backend's unions (the session protocol's schema files).
PICKED_UP, ENDED, CHAT = 3, 4, 10
TECHNICIAN_ENDED_THE_SESSION = 1
FROM_CUSTOMER, FROM_TECHNICIAN = 0, 1


def say(line):
    print(line, flush=True)


def table(module, **fields):
    return dict(fields, **{"@": "QuillonProtocol." + module})


def report_of(line):
    """A stand-in's report line (or a JSON body) as an object; None for
    another text."""
    try:
        report = json.loads(line)
    except ValueError:
        return None
    return report if isinstance(report, dict) else None


class Events:
    """The backend's session events, numbered and timed as they are made."""

    def __init__(self):
        self.count = 0

    def make(self, member, event):
        self.count += 1
        return table("Session.SessionEvents.SessionEventPayload", id="run-%d" % self.count,
                     time=int(time.time() * 1000), sessionId=SESSION_ID, event_type=member, event=event)

    def picked_up(self):
        return self.make(PICKED_UP, table("Session.SessionEvents.PickedUp", technicianName=TECHNICIAN))

    def chat(self, text, source=FROM_TECHNICIAN):
        return self.make(CHAT, table("Session.SessionEvents.ChatMessageReceived", source=source, message=text))

    def ended(self):
        return self.make(ENDED, table("Session.SessionEvents.Ended", reason=TECHNICIAN_ENDED_THE_SESSION))


class LineReader:
    """Whole lines of a pipe as they come, without waiting."""

    def __init__(self, stream):
        self.stream = stream
        self.buffer = b""
        self.ended = False

    def fileno(self):
        return self.stream.fileno()

    def read(self):
        data = os.read(self.stream.fileno(), 65536)
        if not data:
            self.ended = True
            rest, self.buffer = self.buffer, b""
            return [rest.decode(errors="replace")] if rest else []
        self.buffer += data
        *lines, self.buffer = self.buffer.split(b"\n")
        return [line.decode(errors="replace") for line in lines]


def read_pin_code():
    """The first line of the input: the PIN code, which no command line
    holds. Read byte by byte, so that no line after it is taken from the
    input's reader."""
    say("Type the PIN code of the session:")
    line = b""
    while not line.endswith(b"\n"):
        byte = os.read(sys.stdin.fileno(), 1)
        if not byte:
            break
        line += byte
    return line.decode(errors="replace").strip()


class UserInterface:
    """The user interface the service started: its log tells its connection
    and its end, its control socket its chat window's rows and takes what the
    user types."""

    WINDOW = "MainWindowController"
    INPUT = "messageInputView"
    # The log's lines and what they show.
    EVENTS = (("ipc client connected: 'Attended'", "connected to the attended service"),
              ("ipc client disconnected: 'Attended'", "lost the attended service"),
              ("quit requested...", "the user interface quits"))
    # The first line of a user interface's log: a new one, whose chat window
    # begins with the history the service sends it.
    STARTING = "ui starting "

    def __init__(self, install):
        appdata = os.path.join(install, "appdata")
        self.socket = os.path.join(appdata, "AttendedUi.control", "socket")
        self.log = os.path.join(appdata, USER_INTERFACE + ".log")
        self.log_offset = 0
        self.log_rest = b""
        self.rows_shown = 0
        # The rows shown so far, and those a new user interface repeats.
        self.shown = []
        self.repeated = []
        self.next_poll = 0.0

    def request(self, **command):
        """The control socket's answer, or None while there is none."""
        try:
            return control_socket.request(self.socket, command)
        except (OSError, ValueError):
            return None

    def poll(self):
        """What the user interface has shown since the last poll."""
        if time.monotonic() < self.next_poll:
            return []
        self.next_poll = time.monotonic() + UI_POLL
        return self.log_events() + self.new_rows()

    def log_events(self):
        try:
            with open(self.log, "rb") as log:
                log.seek(self.log_offset)
                data = log.read()
        except OSError:
            return []
        self.log_offset += len(data)
        *lines, self.log_rest = (self.log_rest + data).split(b"\n")
        shown = []
        for line in lines:
            text = line.decode(errors="replace")
            if "] - " + self.STARTING in text and self.shown:
                self.rows_shown = 0
                self.repeated = list(self.shown)
            shown += [event for marker, event in self.EVENTS if text.endswith("] - " + marker)]
        return shown

    def new_rows(self):
        answer = self.request(command="conversation")
        if not answer or not answer.get("ok"):
            return []
        rows = answer.get("rows", [])[self.rows_shown:]
        self.rows_shown += len(rows)
        shown = []
        for row in rows:
            if row["kind"] == "fileTransfer":
                continue
            line = row["text"] if row["kind"] == "system" else "%s: %s" % (row["sender"], row["text"])
            if self.repeated and self.repeated[0] == line:
                self.repeated.pop(0)
                continue
            self.repeated = []
            self.shown.append(line)
            shown.append(line)
        return shown

    def type_line(self, text):
        """Types the line into the chat window's input and presses Return."""
        for command in (dict(command="typeText", text=text), dict(command="doCommand", selector="insertNewline:")):
            answer = self.request(window=self.WINDOW, view=self.INPUT, **command)
            if not answer or not answer.get("ok"):
                say("The user interface did not take the line: %s" % (answer or {}).get("error", "no answer"))
                return


class Run:
    technician = TECHNICIAN
    session_id = SESSION_ID

    def __init__(self, arguments):
        self.arguments = arguments
        self.backend = None
        self.screen = None
        self.ui = UserInterface(arguments.install)
        self.readers = {}
        self.events = Events()
        self.picked_up = False
        self.ui_connected = False
        self.session_over = False
        self.input_ended = False
        self.pending = []
        # What the line being handled waits for: a test of a shown line.
        self.waiting = None
        self.waiting_since = 0.0
        # A diagnostics command's answer takes several lines: the next line
        # waits until they have stopped coming for a while.
        self.quiet_until = 0.0
        self.answering = False
        self.user_lines = []
        self.system_info = SystemInfoView()
        self.technician_ended = False
        self.job = launchd_service.LaunchdService(arguments.install)
        self.status = None
        # The logger process's credentials with the stand-in, and what it
        # uploaded.
        self.monitoring = None
        self.collector = None
        self.uploads = 0
        self.uploaded_records = 0

    # Starting.

    def start_backend(self):
        self.backend = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(PEERS, "session_backend.py"), "--generated", self.arguments.generated,
             "--cert", self.arguments.cert, "--key", self.arguments.key, "--rest", "--proxy", DOMAIN],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, start_new_session=True)
        report = json.loads(self.backend.stdout.readline() or "{}")
        if report.get("report") != "listening":
            raise SystemExit("The backend stand-in did not start")
        proxy = {"HTTPEnable": 1, "HTTPProxy": "127.0.0.1", "HTTPPort": report["proxyPort"],
                 "HTTPSEnable": 1, "HTTPSProxy": "127.0.0.1", "HTTPSPort": report["proxyPort"]}
        with open(self.arguments.proxies_file, "w") as settings:
            json.dump(proxy, settings)
        website = "https://www.%s:%d" % (DOMAIN, report["restPort"])
        websocket = "wss://ws.%s:%d/session/%s" % (DOMAIN, report["port"], SESSION_ID)
        say("[technician] The backend stand-in's website is %s, its session %s" % (website, websocket))
        self.readers[self.backend.stdout.fileno()] = (LineReader(self.backend.stdout), self.on_report)
        self.command(do="answer", endpoint="InitPrivateSession", status=201,
                     body=json.dumps({"SessionId": SESSION_ID, "WebsocketUrl": websocket}))
        # The device's credential with the backend, which the logger process
        # presents for its monitoring token; the log-collection service the
        # backend names with the token is the stand-in's website too, unless
        # the service's arguments name another ("-MonitoringUrl").
        self.monitoring = {"device": secrets.token_hex(16), "token": secrets.token_hex(16)}
        _, self.collector = launchd_service.without_secret(self.arguments.rest, "MonitoringUrl")
        self.command(do="monitoring", url=self.collector or website, **self.monitoring)
        return website

    def start_service(self, backend):
        # The user interface reads the chat switch from the service's
        # parameter files.
        arguments = ["-InstallationId", self.arguments.installation_id, "-ChatEnabled", "true"]
        rest, pin_code = launchd_service.without_secret(self.arguments.rest, "PinCode")
        secret = {}
        if not self.arguments.backend:
            arguments += ["-WebsiteUrl", backend, "-BaseUrl", backend]
            pin_code = PIN_CODE
            secret["DeviceToken"] = self.monitoring["device"]
        elif backend.startswith("https://"):
            arguments += ["-WebsiteUrl", backend]
            if pin_code is None:
                pin_code = read_pin_code()
            else:
                say("The PIN code on the command line was readable by every local user; type it next time")
        else:
            arguments += ["-SessionId", SESSION_ID, "-WebsocketUrl", backend]
        if pin_code is not None:
            secret["PinCode"] = pin_code
        if secret:
            launchd_service.hand_over_secrets(self.arguments.install, secret)
        say("Registering the attended service with launchd in %s (its log: appdata/%s.log there)"
            % (self.arguments.install, SERVICE))
        status = self.job.register(arguments + rest)
        if status != 0:
            raise SystemExit("The attended service's registration ended with %s" % status)

    def command(self, **command):
        if self.backend and self.backend.poll() is None:
            self.backend.stdin.write((json.dumps(command) + "\n").encode())
            self.backend.stdin.flush()

    # What the others show.

    def on_report(self, line):
        report = report_of(line)
        if report is None:
            return
        kind = report.get("report")
        if kind == "request" and report.get("endpoint") == "InitPrivateSession":
            code = json.loads(report.get("body") or "{}").get("PrivateCode", "")
            say("[technician] The Mac gives PIN code %s; the backend names session %s" % (code, SESSION_ID))
        elif kind == "request" and report.get("endpoint") in ("RequestMiddenToken", "sendEvents"):
            self.on_monitoring_request(report["endpoint"], report.get("body") or "")
        elif kind == "open":
            say("[technician] The Mac connected (connection %d)" % report["connection"])
        elif kind == "closed":
            say("[technician] The Mac's connection closed")
            # The next connection joins and is picked up again.
            self.picked_up = False
        elif kind == "received":
            self.on_message(report.get("message", {}))

    def on_monitoring_request(self, endpoint, body):
        """The logger process's token request and log uploads, as the
        stand-in answered them; no token is shown."""
        presented = report_of(body) or {}
        if endpoint == "RequestMiddenToken":
            given = presented.get("DeviceToken") == self.monitoring["device"] or \
                presented.get("MonitoringToken") == self.monitoring["token"]
            say("[technician] The Mac's logger process asks for its monitoring token: %s"
                % ("given" if given else "refused, it presents no token of the backend's"))
            return
        if presented.get("MonitoringToken") != self.monitoring["token"]:
            say("[technician] The log-collection service refuses an upload: its monitoring token is not the one "
                "the backend gave")
            return
        records = presented.get("Records")
        events = records.get("events") if isinstance(records, dict) else None
        count = len(events) if isinstance(events, list) else 0
        self.uploads += 1
        self.uploaded_records += count
        if self.uploads == 1:
            say("[technician] The log-collection service got the Mac's first upload: %d log records" % count)

    def on_message(self, message):
        payload = message.get("Payload", {})
        name = payload.get("@")
        inner = payload.get("Command") or payload.get("Event") or {}
        if name == "ConnectToSession":
            say("[technician] The Mac asks to join session %s; accepted, picked up by %s"
                % (payload.get("SessionId", ""), TECHNICIAN))
            self.command(do="accept")
            self.command(do="event", event=self.events.picked_up())
            self.picked_up = True
            if self.screen:
                self.screen.make_offer()
        elif self.screen and self.screen.on_mac_message(inner):
            pass
        elif inner.get("@") == "SendChatMessage":
            text = inner.get("Message", "")
            if text in self.user_lines:
                self.user_lines.remove(text)
                say("[technician] user: %s" % text)
                # As the backend does: the user's line comes back to the
                # user's chat window.
                self.command(do="event", event=self.events.chat(text, FROM_CUSTOMER))
            else:
                say("[technician] Mac: %s" % text)
            if self.answering:
                self.quiet_until = time.monotonic() + ANSWER_QUIET
            self.arrived(("backend", text))
        elif name == "CustomerSessionEnd" or inner.get("@") == "CustomerSessionEnd":
            say("[technician] The Mac ends the session")
        elif inner.get("@") == "SystemInfoMessage":
            for line in self.system_info.lines((inner.get("JsonDecoded") or {}).get("data")):
                say("[technician] " + line)
                self.arrived(("backend", line))

    def on_ui_line(self, line):
        say("[user] " + line)
        if line == "connected to the attended service":
            self.ui_connected = True
        elif line in ("lost the attended service", "the user interface quits"):
            # A service launchd starts again starts a user interface anew.
            self.ui_connected = False
        self.arrived(("ui", line))

    # Lines typed.

    def ready(self):
        if self.arguments.backend:
            return self.ui_connected
        return self.picked_up and self.ui_connected and (self.screen is None or self.screen.ready())

    def arrived(self, shown):
        if self.waiting and self.waiting(shown):
            self.waiting = None

    def wait_for(self, test):
        self.waiting = test
        self.waiting_since = time.monotonic()

    def handle(self, line):
        line = line.strip()
        if not line:
            return
        if self.arguments.backend or line.startswith("user:"):
            text = line[len("user:"):].strip() if line.startswith("user:") else line
            self.user_lines.append(text)
            self.ui.type_line(text)
            if not self.arguments.backend:
                # Until the backend's echo is in the chat window.
                self.wait_for(lambda shown: shown == ("ui", "You: %s" % text))
        elif self.screen and self.screen.handles(line):
            self.screen.handle(line)
        elif line == "end":
            say("[technician] %s ends the session" % TECHNICIAN)
            self.command(do="event", event=self.events.ended())
            self.session_over = True
            self.technician_ended = True
        elif line in ("sysinfo", "sysinfo stop"):
            self.poll_system_info(line == "sysinfo")
        elif line.startswith("/diag"):
            self.command(do="event", event=self.events.chat(line))
            self.answering = True
            self.wait_for(lambda shown: shown[0] == "backend")
        else:
            self.command(do="event", event=self.events.chat(line))
            self.wait_for(lambda shown: shown == ("ui", "Technician: %s" % line))

    def poll_system_info(self, start):
        if start:
            say("[technician] %s asks for the Mac's system information" % TECHNICIAN)
            self.system_info.start()
            self.command(**system_info_command(START))
            self.wait_for(lambda shown: shown[0] == "backend" and shown[1].startswith("The Mac's processes"))
        else:
            say("[technician] %s stops the system-information poll" % TECHNICIAN)
            self.system_info.stop()
            self.command(**system_info_command(STOP))

    def next_line(self):
        if self.session_over or not self.ready():
            return
        if self.waiting and time.monotonic() - self.waiting_since < LINE_TIMEOUT:
            return
        if time.monotonic() < self.quiet_until:
            return
        if self.waiting:
            say("What the line before waited for did not come within %.0f s; the next line goes" % LINE_TIMEOUT)
        self.waiting = None
        self.answering = False
        if self.pending:
            self.handle(self.pending.pop(0))
        elif self.input_ended:
            # The end of the input ends the session.
            if self.arguments.backend:
                self.session_over = True
            else:
                self.handle("end")

    # The loop.

    def start_screen(self):
        def watch(stream, handler):
            def on_line(line):
                report = report_of(line)
                if report is not None:
                    handler(report)

            self.readers[stream.fileno()] = (LineReader(stream), on_line)

        self.screen = run_screen.Screen(self, say, self.arguments.screen_generated, self.arguments.screen_display,
                                        self.arguments.screens, self.arguments.typed, watch)

    def run(self):
        backend = self.arguments.backend or self.start_backend()
        if self.arguments.screen_display and not self.arguments.backend:
            self.start_screen()
        self.start_service(backend)
        if self.arguments.backend:
            say("Type a chat line as the user; the end of the input ends the run.")
        else:
            say('Type a chat line as the technician, "/diag help" for the diagnostics commands, '
                '"sysinfo" ("sysinfo stop") for the system information, "user: TEXT" to chat as the user, '
                '"end" to end the session.')
            if self.screen:
                say('The Mac\'s screen: "screen" writes the technician\'s picture as a PNG, "click X Y" and '
                    '"type TEXT" drive it; "pause", "resume", "hold", "return", "drop" interrupt the picture.')
        stdin = LineReader(sys.stdin.buffer)
        ended_at = None
        while True:
            if self.service_events():
                break
            if self.session_over and ended_at is None:
                ended_at = time.monotonic()
                if self.arguments.backend:
                    # Nothing ends a session on another backend from here.
                    self.job.end()
            if ended_at is not None and time.monotonic() - ended_at > END_TIMEOUT:
                say("The attended service did not end; it is stopped")
                self.job.end()
                self.status = 1
            watched = [reader for reader, _ in self.readers.values() if not reader.ended]
            if not stdin.ended:
                watched.append(stdin)
            readable, _, _ = select.select(watched, [], [], 0.1)
            for line in self.ui.poll():
                self.on_ui_line(line)
            if self.screen:
                self.screen.poll()
            for reader in readable:
                if reader is stdin:
                    self.pending.extend(stdin.read())
                    self.input_ended = stdin.ended
                else:
                    handler = self.readers[reader.fileno()][1]
                    for line in reader.read():
                        handler(line)
            self.next_line()
        self.await_installation_end()
        self.drain()
        return self.final_status()

    def await_installation_end(self):
        """After a technician's end, the installation's processes go before
        the stand-ins do: its logger sends its last records to the backend
        stand-in's log collection as it ends, and waits for the service to
        come back when it is gone."""
        if self.status is not None or not self.technician_ended or self.arguments.backend:
            return
        install = self.arguments.install
        deadline = time.monotonic() + LEFTOVER_TIMEOUT
        while launchd_service.processes_under(install) and time.monotonic() < deadline:
            watched = [reader for reader, _ in self.readers.values() if not reader.ended]
            readable, _, _ = select.select(watched, [], [], 0.1)
            for reader in readable:
                handler = self.readers[reader.fileno()][1]
                for line in reader.read():
                    handler(line)

    def service_events(self):
        """Shows what launchd did with the service; true once it is over."""
        for event, value in self.job.poll():
            if event == "started":
                say("The attended service runs as launchd started it (pid %d)" % value)
            elif event == "ended":
                if value is not None:
                    self.status = value
                return True
        return self.job.ended

    def final_status(self):
        """The service's status; a technician's end also asks that its
        installation is gone, with its processes."""
        if self.status is not None:
            say("The attended service ended with exit code %d" % self.status)
            return self.status
        say("The attended service ended and removed its launchd job")
        if not self.technician_ended or self.arguments.backend:
            return 0
        install = self.arguments.install
        left = launchd_service.leftovers(install, self.arguments.installation_id, self.arguments.runtime_folder)
        running = launchd_service.processes_under(install)
        if not left and not running:
            say("The installation removed itself: nothing of it is left")
            return 0
        for item in left:
            say("The installation left behind: %s" % item)
        for pid in running:
            say("The installation left a process running: %d" % pid)
        return 1

    def drain(self):
        """What the others still have to show, then they go."""
        deadline = time.monotonic() + 2.0
        for line in self.ui.log_events():
            self.on_ui_line(line)
        process = self.backend
        if process is None:
            return
        process.stdin.close()
        while time.monotonic() < deadline and process.poll() is None:
            readable, _, _ = select.select([process.stdout], [], [], 0.1)
            if readable:
                reader, handler = self.readers[process.stdout.fileno()]
                for line in reader.read():
                    handler(line)
        if process.poll() is None:
            process.kill()
        process.wait()
        if self.collector:
            say("[technician] The backend named %s as the log-collection service for the Mac's records"
                % self.collector)
        elif self.uploads:
            say("[technician] The log-collection service got %d log records from the Mac in %d uploads"
                % (self.uploaded_records, self.uploads))
        else:
            say("[technician] The log-collection service got no log records from the Mac")

    def interrupt(self):
        if self.session_over:
            return
        if not self.ready() or self.arguments.backend:
            self.session_over = True
            self.job.end()
            return
        self.pending.insert(0, "end")
        self.waiting = None

    def stop(self):
        if self.screen:
            self.screen.stop()
        if not self.job.ended:
            self.job.end()
        if self.backend is not None and self.backend.poll() is None:
            self.backend.kill()
            self.backend.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--install", required=True)
    parser.add_argument("--installation-id", required=True)
    parser.add_argument("--generated")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--proxies-file")
    parser.add_argument("--backend")
    parser.add_argument("--runtime-folder", required=True,
                        help="the emulated machine's runtime files prefix, where the logger's sockets lie")
    # The Mac's screen: the X display, the console stand-in's generated
    # modules, where the pictures go and the typing window's record.
    parser.add_argument("--screen-display")
    parser.add_argument("--screen-generated")
    parser.add_argument("--screens")
    parser.add_argument("--typed")
    parser.add_argument("rest", nargs="*")
    arguments = parser.parse_args()
    run = Run(arguments)
    # Ctrl-C ends the session as the technician would, or the run when there
    # is no session to end. The others run in sessions of their own, so the
    # terminal's interrupt reaches only this program.
    signal.signal(signal.SIGINT, lambda *_: run.interrupt())
    try:
        status = run.run()
    finally:
        run.stop()
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main())
