"""The Mac's screen in a run of scripts/run, as the technician sees and drives it.

The run gives the Mac a virtual X display of its own (scripts/run starts
Xvfb with a clock that moves and a window that shows what is typed into it);
the service's capture reads that display and its remote input goes to it.
This module plays the technician's console of the media session with the
console stand-in of tests/peers (technician_console.py): after the pickup it
has the backend stand-in relay the console's media offer to the Mac, relays
the Mac's answer back, asks for the pixels of every frame, and takes these
typed lines:

    screen        the next picture the technician gets, written as a PNG
                  file; a line says so when none comes (within 15 s, or
                  at once when the picture stops), with why
    click X Y     the pointer to (X, Y) of the picture, and a click there
    type TEXT     the text typed, one character at a time
    pause, resume the technician shares a screen of her own, which pauses
                  the Mac's picture, and stops again
    hold, return  the technician puts the session on hold and returns
    drop          the media connection breaks; the console offers it again

After a click and after typing, the run reads the X display itself: where
the pointer is (xdotool getmouselocation) and what the typing window got.
"""

import json
import os
import struct
import subprocess
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = os.path.join(os.path.dirname(HERE), "tests", "peers")
CONSOLE_ROOT = "QuillonProtocol.Channels.ConsoleToApplet.Message"
MOUSE = "QuillonProtocol.RemoteControl.MouseEvents."
KEYS = "QuillonProtocol.RemoteControl.KeyboardEvents."
# Members of the console's and the backend's unions (the schema files).
MOUSE_EVENT, CHARACTER_EVENT = 3, 4
MOVE, LEFT_DOWN, LEFT_UP = 0, 1, 2
MEDIA_MESSAGE = 5
PUT_ON_HOLD, RETURNED_FROM_HOLD, REMOTE_ACCESS = 5, 6, 15
STARTED, ENDED = 1, 2
# A picture that stops for this long and comes again counts as arriving.
GAP = 1.0
# How long the run waits for the X display to show what was sent.
SHOWN_TIMEOUT = 5.0
# A picture that has not changed for this long shows what was typed: the
# typing window draws the text a little after the text reached it.
STEADY = 0.25
# How long typed lines wait for the first picture after the offer.
FIRST_PICTURE_TIMEOUT = 20.0
# How long "screen" waits for a picture to write: less than the 20 s after
# which the run's next line goes anyway, so that its line comes first.
SHOT_TIMEOUT = 15.0
COMMANDS = ("screen", "click", "type", "pause", "resume", "hold", "return", "drop")


def table(module, **fields):
    return dict(fields, **{"@": "QuillonProtocol." + module})


def png(width, height, bgra):
    """A PNG of 32-bit pixels in blue, green, red, alpha order."""
    rgb = bytearray(width * height * 3)
    rgb[0::3] = bgra[2::4]
    rgb[1::3] = bgra[1::4]
    rgb[2::3] = bgra[0::4]
    row = width * 3
    raw = b"".join(b"\0" + bytes(rgb[y * row:(y + 1) * row]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


class Screen:
    """The technician's console and the typed lines about the screen.

    `run` is the session run: its backend command(), its session events,
    what a line waits for (wait_for, arrived), the technician's name and the
    session id; `say` shows a line; `watch(stream, handler)` has the run
    hand each report of the console's output to the handler."""

    def __init__(self, run, say, generated, display, screens, typed, watch):
        self.run = run
        self.say = say
        self.display = display
        self.screens = screens
        self.typed = typed
        self.console = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(PEERS, "technician_console.py"), "--generated", generated],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, start_new_session=True)
        listening = json.loads(self.console.stdout.readline() or "{}")
        if listening.get("report") != "listening":
            raise SystemExit("The technician's console stand-in did not start")
        self.offer = listening["offer"]
        watch(self.console.stdout, self.on_report)
        self.offered_at = None
        self.frame = None           # the last frame's report
        self.last_frame_at = 0.0
        self.last_change_at = 0.0   # when a frame last showed something new
        self.live = False
        self.shots = 0
        self.shot_file = os.path.join(screens, ".frame")
        self.shot_pending = None    # the PNG's path while the next frame is awaited
        self.shot_armed = False     # the console saves the frames' pixels now
        self.shot_asked_at = 0.0
        # The frames the console got since the picture was asked for, and
        # those of them whose pixels matched their checksum.
        self.shot_frames = 0
        self.shot_whole = 0
        # Why the picture is not coming, as far as the run has seen it.
        self.stopped = None
        # What the X display is to show after a click or typing: a test, the
        # line that tells what it shows, and how long it is awaited.
        self.check = None

    def command(self, **command):
        if self.console.poll() is None:
            self.console.stdin.write((json.dumps(command) + "\n").encode())
            self.console.stdin.flush()

    # The call.

    def make_offer(self):
        """The technician's console offers the media session, through the
        backend, as after the pickup."""
        if self.offered_at is None:
            self.offered_at = time.monotonic()
        self.run.command(do="send", payload_type=MEDIA_MESSAGE,
                         payload=table("Channels.BackendToApplet.MediaMessage", sessionId=self.run.session_id,
                                       sender=self.run.technician, text=self.offer))

    def on_mac_message(self, inner):
        """A session command of the Mac: its media answer goes to the
        console. True when it was one."""
        if inner.get("@") != "MediaMessage":
            return False
        text = inner.get("Body", {}).get("Text", "")
        try:
            kind = json.loads(text).get("type")
        except (ValueError, AttributeError):
            kind = None
        if kind == "answer":
            self.command(do="answer", text=text)
        return True

    def on_report(self, report):
        kind = report.get("report")
        if kind == "connected":
            self.say("[technician] The media call with the Mac is up")
            self.command(do="pixels", enabled=True)
        elif kind == "closed":
            self.say("[technician] The media call with the Mac ended")
            self.live = False
            self.stopped = "the media call with the Mac ended"
            self.shot_failed(self.stopped)
        elif kind == "control" and report.get("message", {}).get("kind") == "streaming":
            if not report["message"].get("sending"):
                self.say("[technician] The Mac stops sending its screen")
                self.live = False
                self.stopped = "the Mac stopped sending its screen"
                self.shot_failed(self.stopped)
                self.run.arrived(("screen", "stopped"))
        elif kind == "frame":
            self.on_frame(report)
        elif kind == "done" and report.get("do") == "pixels" and self.shot_pending:
            # Frames reported before the console took the command were not
            # saved.
            self.shot_armed = True

    def on_frame(self, report):
        now = time.monotonic()
        if not self.live or now - self.last_frame_at > GAP:
            self.say("[technician] The Mac's screen arrives: %d x %d pixels" % (report["width"], report["height"]))
            self.live = True
            self.run.arrived(("screen", "arrives"))
        self.last_frame_at = now
        self.stopped = None
        if self.shot_pending:
            self.shot_frames += 1
            self.shot_whole += 1 if report.get("crcOk") else 0
        if self.frame is None or self.frame.get("crc") != report.get("crc"):
            self.last_change_at = now
        self.frame = report
        if self.shot_armed and report.get("crcOk") and os.path.exists(self.shot_file):
            self.write_shot(report)

    def poll(self):
        if self.live and time.monotonic() - self.last_frame_at > GAP and self.frame is not None:
            self.live = False
        if self.shot_pending and time.monotonic() - self.shot_asked_at > SHOT_TIMEOUT:
            self.shot_failed(self.why_no_shot())
        if self.check is not None:
            done, tell, deadline = self.check
            if done() or time.monotonic() > deadline:
                self.check = None
                self.say(tell())
                self.run.arrived(("input", None))

    def await_display(self, done, tell):
        self.check = (done, tell, time.monotonic() + SHOWN_TIMEOUT)
        self.run.wait_for(lambda shown: shown[0] == "input")

    # Typed lines.

    def ready(self):
        """Typed lines wait for the first picture, for a while."""
        return self.frame is not None or (
            self.offered_at is not None and time.monotonic() - self.offered_at > FIRST_PICTURE_TIMEOUT)

    def handles(self, line):
        return line.split(" ", 1)[0] in COMMANDS

    def handle(self, line):
        word, _, rest = line.partition(" ")
        if word == "screen":
            self.take_shot()
        elif word == "click":
            self.click(rest)
        elif word == "type":
            self.type_text(rest)
        elif word in ("pause", "resume"):
            self.share_own_screen(word == "pause")
        elif word in ("hold", "return"):
            member, name = ((PUT_ON_HOLD, "PutOnTechnicalHold") if word == "hold"
                            else (RETURNED_FROM_HOLD, "ReturnedFromTechnicalHold"))
            self.say("[technician] %s %s" % (self.run.technician,
                                             "puts the session on hold" if word == "hold"
                                             else "returns to the session"))
            self.run.command(do="event", event=self.run.events.make(member, table("Session.SessionEvents." + name)))
        elif word == "drop":
            self.say("[technician] The media connection drops; the console offers it again")
            self.command(do="drop")
            self.make_offer()
            self.run.wait_for(lambda shown: shown == ("screen", "arrives"))

    def take_shot(self):
        if self.frame is None:
            self.say("[technician] No picture of the Mac's screen has come yet")
            return
        if not self.live:
            self.say("[technician] No picture of the Mac's screen to write: %s"
                     % (self.stopped or "none has come for %.0f s" % (time.monotonic() - self.last_frame_at)))
            return
        try:
            os.makedirs(self.screens, exist_ok=True)
        except OSError as error:
            self.say("[technician] The pictures' folder %s cannot be made: %s" % (self.screens, error.strerror))
            return
        self.shots += 1
        self.shot_pending = os.path.join(self.screens, "screen-%d.png" % self.shots)
        self.shot_asked_at = time.monotonic()
        self.shot_frames = self.shot_whole = 0
        self.command(do="pixels", enabled=True, saveTo=self.shot_file)
        self.run.wait_for(lambda shown: shown[0] == "shot")

    def why_no_shot(self):
        """Why no picture was written, as far as the console's reports tell."""
        if not self.shot_armed:
            return "the console stand-in did not take the request for the pixels"
        if self.shot_frames == 0:
            return "the console got no frame from the Mac since it was asked"
        if self.shot_whole == 0:
            return "the console got %d frames, none whole (their pixels did not match their checksum)" \
                % self.shot_frames
        return "the console got %d whole frames but saved the pixels of none" % self.shot_whole

    def shot_failed(self, why):
        """The picture asked for is not coming: a line says so, and the run
        goes on."""
        if not self.shot_pending:
            return
        path, self.shot_pending, self.shot_armed = self.shot_pending, None, False
        self.command(do="pixels", enabled=True)
        self.say("[technician] No picture came for %s: %s (asked %.1f s before)"
                 % (os.path.basename(path), why, time.monotonic() - self.shot_asked_at))
        self.run.arrived(("shot", None))

    def write_shot(self, report):
        path, self.shot_pending, self.shot_armed = self.shot_pending, None, False
        self.command(do="pixels", enabled=True)
        try:
            with open(self.shot_file, "rb") as frame:
                pixels = frame.read()
            os.remove(self.shot_file)
        except OSError as error:
            self.say("[technician] The picture could not be read: %s" % error)
            self.run.arrived(("shot", None))
            return
        with open(path, "wb") as out:
            out.write(png(report["width"], report["height"], pixels))
        self.say("[technician] The screen as the technician sees it: %s (%d x %d pixels)"
                 % (path, report["width"], report["height"]))
        self.run.arrived(("shot", path))

    def click(self, where):
        try:
            x, y = (int(value) for value in where.split())
        except ValueError:
            self.say('[technician] "click X Y" takes two whole numbers')
            return
        if self.frame is None:
            self.say("[technician] No picture of the Mac's screen has come yet")
            return
        width, height = self.frame["width"], self.frame["height"]
        if not (0 <= x < width and 0 <= y < height):
            self.say("[technician] (%d, %d) is not on the picture of %d x %d pixels" % (x, y, width, height))
            return
        # The console's positions run from -1 to +1 across the picture; the
        # middle of the pixel is meant.
        position = table("RemoteControl.MouseEvents.MousePosition", x=(2 * x + 1) / width - 1,
                         y=(2 * y + 1) / height - 1)
        for action in (MOVE, LEFT_DOWN, LEFT_UP):
            self.send(MOUSE_EVENT, table("RemoteControl.MouseEvents.MouseEvent", action=action, position=position))
        self.say("[technician] %s clicks at (%d, %d)" % (self.run.technician, x, y))
        self.await_display(lambda: self.pointer().startswith("x:%d y:%d " % (x, y)),
                           lambda: "[screen] The pointer on the X display: %s" % self.pointer())

    def type_text(self, text):
        if not text:
            return
        before = self.typed_so_far()
        for character in text:
            self.send(CHARACTER_EVENT, table("RemoteControl.KeyboardEvents.CharacterEvent", text=character))
        self.say("[technician] %s types %s" % (self.run.technician, json.dumps(text, ensure_ascii=False)))
        self.await_display(lambda: self.typed_so_far()[len(before):] == text and self.steady(),
                           lambda: "[screen] The typing window on the X display got: %s"
                           % json.dumps(self.typed_so_far()[len(before):], ensure_ascii=False))

    def share_own_screen(self, start):
        name = self.run.technician
        started = table("Session.RemoteAccessEvents.Started" if start else "Session.RemoteAccessEvents.Ended",
                        initiator=table("Session.RemoteAccessEvents.RemoteAccessInitiator", name=name, role=0))
        access = table("Session.RemoteAccessEvents.RemoteAccessEventPayload", event_type=STARTED if start else ENDED,
                       event=started, remoteAccessType=0)
        self.say("[technician] %s %s" % (name, "shares a screen of her own" if start else "stops sharing her screen"))
        self.run.command(do="event", event=self.run.events.make(REMOTE_ACCESS, access))
        self.run.wait_for(lambda shown: shown == ("screen", "stopped" if start else "arrives"))

    def steady(self):
        return time.monotonic() - self.last_change_at >= STEADY

    def send(self, member, payload):
        self.command(do="send", message={"@": CONSOLE_ROOT, "payload_type": member, "payload": payload})

    # The X display, read on its own.

    def pointer(self):
        try:
            return subprocess.run(["xdotool", "getmouselocation"], env=dict(os.environ, DISPLAY=self.display),
                                  capture_output=True, text=True, timeout=5).stdout.strip()
        except (OSError, subprocess.SubprocessError):
            return "unknown"

    def typed_so_far(self):
        try:
            with open(self.typed, "rb") as typed:
                return typed.read().decode(errors="replace")
        except OSError:
            return ""

    def stop(self):
        if self.console.poll() is None:
            self.console.kill()
        self.console.wait()
