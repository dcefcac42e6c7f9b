#!/usr/bin/env python3
"""The windows as a person drives them on a real screen.

Each road starts its own X server (Xvfb, on a free display number), its own test MongoDB server on
tests/screen/data and the built program with a fresh home, then drives the program with real key and
mouse events through xdotool. The program loads the probe plugin (tests/screen/probe), which only
reports what is on the screen (windows, controls, focus) so the road can wait for it and find where to
click. A failure names the road and its step and keeps a screenshot of the whole screen.

Each road runs under a window manager (openbox, as on a desktop) or with none (--wm none), and
checks after every step that each window lies wholly on the screen.

usage: screen_roads.py ROAD BUILD_DIR [--wm openbox|none]   (ROAD: one of the names below, or "list")
"""
import contextlib
import csv
import glob
import json
import os
import re
import select
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")
ROOT = os.path.dirname(os.path.dirname(HERE))
SCREEN = (1280, 1024)
WAIT = 180.0  # seconds a window or a change may take at most: every wait ends as soon as it is seen
WINDOW_MANAGERS = ("openbox", "none")


class RoadFailed(Exception):
    pass


# ---- the X server and its screenshots


def xwd_to_png(xwd, path):
    """Writes the TrueColor XWD picture Xvfb keeps of its screen as a PNG."""
    fields = struct.unpack(">25I", xwd[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    masks = fields[14:17]
    if bits_per_pixel != 32:
        raise RoadFailed(f"screenshot: {bits_per_pixel} bits a pixel is not handled")
    start = header_size + ncolors * 12
    fmt = "<" if byte_order == 0 else ">"
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    rows = bytearray()
    for y in range(height):
        line = xwd[start + y * bytes_per_line : start + y * bytes_per_line + width * 4]
        rows.append(0)
        for (value,) in struct.iter_unpack(fmt + "I", line):
            rows += bytes(((value & m) >> s) & 0xFF for m, s in zip(masks, shifts))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


class Display:
    """Xvfb on a display number it picks itself; its screen mapped into a file for screenshots; the
    window manager, when one is asked for, managing it."""

    def __init__(self, work, wm, size=SCREEN):
        self.fbdir = os.path.join(work, "framebuffer")
        os.makedirs(self.fbdir)
        if not shutil.which("Xvfb") or not shutil.which("xdotool"):
            raise RoadFailed("Xvfb and xdotool are needed (tools/setup.sh --tests installs them)")
        read_end, write_end = os.pipe()
        self.log = open(os.path.join(work, "xvfb.log"), "wb")
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size[0]}x{size[1]}x24", "-nolisten", "tcp",
             "-fbdir", self.fbdir],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=self.log)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + WAIT
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_end], [], [], left)[0]:
                raise RoadFailed("Xvfb did not start; see " + self.log.name)
            piece = os.read(read_end, 16)
            if not piece:
                raise RoadFailed("Xvfb ended at start; see " + self.log.name)
            number += piece
        os.close(read_end)
        self.name = ":" + number.decode().strip()
        self.wm = None
        if wm == "openbox":
            self.start_openbox(work)

    def start_openbox(self, work):
        if not shutil.which("openbox"):
            raise RoadFailed("openbox is needed (tools/setup.sh --tests installs it)")
        ready = os.path.join(work, "openbox-ready")
        self.wm_log = open(os.path.join(work, "openbox.log"), "wb")
        # Its own config home, so no person's settings come in; --startup runs once it manages the screen.
        env = dict(os.environ, DISPLAY=self.name, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "wm-config"))
        self.wm = subprocess.Popen(["openbox", "--sm-disable", "--startup", "touch " + shlex.quote(ready)], env=env,
                                   stdin=subprocess.DEVNULL, stdout=self.wm_log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + WAIT
        while not os.path.exists(ready):
            if self.wm.poll() is not None:
                raise RoadFailed("openbox ended at start; see " + self.wm_log.name)
            if time.monotonic() > deadline:
                raise RoadFailed("openbox did not start; see " + self.wm_log.name)
            time.sleep(0.05)

    def screenshot(self, path):
        with open(os.path.join(self.fbdir, "Xvfb_screen0"), "rb") as f:
            xwd_to_png(f.read(), path)

    def close(self):
        procs = ([self.wm] if self.wm else []) + [self.proc]
        for proc in procs:
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if self.wm:
            self.wm_log.close()
        self.log.close()


# ---- the test server and the program


class TestServer:
    def __init__(self, build, work, more_collections=None, args=()):
        """more_collections: the collections a road adds, each a file of one document a line, by name (of
        crm) or by "database/name"; args: more of the server's arguments (a user to log on as, a slow server)."""
        exe = os.path.join(build, "bin", "lds-test-mongod")
        if not os.path.exists(exe):
            raise RoadFailed(f"{exe} is not built")
        data = DATA
        if more_collections:
            data = os.path.join(work, "data")
            shutil.copytree(DATA, data)
            for name, path in more_collections.items():
                database, _, name = name.rpartition("/")
                os.makedirs(os.path.join(data, database or "crm"), exist_ok=True)
                shutil.copyfile(path, os.path.join(data, database or "crm", name + ".json"))
        self.log = open(os.path.join(work, "server.log"), "wb")
        self.command = [exe, "--data", data, *args]
        self.port = 0
        self.run()

    def run(self):
        self.proc = subprocess.Popen([*self.command, "--port", str(self.port)], stdout=subprocess.PIPE, stderr=self.log)
        line = self.proc.stdout.readline().decode().strip()
        if not line.isdigit():
            raise RoadFailed("lds-test-mongod did not start; see " + self.log.name)
        self.port = int(line)

    def stop(self):
        """The server goes away; start_again brings it back on its port."""
        self.proc.terminate()
        self.proc.wait()
        self.proc.stdout.close()

    def start_again(self):
        self.run()

    def close(self):
        if self.proc.poll() is None:
            self.stop()
        self.log.close()


def free_port():
    """A loopback port nobody listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Program:
    """The built program on the display, with the probe plugin answering on two pipes."""

    def __init__(self, build, display, home, path_first):
        for part in (os.path.join(build, "bin", "lodestrand"),
                     os.path.join(build, "screen-probe", "generic", "libldsscreenprobe.so")):
            if not os.path.exists(part):
                raise RoadFailed(f"{part} is not built")
        self.output = os.path.join(home, "lodestrand.out")
        request_read, self.request = os.pipe()
        self.answer, answer_write = os.pipe()
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        env.update({
            "DISPLAY": display.name,
            "PATH": path_first + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_DOCUMENTS_DIR": os.path.join(home, "Documents"),
            "XDG_RUNTIME_DIR": os.path.join(home, "run"),
            "QT_PLUGIN_PATH": os.path.join(build, "screen-probe"),
            "QT_QPA_GENERIC_PLUGINS": "ldsscreenprobe",
            "LDS_SCREEN_PROBE_FDS": f"{request_read},{answer_write}",
            "LSAN_OPTIONS": "suppressions=" + os.path.join(ROOT, "tools", "lds-screenshots", "lsan.supp")
                            + (":" + os.environ["LSAN_OPTIONS"] if os.environ.get("LSAN_OPTIONS") else ""),
        })
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        with open(self.output, "wb") as out:
            self.proc = subprocess.Popen([os.path.join(build, "bin", "lodestrand")], env=env, cwd=home,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                         pass_fds=[request_read, answer_write])
        os.close(request_read)
        os.close(answer_write)
        self.waiting = False  # a request whose answer has not come yet
        self.buffer = b""

    def tail(self, lines=30):
        with open(self.output, "rb") as f:
            return "\n".join(f.read().decode(errors="replace").splitlines()[-lines:])

    def ended(self):
        return self.proc.poll() is not None

    def state(self, timeout):
        """What the probe sees; None when it has not answered in time (the program is busy)."""
        if self.ended():
            raise RoadFailed(f"the program ended with status {self.proc.returncode}; its last output:\n{self.tail()}")
        if not self.waiting:
            os.write(self.request, b"state\n")
            self.waiting = True
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.answer], [], [], left)[0]:
                return None
            piece = os.read(self.answer, 1 << 20)
            if not piece:
                raise RoadFailed(f"the probe stopped answering; the program's last output:\n{self.tail()}")
            self.buffer += piece
        line, self.buffer = self.buffer.split(b"\n", 1)
        self.waiting = False
        return json.loads(line)

    def close(self):
        for fd in (self.request, self.answer):
            with contextlib.suppress(OSError):
                os.close(fd)
        if not self.ended():
            self.proc.kill()
            self.proc.wait()


# ---- what the probe reports


SUMMARY = ("lds::TSummaryDlg", "lds::TSimpleSummaryDlg", "lds::TPreviewSummaryDlg")
RUN = ("lds::TConvertDlg", "lds::TOutputDlg")


def windows(state, cls=None, title=None):
    """The visible windows of a class (or of any of a tuple of classes) and title."""
    found = []
    for w in state["windows"]:
        if cls and w["class"] not in ((cls,) if isinstance(cls, str) else cls):
            continue
        if title and w["title"] != title:
            continue
        found.append(w)
    return found


def window(state, cls=None, title=None):
    found = windows(state, cls, title)
    return found[0] if found else None


def control(win, name=None, cls=None, text=None, parent=None):
    for c in win["controls"]:
        if name is not None and c["name"] != name:
            continue
        if cls is not None and c["class"] != cls:
            continue
        if text is not None and c["text"] != text:
            continue
        if parent is not None and c.get("parent") != parent:
            continue
        return c
    return None


def message_boxes(state):
    return [w for w in state["windows"] if w["class"] == "QMessageBox"]


def message_text(box):
    label = control(box, "qt_msgbox_label")
    return label["text"] if label else "?"


def cell(view, text, col=None):
    for c in view.get("cells", []):
        if c["text"] == text and (col is None or c["col"] == col):
            return c
    return None


def off_screen(state, size=SCREEN):
    """The windows that do not lie wholly on the screen, each said with where it is."""
    found = []
    for w in state["windows"]:
        frame = w.get("frame") or w["rect"]
        inside = (frame["x"] >= 0 and frame["y"] >= 0 and frame["x"] + frame["w"] <= size[0]
                  and frame["y"] + frame["h"] <= size[1])
        if not inside:
            found.append(f"{w['class']} \"{w['title']}\" at {frame['x']},{frame['y']} "
                         f"size {frame['w']}x{frame['h']}")
    return found


def summary(state):
    """The windows, the focus and the modal window, for a failure message."""
    if state is None:
        return "the probe did not answer"
    lines = []
    for w in state["windows"]:
        flags = ", ".join(f for f in ("active" if w["active"] else "", "modal" if w["modal"] else "") if f)
        frame = w.get("frame") or w["rect"]
        line = (f"  window {w['class']} \"{w['title']}\" at {frame['x']},{frame['y']} {frame['w']}x{frame['h']}"
                + (f" ({flags})" if flags else ""))
        if w["class"] == "QMessageBox":
            line += f": {message_text(w)!r}"
        lines.append(line)
    for key in ("focus", "modal", "popup"):
        v = state.get(key)
        if v:
            lines.append(f"  {key}: {v['class']} {v['name']!r} in {v['window']!r}")
    return "\n".join(lines)


# ---- a road


class Road:
    def __init__(self, name, build, wm="openbox"):
        self.name = name
        self.build = build
        self.wm = wm
        self.work = tempfile.mkdtemp(prefix=f"lds-screen-{name}-{wm}-")
        self.home = os.path.join(self.work, "home")
        os.makedirs(os.path.join(self.home, "Documents"))
        self.out = os.path.join(self.work, "out")
        os.makedirs(self.out)
        self.shots = os.path.join(build, "screen-failures")
        self.display = None
        self.server = None
        self.program = None
        self.last = None
        self.steps = 0
        self.screen = SCREEN

    # setting up

    def start(self, seed_registry=None, screen=SCREEN, more_collections=None, server_args=()):
        """seed_registry: the registry's entries, or a function of the test server's port giving them."""
        self.screen = screen
        self.display = Display(self.work, self.wm, screen)
        self.server = TestServer(self.build, self.work, more_collections, server_args)
        if callable(seed_registry):
            seed_registry = seed_registry(self.server.port)
        if seed_registry:
            folder = os.path.join(self.home, ".config", "Lodestrand")
            os.makedirs(folder)
            with open(os.path.join(folder, "registry.dat"), "w", encoding="utf-8") as f:
                f.write("LDSREG 1\n" + seed_registry)
        self.program = Program(self.build, self.display, self.home, self.make_crontab())

    def make_crontab(self):
        """A crontab program of the road's own, first on the program's PATH, keeping the crontab in
        self.crontab: no road touches the crontab of the user running the tests. Gives its folder."""
        folder = os.path.join(self.work, "bin")
        os.makedirs(folder, exist_ok=True)
        self.crontab = os.path.join(self.work, "crontab.txt")
        stub = os.path.join(folder, "crontab")
        with open(stub, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\n"
                    f"store={shlex.quote(self.crontab)}\n"
                    'case "$1" in\n'
                    '  -l) if [ -f "$store" ]; then cat "$store"; else echo "no crontab for tester" >&2; exit 1; fi ;;\n'
                    '  -) cat > "$store" ;;\n'
                    "  *) exit 2 ;;\n"
                    "esac\n")
        os.chmod(stub, 0o755)
        return folder

    def close(self):
        for part in (self.program, self.server, self.display):
            if part:
                with contextlib.suppress(Exception):
                    part.close()

    @contextlib.contextmanager
    def step(self, what):
        self.steps += 1
        slug = re.sub(r"[^a-z0-9]+", "-", what.lower()).strip("-")[:60]
        began = time.monotonic()
        try:
            yield
            self.all_on_screen()
            print(f"step {self.steps} \"{what}\": {time.monotonic() - began:.1f} s", flush=True)
            # LDS_SCREEN_STEPS=<folder> keeps a screenshot after every step, to look at the road.
            if os.environ.get("LDS_SCREEN_STEPS"):
                os.makedirs(os.environ["LDS_SCREEN_STEPS"], exist_ok=True)
                self.display.screenshot(
                    os.path.join(os.environ["LDS_SCREEN_STEPS"], f"{self.name}-{self.wm}-{self.steps:02d}-{slug}.png"))
        except Exception as e:  # noqa: BLE001 - every failure of a step is reported the same way
            shot = os.path.join(self.shots, f"{self.name}-{self.wm}-{self.steps:02d}-{slug}.png")
            os.makedirs(self.shots, exist_ok=True)
            try:
                self.display.screenshot(shot)
            except Exception as s:  # noqa: BLE001
                shot = f"(none: {s})"
            detail = str(e) if isinstance(e, RoadFailed) else f"{type(e).__name__}: {e}"
            raise RoadFailed(f"road {self.name} (window manager: {self.wm}), step {self.steps} \"{what}\": {detail}\n"
                             f"on the screen:\n{summary(self.last)}\nscreenshot: {shot}") from None

    # looking

    def state(self):
        s = self.program.state(WAIT)
        if s is None:
            raise RoadFailed(f"the program did not answer within {WAIT:.0f} s")
        self.last = s
        return s

    def wait(self, what, test, timeout=WAIT):
        """Polls the screen until test(state) gives something; gives that."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            s = self.program.state(max(left, 0.1))
            if s is not None:
                self.last = s
                got = test(s)
                if got:
                    return got
            if time.monotonic() >= deadline:
                raise RoadFailed(f"{what}: not seen within {timeout:.0f} s")
            time.sleep(0.05)

    def all_on_screen(self):
        """After every step: each window lies wholly on the screen, where a person reaches all of it.
        (A window manager places a window a moment after it shows: the check waits for that.)"""
        if self.program is None or self.program.ended():
            return
        try:
            self.wait("every window wholly on the screen", lambda s: not off_screen(s, self.screen))
        except RoadFailed:
            raise RoadFailed("windows not wholly on the screen: "
                             + "; ".join(off_screen(self.last, self.screen))) from None

    def wait_window(self, what, cls=None, title=None):
        return self.wait(what, lambda s: window(s, cls, title))

    def wait_control(self, what, cls, name, test=lambda c: True):
        def look(s):
            w = window(s, cls)
            c = control(w, name) if w else None
            return c if c and test(c) else None
        return self.wait(what, look)

    def no_message(self, where):
        boxes = message_boxes(self.state())
        if boxes:
            raise RoadFailed(f"{where}: a message came up: {message_text(boxes[0])!r}")

    # acting: real events through the X server

    def xdotool(self, *args):
        env = dict(os.environ, DISPLAY=self.display.name)
        subprocess.run(["xdotool", *args], env=env, check=True, stdout=subprocess.DEVNULL)

    def click(self, rect, double=False, at=None, button=1):
        x = rect["x"] + (at[0] if at else rect["w"] // 2)
        y = rect["y"] + (at[1] if at else rect["h"] // 2)
        # One connection: the server takes the move before the press. (--sync would wait for a motion
        # that never comes when the pointer already is there.)
        self.xdotool("mousemove", str(x), str(y), "click", *(["--repeat", "2", "--delay", "80"] if double else []),
                     str(button))

    def type(self, text):
        self.xdotool("type", "--delay", "40", "--", text)

    def key(self, *keys):
        self.xdotool("key", "--delay", "60", *keys)

    def menu_command(self, menu_name, command):
        """Chooses a command from a menu of the main window's menu bar."""
        main = window(self.state(), "lds::TMainForm")
        if not main:
            raise RoadFailed("the main window is not there")
        bar = control(main, cls="QMenuBar")
        self.click(next(i for i in bar["items"] if i["text"] == menu_name)["rect"])
        menu = self.wait(f"the {menu_name} menu opens", lambda s: next(
            (m for m in windows(s, "QMenu") if any(i["text"] == command for i in m.get("items", []))), None))
        self.click(next(i for i in menu["items"] if i["text"] == command)["rect"])

    def finish(self):
        """Ends the program from its File menu and checks it ended well."""
        self.menu_command("File", "Exit")
        deadline = time.monotonic() + WAIT
        while not self.program.ended() and time.monotonic() < deadline:
            time.sleep(0.1)
        if not self.program.ended():
            raise RoadFailed(f"the program did not end within {WAIT:.0f} s of Exit")
        if self.program.proc.returncode != 0:
            raise RoadFailed(f"the program ended with status {self.program.proc.returncode}:\n{self.program.tail()}")


# ---- pieces of the roads


def logon_form(s):
    return window(s, "lds::TMongoLogonForm")


def type_logon(r, port, database="crm"):
    """Fills the logon dialog with keys (and one click), as a person does; leaves Connect to the caller."""
    r.wait("the logon dialog, active, with the focus in Server",
           lambda s: logon_form(s) and logon_form(s)["active"] and (s["focus"] or {}).get("name") == "edServer")
    r.key("ctrl+a")
    r.type("127.0.0.1")
    r.key("Tab")  # the ring runs down the form: Server, Port, ...
    r.wait("the focus in Port", lambda s: (s["focus"] or {}).get("name") == "edtPort")
    r.key("ctrl+a")
    r.type(str(port))
    r.wait_control("the port as typed", "lds::TMongoLogonForm", "edtPort", lambda c: c["text"] == str(port))
    r.click(r.wait_control("the database box", "lds::TMongoLogonForm", "cbbDatabase")["rect"])
    r.key("ctrl+a")
    r.type(database)
    r.wait_control("the database as typed", "lds::TMongoLogonForm", "cbbDatabase", lambda c: c["text"] == database)


def logon(r, database="crm"):
    with r.step("type the logon into the dialog"):
        type_logon(r, r.server.port, database)
    with r.step("Return connects and the start window follows"):
        r.key("Return")
        r.wait("the logon dialog closes", lambda s: not logon_form(s))
        r.wait_window("the start window", "lds::TStartTaskDlg")


def close_start_window(r):
    with r.step("close the start window"):
        start = r.wait_window("the start window", "lds::TStartTaskDlg")
        r.click(control(start, "btnClose")["rect"])
        r.wait("the start window closes", lambda s: not window(s, "lds::TStartTaskDlg"))


NEW_TASK_LINKS = {"Export From Collection": "lblNewCollection", "Export From Query": "lblNewQuery",
                  "Export All Collections": "lblNewAllCollections"}


def start_export(r, link, file_type):
    """From the start window: a New Export Task link, then the file type."""
    with r.step(f"click \"{link}\" in the start window"):
        start = r.wait_window("the start window", "lds::TStartTaskDlg")
        label = control(start, NEW_TASK_LINKS[link])
        if label["text"] != link:
            raise RoadFailed(f"the link says {label['text']!r}")
        r.click(label["textRect"])
    with r.step(f"choose {file_type} in Select Convert Type"):
        dialog = r.wait("Select Convert Type, active",
                        lambda s: (w := window(s, "lds::TSelectDestFileTypeDlg")) and w["active"] and w)
        r.click(control(dialog, cls="QRadioButton", text=file_type)["rect"])
        r.wait(f"{file_type} chosen", lambda s: (w := window(s, "lds::TSelectDestFileTypeDlg")) and control(
            w, cls="QRadioButton", text=file_type).get("checked"))
        r.click(control(dialog, "btnOK")["rect"])
        r.wait("Select Convert Type closes", lambda s: not window(s, "lds::TSelectDestFileTypeDlg"))


def choose_collection(r, name):
    with r.step("the collection page takes the choice of a collection"):
        page = r.wait_window("the collection page", "lds::TOpenMongoCollectionDlg")
        r.click(control(page, "cbbSourceCollection")["rect"])
        # The drop-down is a window of its own with the list in it.
        item = r.wait("the collection list drops down", lambda s: next(
            (c for w in windows(s, "QComboBoxPrivateContainer") for v in w["controls"] if v.get("cells") is not None
             for c in [cell(v, name)] if c), None))
        # A list that opened under the pointer ignores a release within the double-click interval
        # (Qt keeps the opening click from choosing): a person's glance at the list is longer.
        time.sleep(0.5)
        r.click(item["rect"])
        r.wait_control("the collection chosen", "lds::TOpenMongoCollectionDlg", "cbbSourceCollection",
                       lambda c: c["text"] == name)


def collection_to_page(r, file_type, page_cls, **start):
    """Logon, then Export From Collection of "people" as file_type, up to its destination page."""
    r.start(**start)
    logon(r)
    start_export(r, "Export From Collection", file_type)
    choose_collection(r, "people")
    with r.step(f"Next to the {file_type} page"):
        next_page(r, "lds::TOpenMongoCollectionDlg", page_cls)


def next_page(r, cls, to_cls):
    page = r.wait_window(f"the page {cls}", cls)
    r.click(control(page, "btnNext")["rect"])
    return r.wait_window(f"the next page {to_cls}", to_cls)


def type_file_name(r, cls, path):
    page = r.wait_window("the destination page", cls)
    combo = control(page, cls="QComboBox", parent="edtDataFile")
    r.click(combo["rect"], at=(20, combo["rect"]["h"] // 2))  # into its text, not onto its arrow
    r.wait("the focus in the file name", lambda s: (s["focus"] or {}).get("window") == page["name"] and
           (s["focus"] or {}).get("class") in ("QLineEdit", "QComboBox"))
    r.key("ctrl+a")
    r.type(path)


def file_name_shown(r, cls):
    page = window(r.state(), cls)
    return control(page, cls="QComboBox", parent="edtDataFile")["text"]


def run_from_summary(r, dest_cls):
    with r.step("Next to the summary, Next runs the export"):
        next_page(r, dest_cls, SUMMARY)
        next_page(r, SUMMARY, RUN)
        r.wait("the run ends", lambda s: (w := window(s, RUN)) and control(w, "btnClose")["enabled"]
               and control(w, "memOutput")["text"].strip())
        r.no_message("after the run")


def close_wizard(r):
    with r.step("close the wizard without saving the session"):
        r.wait_window("the run page", RUN)
        cancel_wizard(r, RUN, "btnClose")


def quote_shown(r, cls):
    """The quote character the text page shows (the file is read with what the person saw)."""
    return control(window(r.state(), cls), "cbbQuote")["text"]


def type_csv_name(r, name):
    """Types the file's name into the CSV page; gives its path."""
    target = os.path.join(r.out, name)
    with r.step("type the file name"):
        type_file_name(r, "lds::TSaveTxtDlg", target)
        r.wait("the name as typed", lambda s: file_name_shown(r, "lds::TSaveTxtDlg") == target)
    return target


def run_csv(r, target):
    """Runs the export from the CSV page; gives the rows python's csv reads from the file, with the
    quote character the page showed."""
    quote = quote_shown(r, "lds::TSaveTxtDlg")
    run_from_summary(r, "lds::TSaveTxtDlg")
    with open(target, newline="", encoding="utf-8-sig") as f:
        return list(csv.reader(f, quotechar=quote))


def close_and_exit(r):
    close_wizard(r)
    with r.step("Exit"):
        r.finish()


def collection_names(port):
    import pymongo
    client = pymongo.MongoClient("127.0.0.1", port, serverSelectionTimeoutMS=5000)
    try:
        return client["crm"].list_collection_names()
    finally:
        client.close()


def collection(port, name):
    import pymongo
    client = pymongo.MongoClient("127.0.0.1", port, serverSelectionTimeoutMS=5000)
    try:
        return list(client["crm"][name].find({}, sort=[("_id", 1)]))
    finally:
        client.close()


# ---- the roads

ROADS = {}


def road(fn):
    ROADS[fn.__name__.replace("_", "-")] = fn
    return fn


@road
def logon_typed(r):
    """The logon typed into the dialog reaches the database: its collections fill the tree."""
    r.start()
    logon(r)
    with r.step("the tree lists the database's collections"):
        r.wait("people in the tree", lambda s: (w := window(s, "lds::TMainForm")) and cell(control(w, "tvDB"), "people"))
    with r.step("close the start window"):
        start = r.wait_window("the start window", "lds::TStartTaskDlg")
        r.click(control(start, "btnClose")["rect"])
        r.wait("the start window closes", lambda s: not window(s, "lds::TStartTaskDlg"))
    with r.step("Exit"):
        r.finish()


@road
def export_from_collection(r):
    """Start window > Export From Collection > CSV > collection > field map > run: the file is the collection."""
    collection_to_page(r, "CSV", "lds::TSaveTxtDlg")
    target = type_csv_name(r, "people.csv")
    with r.step("untick one column in the field map"):
        grid = r.wait_control("the field map", "lds::TSaveTxtDlg", "grdFields", lambda c: cell(c, "age", 1))
        include = next(c for c in grid["cells"] if c["row"] == cell(grid, "age", 1)["row"] and c["col"] == 0)
        r.click(include["checkRect"])
        r.wait_control("age unticked", "lds::TSaveTxtDlg", "grdFields", lambda g: next(
            c for c in g["cells"] if c["row"] == include["row"] and c["col"] == 0).get("check") == 0)
    with r.step("rename another column in the field map"):
        grid = r.wait_control("the field map", "lds::TSaveTxtDlg", "grdFields")
        row = cell(grid, "city", 1)["row"]
        dest = next(c for c in grid["cells"] if c["row"] == row and c["col"] == 2)
        r.click(dest["rect"], double=True)
        r.wait("the name's editor opens", lambda s: (s["focus"] or {}).get("class") == "QExpandingLineEdit" or
               (s["focus"] or {}).get("class") == "QLineEdit")
        r.key("ctrl+a")
        r.type("town")
        r.key("Return")
        r.wait_control("city renamed town", "lds::TSaveTxtDlg", "grdFields", lambda g: next(
            c for c in g["cells"] if c["row"] == row and c["col"] == 2)["text"] == "town")
    rows = run_csv(r, target)
    with r.step("python's csv reads the collection from the file"):
        expected_head = rows[0]
        docs = collection(r.server.port, "people")
        fields = {"name": "name", "town": "city", "note": "note", "_id": "_id"}
        if "age" in expected_head or "town" not in expected_head or "city" in expected_head:
            raise RoadFailed(f"the header is {rows[0]}: age should be left out and city called town")
        expected = [[str(d[fields[h]]) for h in expected_head] for d in docs]
        if rows[1:] != expected:
            raise RoadFailed(f"the file holds {rows[1:]}, the collection {expected}")
    close_and_exit(r)


@road
def query_typed_at_once(r):
    """The query page takes a query typed the moment it opens; the run exports what it finds."""
    r.start()
    logon(r)
    start_export(r, "Export From Query", "CSV")
    query = 'db.people.find({"city": "Oslo"})'
    with r.step("type the query the moment the page opens"):
        r.wait("the query page, active", lambda s: (w := window(s, "lds::TOpenMongoQueryDlg")) and w["active"])
        r.type(query)
        r.wait_control("the query as typed", "lds::TOpenMongoQueryDlg", "edtQuery", lambda c: c["text"] == query)
        r.no_message("while the query was typed")
    with r.step("Run Query shows the documents"):
        page = window(r.state(), "lds::TOpenMongoQueryDlg")
        r.click(control(page, "btnShowData")["rect"])
        r.wait_control("the documents shown", "lds::TOpenMongoQueryDlg", "memData", lambda c: "Nils Holm" in c["text"])
    with r.step("Next to the CSV page"):
        next_page(r, "lds::TOpenMongoQueryDlg", "lds::TSaveTxtDlg")
    rows = run_csv(r, type_csv_name(r, "oslo.csv"))
    with r.step("the file holds the documents the query found"):
        names = [row[rows[0].index("name")] for row in rows[1:]]
        if names != ["Nils Holm", "Kari Nordmann"]:
            raise RoadFailed(f"the file holds {rows}")
    close_and_exit(r)


@road
def excel_name_typed(r):
    """An Excel name typed beside a .csv of the same stem that the field offers: no message while typing."""
    csv_file = os.path.join(r.out, "people.csv")
    with open(csv_file, "w", encoding="utf-8") as f:
        f.write("name,city\r\nAda Lovelace,London\r\n")
    with open(csv_file, "rb") as f:
        csv_bytes = f.read()
    quoted = csv_file.replace("\\", "\\\\").replace('"', '\\"')
    # The field's list of recent names offers the .csv, as after an earlier export.
    collection_to_page(r, "Excel", "lds::TSaveExcelDlg",
                       seed_registry='K "Software\\\\Korvell\\\\Lodestrand\\\\FileList"\nS "Item0" "' + quoted + '"\n')
    book = os.path.join(r.out, "people.xlsx")
    with r.step("type the workbook's name: no message while typing"):
        type_file_name(r, "lds::TSaveExcelDlg", book)
        r.wait("the name as typed", lambda s: not message_boxes(s) and file_name_shown(r, "lds::TSaveExcelDlg") == book)
        r.no_message("while the name was typed")
    with r.step("Tab leaves the name as typed"):
        r.key("Tab")
        r.wait("the focus past the name",
               lambda s: (s["focus"] or {}).get("class") not in ("QLineEdit", "QComboBox", None))
        r.no_message("after Tab")
        if file_name_shown(r, "lds::TSaveExcelDlg") != book:
            raise RoadFailed(f"the name became {file_name_shown(r, 'lds::TSaveExcelDlg')!r}")
    with r.step("the .csv chosen by name is plainly no workbook"):
        type_file_name(r, "lds::TSaveExcelDlg", csv_file)
        r.key("Tab")
        r.wait_control("the page says the file is no workbook", "lds::TSaveExcelDlg", "lblReadError",
                       lambda c: "not an Excel workbook" in c["text"])
        r.no_message("after the .csv was named")
    with r.step("Cancel leaves the .csv as it was"):
        page = window(r.state(), "lds::TSaveExcelDlg")
        r.click(control(page, "btnCancel")["rect"])
        r.wait("the wizard closes", lambda s: not window(s, "lds::TSaveExcelDlg"))
        with open(csv_file, "rb") as f:
            if f.read() != csv_bytes:
                raise RoadFailed("the .csv changed")
    with r.step("Exit"):
        r.finish()


@road
def drop_collection_return(r):
    """Return at "Drop collection people?" keeps the collection: the question's default is No."""
    r.start()
    logon(r)
    close_start_window(r)
    with r.step("right-click people in the tree, then Drop Collection"):
        node = r.wait("people in the tree",
                      lambda s: (w := window(s, "lds::TMainForm")) and cell(control(w, "tvDB"), "people"))
        r.click(node["rect"], button=3)
        menu = r.wait("the tree's menu opens", lambda s: next(
            (m for m in windows(s, "QMenu") if any(i["text"] == "Drop Collection" for i in m.get("items", []))), None))
        r.click(next(i for i in menu["items"] if i["text"] == "Drop Collection")["rect"])
    with r.step("Return at the question keeps the collection"):
        r.wait("the question, active", lambda s: next(
            (b for b in message_boxes(s) if b["active"] and message_text(b) == "Drop collection people?"), None))
        r.key("Return")
        r.wait("the question closes", lambda s: not message_boxes(s))
        if "people" not in collection_names(r.server.port):
            raise RoadFailed("Return dropped the collection on the server")
        if len(collection(r.server.port, "people")) != 4:
            raise RoadFailed("the collection lost documents")
        r.wait("people still in the tree",
               lambda s: (w := window(s, "lds::TMainForm")) and cell(control(w, "tvDB"), "people"))
    with r.step("Exit"):
        r.finish()


def task_files(r):
    """The task store's files, each as the text it holds."""
    folder = os.path.join(r.home, ".local", "share", "lodestrand", "tasks")
    found = {}
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        if name.endswith(".task"):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                found[name] = f.read()
    return found


@road
def task_start_typed(r):
    """23:15 typed over the whole start time of the new-task wizard: the finish page and the saved
    task say 23:15."""
    r.start()
    logon(r)
    close_start_window(r)
    wizard = "lds::TNewTaskWizard"
    with r.step("Tools > Scheduled Tasks, then New Task"):
        r.menu_command("Tools", "Scheduled Tasks")
        tasks = r.wait_window("the task list", "lds::TTaskListForm")
        r.click(control(tasks, cls="QToolButton", text="New Task")["rect"])
        r.wait_window("the new-task wizard", wizard)
    with r.step("Next past the program, name the task and choose Daily"):
        r.click(control(window(r.state(), wizard), "btnNext")["rect"])
        name = r.wait_control("the task's name", wizard, "edtTaskName")
        r.click(name["rect"])
        r.type("Nightly")
        r.wait_control("the name as typed", wizard, "edtTaskName", lambda c: c["text"] == "Nightly")
        r.click(control(window(r.state(), wizard), "ComboBox1")["rect"])
        item = r.wait("the kinds drop down", lambda s: next(
            (c for w in windows(s, "QComboBoxPrivateContainer") for v in w["controls"] if v.get("cells") is not None
             for c in [cell(v, "Daily")] if c), None))
        time.sleep(0.5)  # as in choose_collection: a release at once is taken for the opening click
        r.click(item["rect"])
        r.wait_control("Daily chosen", wizard, "ComboBox1", lambda c: c["text"] == "Daily")
    with r.step("Next, select the whole start time and type 23:15"):
        r.click(control(window(r.state(), wizard), "btnNext")["rect"])
        start = r.wait_control("the start time", wizard, "dtStartTimeDaily")
        r.click(start["rect"], at=(10, start["rect"]["h"] // 2))
        r.key("ctrl+a")
        r.type("23:15")
        r.key("Tab")
        r.wait("the focus past the start time", lambda s: (s["focus"] or {}).get("name") not in ("dtStartTimeDaily", "")
               and (s["focus"] or {}).get("class") != "QLineEdit")
        shown = control(window(r.state(), wizard), "dtStartTimeDaily")["text"]
        if shown != "23:15":
            raise RoadFailed(f"the start time shows {shown!r}")
    with r.step("Next to the finish page: it says 23:15"):
        r.click(control(window(r.state(), wizard), "btnNext")["rect"])
        r.wait_control("the account page", wizard, "edtAccount")
        r.click(control(window(r.state(), wizard), "btnNext")["rect"])
        said = r.wait_control("the finish page", wizard, "lblTaskNextTime", lambda c: c["text"].strip())
        if "23:15" not in said["text"]:
            raise RoadFailed(f"the finish page says {said['text']!r}")
    with r.step("Finish saves the task at 23:15"):
        finish_task_wizard(r)
        files = task_files(r)
        if len(files) != 1:
            raise RoadFailed(f"the task store holds {sorted(files)}")
        text = next(iter(files.values()))
        if "StartHour=23\n" not in text or "StartMinute=15\n" not in text:
            raise RoadFailed("the saved task starts at " + ", ".join(
                line for line in text.splitlines() if line.startswith(("StartHour=", "StartMinute="))))
    with r.step("close the task list"):
        tasks = r.wait_window("the task list", "lds::TTaskListForm")
        r.key("Escape")
        r.wait("the task list closes", lambda s: not window(s, "lds::TTaskListForm"))
    with r.step("Exit"):
        r.finish()


@road
def refused_logon(r):
    """A logon the server refuses says why in the logon dialog; the right port then logs on."""
    r.start()
    dead = free_port()
    with r.step("type a logon to a port nobody listens on"):
        type_logon(r, dead)
    with r.step("Return shows the reason in the logon dialog"):
        r.key("Return")
        reason = r.wait_control("the reason in the dialog", "lds::TMongoLogonForm", "lblReason",
                                lambda c: c["text"].strip())
        s = r.state()
        form = logon_form(s)
        status = control(form, "lblConnect")["text"]
        if status != "Cannot Connect.":
            raise RoadFailed(f"the status says {status!r}")
        if "refused" not in reason["text"].lower() or str(dead) not in reason["text"]:
            raise RoadFailed(f"the reason says {reason['text']!r}")
        if window(s, "lds::TExceptionReportDlg"):
            raise RoadFailed("the error report window came up for a refused logon")
        r.no_message("for a refused logon")
    with r.step("the right port logs on"):
        form = logon_form(r.state())
        r.click(control(form, "edtPort")["rect"])
        r.key("ctrl+a")
        r.type(str(r.server.port))
        r.key("Return")
        r.wait("the logon dialog closes", lambda s: not logon_form(s))
        start = r.wait_window("the start window", "lds::TStartTaskDlg")
        r.click(control(start, "btnClose")["rect"])
        r.wait("the start window closes", lambda s: not window(s, "lds::TStartTaskDlg"))
    with r.step("Exit"):
        r.finish()


def finish_task_wizard(r):
    """Finish on the task wizard's last page; when the start it offered went by while the road walked
    the pages (or was typed earlier today), the wizard says so and Yes keeps it. Waits for it to close."""
    wizard = "lds::TNewTaskWizard"
    r.click(control(window(r.state(), wizard), "btnNext")["rect"])

    def passed(s):
        return next((b for b in message_boxes(s) if "has already passed" in message_text(b)), None)

    ended = r.wait("the wizard closes, or says its start passed", lambda s: passed(s) or (
        not window(s, wizard) and "closed"))
    if ended != "closed":
        yes = control(ended, cls="QPushButton", text="&Yes") or control(ended, cls="QPushButton", text="Yes")
        r.click(yes["rect"])
        r.wait("the wizard closes", lambda s: not window(s, wizard))


def make_daily_task(r, name, wizard_shown=None):
    """Tools > Scheduled Tasks, then a daily task that runs /bin/true, made in the task wizard; gives
    the task list's view once it lists the task. wizard_shown: looks at the wizard as it opens."""
    def wizard_page(shown):
        """Waits for the wizard page that shows the control named `shown`; gives the wizard."""
        return r.wait(f"the wizard page with {shown}", lambda s: (w := window(s, "lds::TNewTaskWizard")) and
                      control(w, shown) and w)

    def wizard_next(shown):
        w = window(r.state(), "lds::TNewTaskWizard")
        r.click(control(w, "btnNext")["rect"])
        return wizard_page(shown)

    with r.step("Tools > Scheduled Tasks opens the task list"):
        main = window(r.state(), "lds::TMainForm")
        bar = control(main, cls="QMenuBar")
        r.click(next(i for i in bar["items"] if i["text"] == "Tools")["rect"])
        menu = r.wait("the Tools menu opens", lambda s: next(
            (m for m in windows(s, "QMenu") if any(i["text"] == "Scheduled Tasks" for i in m.get("items", []))), None))
        r.click(next(i for i in menu["items"] if i["text"] == "Scheduled Tasks")["rect"])
        r.wait_window("the task list", "lds::TTaskListForm")
    with r.step("New Task opens the task wizard"):
        tasks = window(r.state(), "lds::TTaskListForm")
        r.click(control(tasks, cls="QToolButton", text="New Task")["rect"])
        w = wizard_page("edtApplicationName")
        if wizard_shown:
            wizard_shown()
    with r.step("the program to run"):
        r.click(control(w, cls="QLineEdit", parent="edtApplicationName")["rect"])
        r.key("ctrl+a")  # it offers the program itself
        r.type("/bin/true")
        r.wait("the program as typed", lambda s: (w := window(s, "lds::TNewTaskWizard")) and control(
            w, cls="QLineEdit", parent="edtApplicationName", text="/bin/true"))
    with r.step("the task's name and a daily schedule"):
        w = wizard_next("edtTaskName")
        r.click(control(w, "edtTaskName")["rect"])
        r.type(name)
        r.key("Tab")
        r.wait("the focus in the schedule kinds", lambda s: (s["focus"] or {}).get("name") == "ComboBox1")
        r.key("Down")
        r.wait_control("Daily chosen", "lds::TNewTaskWizard", "ComboBox1", lambda c: c["text"] == "Daily")
    with r.step("Next through the time and the account to Finish"):
        wizard_next("tsTriggerDetails")
        wizard_next("edtAccount")
        w = wizard_next("lblTaskResult")
        if control(w, "lblTaskResult")["text"] != name:
            raise RoadFailed(f"the finish page names {control(w, 'lblTaskResult')['text']!r}")
        finish_task_wizard(r)
        row = r.wait_control("the task in the list", "lds::TTaskListForm", "ListView", lambda c: cell(c, name))
    return row


@road
def task_made_and_deleted(r):
    """A task made in the task wizard and deleted in the task list leaves the crontab byte for byte as it was."""
    before = b"# mine\r\n0 5 * * * backup"  # CR LF lines, the last one without its line break
    store = os.path.join(r.work, "crontab.txt")  # where the road's own crontab program keeps it (r.start())
    with open(store, "wb") as f:
        f.write(before)

    def crontab():
        with open(store, "rb") as f:
            return f.read()

    r.start()
    logon(r)
    with r.step("close the start window"):
        start = r.wait_window("the start window", "lds::TStartTaskDlg")
        r.click(control(start, "btnClose")["rect"])
        r.wait("the start window closes", lambda s: not window(s, "lds::TStartTaskDlg"))
    row = make_daily_task(r, "Road task")
    with r.step("the crontab holds the runner's line, every line ended"):
        made = crontab()
        if not made.startswith(before + b"\n") or not made.endswith(b"\n") or b" tick " not in made:
            raise RoadFailed(f"the crontab is {made!r}")
    with r.step("Delete the task, answering Yes"):
        r.click(cell(row, "Road task")["rect"])
        r.wait("the task selected", lambda s: (w := window(s, "lds::TTaskListForm")) and control(
            w, cls="QToolButton", text="Delete")["enabled"])
        tasks = window(r.state(), "lds::TTaskListForm")
        r.click(control(tasks, cls="QToolButton", text="Delete")["rect"])
        box = r.wait("the confirmation", lambda s: next(iter(message_boxes(s)), None))
        if "delete the selected task" not in message_text(box):
            raise RoadFailed(f"the question is {message_text(box)!r}")
        yes = control(box, cls="QPushButton", text="&Yes") or control(box, cls="QPushButton", text="Yes")
        r.click(yes["rect"])
        r.wait("the task leaves the list", lambda s: not message_boxes(s) and (w := window(s, "lds::TTaskListForm"))
               and not cell(control(w, "ListView"), "Road task"))
    with r.step("the crontab is byte for byte as it was"):
        after = crontab()
        if after != before:
            raise RoadFailed(f"the crontab was {before!r} and is {after!r}")
    with r.step("Escape closes the task list"):
        r.key("Escape")
        r.wait("the task list closes", lambda s: not window(s, "lds::TTaskListForm"))
    with r.step("Exit"):
        r.finish()


@road
def csv_page_defaults(r):
    """The CSV page's defaults give a file that python's csv reads as any CSV file: a value holding a
    comma stays one field."""
    collection_to_page(r, "CSV", "lds::TSaveTxtDlg")
    target = type_csv_name(r, "defaults.csv")
    run_from_summary(r, "lds::TSaveTxtDlg")
    with r.step("python's csv, with its own defaults, reads every record whole"):
        with open(target, newline="", encoding="utf-8-sig") as f:
            rows = list(csv.reader(f))
        head = rows[0]
        if any(len(row) != len(head) for row in rows[1:]):
            raise RoadFailed(f"records split apart: {rows}")
        notes = {row[head.index("name")]: row[head.index("note")] for row in rows[1:]}
        if notes.get("Ada Lovelace") != 'first, "programmer"':
            raise RoadFailed(f"Ada's note reads {notes.get('Ada Lovelace')!r}")
    close_and_exit(r)


@road
def excel_existing_workbook(r):
    """A sheet of an existing workbook written with the Excel page's defaults: the other sheets, a
    formula among them, stay as they were."""
    from openpyxl import Workbook, load_workbook
    book = os.path.join(r.out, "three.xlsx")
    wb = Workbook()
    wb.active.title = "Orders"
    wb["Orders"]["A1"], wb["Orders"]["A2"], wb["Orders"]["A3"] = "amount", 3, 4
    wb.create_sheet("Summary")["A1"] = "=SUM(Orders!A2:A3)"
    wb.create_sheet("Notes")["A1"] = "keep me"
    wb.save(book)

    def cells(path):
        with open(path, "rb") as f:
            b = load_workbook(f)
        return {ws.title: [list(row) for row in ws.iter_rows(values_only=True)] for ws in b.worksheets}
    before = cells(book)
    collection_to_page(r, "Excel", "lds::TSaveExcelDlg")
    with r.step("name the workbook, then choose its sheet Orders"):
        type_file_name(r, "lds::TSaveExcelDlg", book)
        r.key("Tab")
        r.wait_control("the workbook's sheets listed", "lds::TSaveExcelDlg", "cbbSheetName",
                       lambda c: c["text"] == "Orders")
        r.no_message("after the workbook was named")
        page = window(r.state(), "lds::TSaveExcelDlg")
        replace = control(page, "chkNewFile")
        if not replace["enabled"] or replace.get("checked"):
            raise RoadFailed(f"Replace Existing File shows {replace}")
    run_from_summary(r, "lds::TSaveExcelDlg")
    with r.step("openpyxl finds the other two sheets unchanged"):
        after = cells(book)
        for name in ("Summary", "Notes"):
            if after.get(name) != before[name]:
                raise RoadFailed(f"the sheet {name} holds {after.get(name)!r}, was {before[name]!r}")
        if "Ada Lovelace" not in str(after.get("Orders")):
            raise RoadFailed(f"the sheet Orders holds {after.get('Orders')!r}")
    close_and_exit(r)


def open_menu(s, command):
    """The open menu that holds the command."""
    return next((m for m in windows(s, "QMenu") if any(i["text"] == command for i in m.get("items", []))), None)


def ended_well(r):
    deadline = time.monotonic() + WAIT
    while not r.program.ended() and time.monotonic() < deadline:
        time.sleep(0.1)
    if not r.program.ended():
        raise RoadFailed(f"the program did not end within {WAIT:.0f} s")
    if r.program.proc.returncode != 0:
        raise RoadFailed(f"the program ended with status {r.program.proc.returncode}:\n{r.program.tail()}")


@road
def menus_by_keys(r):
    """The main window by keys alone: Alt+F opens File, F10 the menu bar and Right the next menu; a
    menu's underlined letter runs its command (Tools > Select Task, the tool bar's start window);
    Alt+F, X ends the program."""
    r.start()
    logon(r)
    close_start_window(r)
    with r.step("Alt+F opens the File menu, Escape closes it"):
        r.wait("the main window active", lambda s: (w := window(s, "lds::TMainForm")) and w["active"])
        r.key("alt+f")
        r.wait("the File menu", lambda s: open_menu(s, "Exit"))
        r.key("Escape")
        r.wait("the menu closes", lambda s: not windows(s, "QMenu"))
        r.key("Escape")  # the menu bar lets go of the keys too
    with r.step("F10 opens the menu bar, Right the Database menu"):
        r.key("F10")
        r.wait("the File menu", lambda s: open_menu(s, "Exit"))
        r.key("Right")
        r.wait("the Database menu", lambda s: open_menu(s, "Logon") and not open_menu(s, "Exit"))
        r.key("Escape")
        r.wait("the menu closes", lambda s: not windows(s, "QMenu"))
        r.key("Escape")
    with r.step("Alt+T, then T: Select Task shows the start window"):
        r.key("alt+t")
        r.wait("the Tools menu", lambda s: open_menu(s, "Select Task"))
        r.key("t")
        r.wait_window("the start window", "lds::TStartTaskDlg")
    close_start_window(r)
    with r.step("Alt+F, then X ends the program"):
        r.wait("the main window active", lambda s: (w := window(s, "lds::TMainForm")) and w["active"])
        r.key("alt+f")
        r.wait("the File menu", lambda s: open_menu(s, "Exit"))
        r.key("x")
        ended_well(r)


@road
def convert_escape(r):
    """Escape on the convert page: during a run it asks to stop, and Return (the default, No) lets the
    run go on to its end; after the run Escape closes the wizard."""
    count = 60000  # a run long enough to be met by a key under the sanitizers
    with open(os.path.join(r.work, "many.json"), "w", encoding="utf-8") as f:
        for i in range(count):
            f.write(f'{{"_id": {i}, "name": "n{i}", "city": "c{i % 7}"}}\n')
    r.start(more_collections={"many": os.path.join(r.work, "many.json")})
    logon(r)
    start_export(r, "Export From Collection", "CSV")
    choose_collection(r, "many")
    with r.step("Next to the CSV page"):
        next_page(r, "lds::TOpenMongoCollectionDlg", "lds::TSaveTxtDlg")
    target = type_csv_name(r, "many.csv")
    with r.step("Run, then Escape on the convert page while it runs"):
        next_page(r, "lds::TSaveTxtDlg", SUMMARY)
        page = r.wait_window("the summary page", SUMMARY)
        r.click(control(page, "btnNext")["rect"])
        r.wait("the convert page, active, running", lambda s: (w := window(s, RUN)) and w["active"]
               and control(w, "btnStop")["enabled"])
        r.key("Escape")
        box = r.wait("the question, active", lambda s: next(
            (b for b in message_boxes(s) if b["active"] and "running" in message_text(b)), None))
        if "Stop it" not in message_text(box):
            raise RoadFailed(f"the question is {message_text(box)!r}")
    with r.step("Return answers No: the run goes on to its end"):
        r.key("Return")
        r.wait("the run ends", lambda s: not message_boxes(s) and (w := window(s, RUN))
               and control(w, "btnClose")["enabled"])
        memo = control(window(r.state(), RUN), "memOutput")["text"]
        if "Stopped" in memo:
            raise RoadFailed(f"the run stopped: {memo!r}")
        with open(target, newline="", encoding="utf-8-sig") as f:
            rows = list(csv.reader(f))
        if len(rows) != count + 1:
            raise RoadFailed(f"the file holds {len(rows)} rows, {count + 1} expected")
    with r.step("after the run Escape closes the wizard"):
        r.key("Escape")

        def answered(s):
            if not window(s, RUN):
                return True
            for box in message_boxes(s):  # whether to save the session: No
                no = control(box, cls="QPushButton", text="&No") or control(box, cls="QPushButton", text="No")
                if no:
                    r.click(no["rect"])
            return False
        r.wait("the wizard closes", answered)
    with r.step("Exit"):
        r.finish()


@road
def save_question_over_wizard(r):
    """Closing the wizard after a run asks whether to save the changed session, over the wizard: the
    question is modal, in front of the wizard and centred on it; a click on the wizard does nothing and
    leaves the question in front; No closes the wizard."""
    collection_to_page(r, "CSV", "lds::TSaveTxtDlg")
    run_csv(r, type_csv_name(r, "people.csv"))

    def question(s):
        return next((b for b in message_boxes(s) if message_text(b).startswith("Save changed session now?")), None)

    def in_front():
        return in_front_of(r, "QMessageBox", RUN)

    with r.step("Close asks whether to save the session, modal, in front of the wizard and centred on it"):
        r.click(control(window(r.state(), RUN), "btnClose")["rect"])
        box = r.wait("the question, active", lambda s: (b := question(s)) and b["active"] and b)
        stays(r, "the question in front of the wizard", in_front)
        s = r.state()
        box, wizard = question(s), window(s, RUN)
        if not box["modal"] or (s.get("modal") or {}).get("class") != "QMessageBox":
            raise RoadFailed(f"the question is not the modal window: {s.get('modal')}")
        frame, shown = wizard.get("frame") or wizard["rect"], box.get("frame") or box["rect"]
        centre = (shown["x"] + shown["w"] // 2, shown["y"] + shown["h"] // 2)
        if abs(centre[0] - (frame["x"] + frame["w"] // 2)) > 40 or \
                abs(centre[1] - (frame["y"] + frame["h"] // 2)) > 40:
            raise RoadFailed(f"the question at {shown} is not centred on the wizard at {frame}")
    with r.step("a click on the wizard does nothing: the question stays in front, the wizard stays"):
        memo = control(window(r.state(), RUN), "memOutput")
        r.click(memo["rect"])
        stays(r, "the question in front of the wizard after the click", in_front, seconds=1.5)
        r.click(control(window(r.state(), RUN), "btnClose")["rect"])
        stays(r, "one question, in front of the wizard, after a click on Close",
              lambda: len(message_boxes(r.state())) == 1 and in_front())
    with r.step("No closes the wizard"):
        box = question(r.state())
        no = control(box, cls="QPushButton", text="&No") or control(box, cls="QPushButton", text="No")
        r.click(no["rect"])
        r.wait("the wizard closes", lambda s: not window(s, RUN) and not message_boxes(s))
    with r.step("Exit"):
        r.finish()


def csv_page_of(r, name, documents, **start):
    """Starts on a collection <name> of the documents (JSON lines) and goes on to the CSV page of an export
    from it, typing <name>.csv there; the file's path."""
    path = os.path.join(r.work, name + ".json")
    with open(path, "w", encoding="utf-8") as f:
        f.write(documents)
    r.start(more_collections={name: path}, **start)
    logon(r)
    start_export(r, "Export From Collection", "CSV")
    choose_collection(r, name)
    with r.step("Next to the CSV page"):
        next_page(r, "lds::TOpenMongoCollectionDlg", "lds::TSaveTxtDlg")
    return type_csv_name(r, name + ".csv")


def date_format_cell(grid, field):
    """The Date Format cell of the field's row of the field map."""
    row = cell(grid, field, 1)["row"]
    return next(c for c in grid["cells"] if c["row"] == row and c["col"] == 3)


def type_date_form(r, date_cell, form, key):
    """Opens the Date Format cell's editor, types the form over what it holds and ends with the key."""
    r.click(date_cell["rect"], double=True)
    r.wait("the format's editor opens", lambda s: (s["focus"] or {}).get("class") in ("QLineEdit", "QComboBox"))
    r.key("ctrl+a")
    r.type(form)
    r.key(key)


@road
def date_format_typed(r):
    """The field map's Date Format cell shows the format found in a date column whole; a format typed
    into it is the form of every date of the column in the CSV file python's csv reads."""
    target = csv_page_of(r, "visits", '{"_id": 1, "who": "Ada", "when": {"$date": "2023-01-05T14:30:00Z"}}\n'
                                      '{"_id": 2, "who": "Nils", "when": {"$date": "1999-12-31T23:59:59.999Z"}}\n')

    def date_cell(grid):
        return date_format_cell(grid, "when")
    with r.step("the Date Format cell shows the format found, whole"):
        grid = r.wait_control("the field map", "lds::TSaveTxtDlg", "grdFields", lambda c: cell(c, "when", 1))
        found = date_cell(grid)
        if found["text"] != "yyyy-mm-ddThh24:mi:ss.fff":
            raise RoadFailed(f"the cell shows {found['text']!r}")
        room = found["textWidth"] + 2 * found["textMargin"]
        if found["rect"]["w"] < room:
            raise RoadFailed(f"the cell is {found['rect']['w']} px wide, its text with its margins {room} px: it is cut")
    with r.step("type a date format into the cell"):
        type_date_form(r, found, "dd/mm/yyyy hh24:mi:ss", "Return")
        r.wait_control("the cell holds the typed format", "lds::TSaveTxtDlg", "grdFields",
                       lambda g: date_cell(g)["text"] == "dd/mm/yyyy hh24:mi:ss")
    rows = run_csv(r, target)
    with r.step("python's csv reads each date in the typed form"):
        at = rows[0].index("when")
        dates = [row[at] for row in rows[1:]]
        if dates != ["05/01/2023 14:30:00", "31/12/1999 23:59:59"]:
            raise RoadFailed(f"the file holds the dates {dates}")
    close_and_exit(r)


@road
def excel_name_not_completed(r):
    """A workbook's name typed while a longer name of the list begins with it (people.xls while the
    existing people.xlsx is listed): Tab and Return keep the name as typed, and the page stays on a new
    workbook rather than switching to the listed one's sheets."""
    from openpyxl import Workbook
    listed = os.path.join(r.out, "people.xlsx")
    wb = Workbook()
    wb.active.title = "Mine"
    wb.active["A1"] = "keep me"
    wb.save(listed)
    quoted = listed.replace("\\", "\\\\").replace('"', '\\"')
    collection_to_page(r, "Excel", "lds::TSaveExcelDlg",
                       seed_registry='K "Software\\\\Korvell\\\\Lodestrand\\\\FileList"\nS "Item0" "' + quoted + '"\n')
    typed = os.path.join(r.out, "people.xls")
    with r.step("type the .xls name, then Tab: the name stays as typed, a new workbook"):
        type_file_name(r, "lds::TSaveExcelDlg", typed)
        r.wait("the name as typed, nothing added to it", lambda s: file_name_shown(r, "lds::TSaveExcelDlg") == typed)
        r.key("Tab")
        r.wait("the focus past the name",
               lambda s: (s["focus"] or {}).get("class") not in ("QLineEdit", "QComboBox", None))
        shown = file_name_shown(r, "lds::TSaveExcelDlg")
        if shown != typed:
            raise RoadFailed(f"the name became {shown!r}")
        page = window(r.state(), "lds::TSaveExcelDlg")
        if control(page, "chkNewFile")["enabled"] or control(page, "cbbSheetName")["text"] == "Mine":
            raise RoadFailed("the page took the listed workbook and its sheet")
        r.no_message("after Tab")
    with r.step("type the .xls name again, then Return: the summary names the typed file"):
        type_file_name(r, "lds::TSaveExcelDlg", typed)
        r.wait("the name as typed, nothing added to it", lambda s: file_name_shown(r, "lds::TSaveExcelDlg") == typed)
        r.key("Return")
        summary_page = r.wait_window("the summary page", SUMMARY)
        said = control(summary_page, "memSummary")["text"]
        if typed not in said or listed in said:
            raise RoadFailed(f"the summary says {said!r}")
    with r.step("Back: the page still shows the typed name"):
        r.click(control(summary_page, "btnBack")["rect"])
        r.wait_window("the Excel page", "lds::TSaveExcelDlg")
        shown = file_name_shown(r, "lds::TSaveExcelDlg")
        if shown != typed:
            raise RoadFailed(f"the name became {shown!r}")
    with r.step("Cancel leaves the listed workbook as it was"):
        cancel_wizard(r, "lds::TSaveExcelDlg")
        if os.path.exists(typed):
            raise RoadFailed(f"{typed} was written")
    with r.step("Exit"):
        r.finish()


@road
def map_space_on_name(r):
    """By keys in the field map (800x600 without a window manager, the full screen under one): on a row's
    Destination Column cell, Down to the next row, Space: the row's Include is cleared and its name stays
    (no name of one blank); the CSV file python's csv reads leaves the column out and has no column named
    by blanks."""
    target = csv_page_of(r, "three", '{"_id": 1, "a": 1, "b": "x", "c": 2.5}\n',
                         screen=(800, 600) if r.wm == "none" else SCREEN)

    def row_cell(grid, row, col):
        return next((c for c in grid["cells"] if c["row"] == row and c["col"] == col), None)
    with r.step("onto the first row's Destination Column cell"):
        grid = r.wait_control("the field map", "lds::TSaveTxtDlg", "grdFields", lambda c: row_cell(c, 1, 2))
        name = row_cell(grid, 1, 2)["text"]
        first = row_cell(grid, 0, 2)
        r.click(first["rect"])
        r.wait("the cell current, the grid focused", lambda s: (w := window(s, "lds::TSaveTxtDlg")) and (
            c := row_cell(control(w, "grdFields"), 0, 2)) and c.get("current") and
            (s["focus"] or {}).get("name") == "grdFields")
    with r.step("Down, then Space: the row is left out, its name stays"):
        r.key("Down")
        r.wait("the next row current", lambda s: (w := window(s, "lds::TSaveTxtDlg")) and (
            c := row_cell(control(w, "grdFields"), 1, 2)) and c.get("current"))
        r.key("space")
        grid = r.wait_control("the row unticked", "lds::TSaveTxtDlg", "grdFields",
                              lambda g: row_cell(g, 1, 0).get("check") == 0)
        if row_cell(grid, 1, 2)["text"] != name:
            raise RoadFailed(f"the name is {row_cell(grid, 1, 2)['text']!r}, was {name!r}")
        if (r.state()["focus"] or {}).get("name") != "grdFields":
            raise RoadFailed("a cell editor took the key")
    rows = run_csv(r, target)
    with r.step("python's csv reads the file without the column, and no blank name"):
        if name in rows[0] or any(not h.strip() for h in rows[0]) or len(rows[0]) != 2:
            raise RoadFailed(f"the header is {rows[0]}")
    close_and_exit(r)


@road
def date_form_kept_as_typed(r):
    """Date forms typed into the field map that longer entries of the cell's list begin with
    (yyyy-mm-dd, mm/dd/yy) stay as typed at Tab and at Return, and the CSV file python's csv reads
    writes each date in its typed form."""
    target = csv_page_of(r, "visits", '{"_id": 1, "who": "Ada", "came": {"$date": "2023-01-11T14:30:00Z"}, '
                                      '"left": {"$date": "2023-01-11T16:45:00Z"}}\n')
    date_cell = date_format_cell
    for name, form, key in (("came", "yyyy-mm-dd", "Tab"), ("left", "mm/dd/yy", "Return")):
        with r.step(f"type {form} into the Date Format cell of {name}, then {key}"):
            grid = r.wait_control("the field map", "lds::TSaveTxtDlg", "grdFields", lambda c: cell(c, name, 1))
            type_date_form(r, date_cell(grid, name), form, key)
            # Tab goes on to edit the next cell; the form is in its own cell by then.
            shown = r.wait("the cell takes the edit", lambda s: (w := window(s, "lds::TSaveTxtDlg")) and (
                text := date_cell(control(w, "grdFields"), name)["text"]) != "yyyy-mm-ddThh24:mi:ss.fff" and text)
            if shown != form:
                raise RoadFailed(f"the cell holds {shown!r}")
            if (r.state()["focus"] or {}).get("name") != "grdFields":
                r.key("Escape")
                r.wait("the next cell's editor closes", lambda s: (s["focus"] or {}).get("name") == "grdFields")
    rows = run_csv(r, target)
    with r.step("python's csv reads each date in its typed form"):
        dates = [rows[1][rows[0].index(name)] for name in ("came", "left")]
        if dates != ["2023-01-11", "01/11/23"]:
            raise RoadFailed(f"the file holds the dates {dates}")
    close_and_exit(r)


@road
def main_window_small_screen(r):
    """On an 800x600 screen the main window lies wholly on it, its bottom edge too, with and without a
    window manager's frame."""
    r.start(screen=(800, 600))
    logon(r)
    close_start_window(r)
    with r.step("the main window's bottom edge is on the screen"):
        main = r.wait_window("the main window", "lds::TMainForm")
        frame = main.get("frame") or main["rect"]
        if frame["y"] + frame["h"] > 600 or frame["x"] + frame["w"] > 800:
            raise RoadFailed(f"the main window reaches {frame}")
        tree = control(main, "tvDB")
        if tree["rect"]["y"] + tree["rect"]["h"] > 600:
            raise RoadFailed(f"the tree reaches below the screen: {tree['rect']}")
    with r.step("Exit"):
        r.finish()


@road
def task_run_shown(r):
    """Run in the task list: "Last Run Time" and the result follow the run without Refresh; Cancel in
    Properties keeps the task selected, so Run, Delete and Properties stay enabled."""
    r.start()
    logon(r)
    close_start_window(r)
    row = make_daily_task(r, "Road run")
    with r.step("select the task, then Run"):
        r.click(cell(row, "Road run")["rect"])
        r.wait("Run enabled", lambda s: (w := window(s, "lds::TTaskListForm")) and control(
            w, cls="QToolButton", text="Run")["enabled"])
        r.click(control(window(r.state(), "lds::TTaskListForm"), cls="QToolButton", text="Run")["rect"])
    with r.step("the row shows the run and its result, without Refresh"):
        def shown(s):
            view = control(window(s, "lds::TTaskListForm"), "ListView")
            name = cell(view, "Road run", 0)
            row_cells = {c["col"]: c["text"] for c in view["cells"] if name and c["row"] == name["row"]}
            return row_cells if row_cells.get(3, "Never") != "Never" and row_cells.get(6) == "Exit code 0" else None
        r.wait("Last Run Time and the result in the row", shown)
    with r.step("Properties, then Cancel: the task stays selected"):
        tasks = window(r.state(), "lds::TTaskListForm")
        r.click(control(tasks, cls="QToolButton", text="Properties")["rect"])
        props = r.wait_window("the properties dialog", "lds::TPropsDlg")
        r.click(control(props, "btnCancel")["rect"])
        r.wait("the properties dialog closes", lambda s: not window(s, "lds::TPropsDlg"))
        tasks = window(r.state(), "lds::TTaskListForm")
        off = [t for t in ("Run", "Delete", "Properties") if not control(tasks, cls="QToolButton", text=t)["enabled"]]
        if off:
            raise RoadFailed(f"disabled after Cancel: {off}")
    with r.step("Escape closes the task list"):
        r.key("Escape")
        r.wait("the task list closes", lambda s: not window(s, "lds::TTaskListForm"))
    with r.step("Exit"):
        r.finish()


def world_people():
    """The documents of world/people, whose names and cities reach beyond Windows-1252."""
    with open(os.path.join(DATA, "world", "people.json"), encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def world_people_to_page(r, file_type, page_cls, name):
    """Logon to the database "world", Export From Collection of its people as file_type with the page's
    defaults, the file's name typed; gives the file's path."""
    r.start()
    logon(r, "world")
    start_export(r, "Export From Collection", file_type)
    choose_collection(r, "people")
    target = os.path.join(r.out, name)
    with r.step(f"Next to the {file_type} page, type the file name"):
        next_page(r, "lds::TOpenMongoCollectionDlg", page_cls)
        type_file_name(r, page_cls, target)
        r.wait("the name as typed", lambda s: file_name_shown(r, page_cls) == target)
    return target


@road
def tsv_page_defaults(r):
    """The TSV page's defaults give a file that python's csv reads as TSV (excel-tab) in UTF-8: a value
    holding a tab or a quote stays one field, and every letter stays."""
    target = world_people_to_page(r, "TSV", "lds::TSaveTxtDlg", "defaults.tsv")
    run_from_summary(r, "lds::TSaveTxtDlg")
    with r.step("python's csv (excel-tab, UTF-8) reads every record whole"):
        with open(target, newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f, dialect="excel-tab"))
        head = rows[0]
        if any(len(row) != len(head) for row in rows[1:]):
            raise RoadFailed(f"records split apart: {rows}")
        got = [{k: row[head.index(k)] for k in ("name", "city", "note")} for row in rows[1:]]
        want = [{k: d[k] for k in ("name", "city", "note")} for d in world_people()]
        if got != want:
            raise RoadFailed(f"the records read {got!r}, not {want!r}")
    close_and_exit(r)


@road
def json_page_defaults(r):
    """The JSON page's defaults give a file that python's json reads (UTF-8, RFC 8259) with every letter."""
    target = world_people_to_page(r, "JSON", "lds::TSaveJsonDlg", "defaults.json")
    run_from_summary(r, "lds::TSaveJsonDlg")
    with r.step("python's json reads the records, every letter as it was"):
        with open(target, encoding="utf-8") as f:
            data = json.load(f)
        records = data["people"] if isinstance(data, dict) else data
        got = [{k: d.get(k) for k in ("name", "city", "note")} for d in records]
        want = [{k: d[k] for k in ("name", "city", "note")} for d in world_people()]
        if got != want:
            raise RoadFailed(f"the records read {got!r}, not {want!r}")
    close_and_exit(r)


@road
def empty_password_refused(r):
    """On a later start the logon dialog has the last logon filled in and takes the typing in Password;
    left empty, the password is refused in the dialog, naming it, and no error report comes up."""
    def saved_logon(port):
        key = f"bob@127.0.0.1:{port}:world"
        return ('K "Software\\\\Korvell\\\\MongoList"\n'
                f'S "LastSourceServer" "{key}"\n'
                f'K "Software\\\\Korvell\\\\MongoList\\\\{key}"\n'
                'S "Host" "127.0.0.1"\n'
                f'I "Port" {port}\n'
                'S "Database" "world"\n'
                'S "Username" "bob"\n')
    r.start(seed_registry=saved_logon)
    with r.step("the logon dialog opens on the recent logon with the focus in Password"):
        r.wait("the logon dialog, active, bob filled in, the focus in Password",
               lambda s: (f := logon_form(s)) and f["active"] and control(f, "edUsername")["text"] == "bob" and
               (s["focus"] or {}).get("name") == "edPassword")
    with r.step("Return with no password is refused in the dialog, naming the password"):
        r.key("Return")
        box = r.wait("the refusal", lambda s: next(iter(message_boxes(s)), None))
        said = message_text(box)
        if 'names the user "bob" but no password' not in said:
            raise RoadFailed(f"the message says {said!r}")
        s = r.state()
        if window(s, "lds::TExceptionReportDlg"):
            raise RoadFailed("the error report window came up for a missing password")
        if not logon_form(s) or control(logon_form(s), "lblConnect")["text"] != "Not Connected.":
            raise RoadFailed("the dialog did not stay as it was")
    with r.step("Return closes the message, the typing goes to Password"):
        r.key("Return")
        r.wait("the message closes, the focus in Password", lambda s: not message_boxes(s) and
               (s["focus"] or {}).get("name") == "edPassword")
    with r.step("without the user name the logon goes through"):
        form = logon_form(r.state())
        r.click(control(form, "edUsername")["rect"])
        r.key("ctrl+a", "BackSpace")
        r.wait_control("the user name gone", "lds::TMongoLogonForm", "edUsername", lambda c: c["text"] == "")
        r.key("Return")
        r.wait("the logon dialog closes", lambda s: not logon_form(s))
        if window(r.state(), "lds::TExceptionReportDlg"):
            raise RoadFailed("the error report window came up")
    close_start_window(r)
    with r.step("Exit"):
        r.finish()


@road
def unreadable_collection(r):
    """A collection the reader cannot read (a MinKey value), picked on the Source page: the page says
    the collection, document, field and type, and the error report stays shut; another collection goes on."""
    said = 'Collection "unreadable", document 2 (_id 2): field "low" holds a MinKey value'

    def refusal(s):
        box = next(iter(message_boxes(s)), None)
        if box and said not in message_text(box):
            raise RoadFailed(f"the message says {message_text(box)!r}")
        return box

    def no_report():
        if window(r.state(), "lds::TExceptionReportDlg"):
            raise RoadFailed("the error report window came up for a data problem")

    r.start()
    logon(r, "world")
    start_export(r, "Export From Collection", "CSV")
    choose_collection(r, "unreadable")
    with r.step("the page says where the data cannot be read; no error report"):
        r.wait("the message", refusal)
        no_report()
        r.key("Return")
        r.wait("the message closes", lambda s: not message_boxes(s))
        no_report()
    with r.step("Next says it again and the page stays"):
        page = r.wait_window("the collection page", "lds::TOpenMongoCollectionDlg")
        r.click(control(page, "btnNext")["rect"])
        r.wait("the message again", refusal)
        r.key("Return")
        r.wait("the message closes, the page stays",
               lambda s: not message_boxes(s) and window(s, "lds::TOpenMongoCollectionDlg"))
        no_report()
    choose_collection(r, "people")
    with r.step("another collection goes on to the CSV page"):
        next_page(r, "lds::TOpenMongoCollectionDlg", "lds::TSaveTxtDlg")
        r.no_message("on the CSV page")
        no_report()
    with r.step("Cancel closes the wizard"):
        cancel_wizard(r, "lds::TSaveTxtDlg")
    with r.step("Exit"):
        r.finish()


def cancel_wizard(r, page, button="btnCancel"):
    """The page's button (Cancel, or Close after a run) closes the wizard; a question whether to stop a run or
    to save the session is answered No."""
    r.click(control(window(r.state(), page), button)["rect"])

    def closed(s):
        if not window(s, page):
            return True
        for box in message_boxes(s):
            no = control(box, cls="QPushButton", text="&No") or control(box, cls="QPushButton", text="No")
            if no:
                r.click(no["rect"])
        return False
    r.wait("the wizard closes", closed)


def frame_size(w):
    return (w["frame"]["w"], w["frame"]["h"])


def settled_frame(r, what, cls):
    """The frame size of a window once the window manager has framed it: active, and the same on two looks."""
    last = [None]

    def look(s):
        w = window(s, cls)
        if not w or not w["active"]:
            return None
        size, seen = frame_size(w), last[0]
        last[0] = size
        return size if size == seen else None
    return r.wait(what, look)


def same_size(r, sizes):
    """Every page the road passed shows at the one size, whatever the page."""
    seen = sorted(set(sizes.values()))
    if len(seen) != 1:
        raise RoadFailed("the wizard changed its size: " + ", ".join(f"{page} {w}x{h}" for page, (w, h) in sizes.items()))
    return seen[0]


def query_window(s):
    """The row's window: a view of the collection's first documents, which the export does not use."""
    return window(s, "QDialog", 'First documents of "people" - a view, not used by the export')


@road
def map_enter_is_next(r):
    """Export All Collections: Return on a row of the Map page goes on to the summary as Next does and opens
    no query window; Space on the row opens the row's query; the wizard keeps its size on every page."""
    r.start()
    logon(r)
    start_export(r, "Export All Collections", "CSV")
    sizes = {}
    with r.step("the collection list"):
        sizes["Open Source"] = frame_size(r.wait_window("the collection list", "lds::TSourceMongoCollectionListDlg"))
    with r.step("Next to the folder page, a folder typed"):
        page = next_page(r, "lds::TSourceMongoCollectionListDlg", "lds::TSaveTxtSetDlg")
        sizes["Target"] = frame_size(page)
        combo = control(page, cls="QComboBox", parent="edtDataFolder")
        r.click(combo["rect"], at=(20, combo["rect"]["h"] // 2))
        r.wait("the focus in the folder", lambda s: (s["focus"] or {}).get("window") == page["name"])
        r.key("ctrl+a")
        r.type(r.out)
        r.wait("the folder as typed", lambda s: (w := window(s, "lds::TSaveTxtSetDlg")) and control(
            w, cls="QComboBox", parent="edtDataFolder")["text"] == r.out)

    def row_of_people(s):
        w = window(s, "lds::TItemMapDlg")
        return w and cell(control(w, "grdTables"), "people", 1)

    def focus_row():
        name = r.wait("the row of people", row_of_people)
        r.click(name["rect"], at=(10, name["rect"]["h"] // 2))  # on the name, not on its "..." button
        r.wait("the row current, the grid focused", lambda s: (c := row_of_people(s)) and c.get("current")
               and (s["focus"] or {}).get("name") == "grdTables")

    with r.step("Next to the Map page"):
        sizes["Map"] = frame_size(next_page(r, "lds::TSaveTxtSetDlg", "lds::TItemMapDlg"))
    with r.step("Return on the row goes on to the summary; no query window"):
        focus_row()
        r.key("Return")
        sizes["Summary"] = frame_size(r.wait_window("the summary", SUMMARY))
        time.sleep(1)  # a query window would come within this
        if query_window(r.state()):
            raise RoadFailed("a query window opened")
        if window(r.state(), "lds::TItemMapDlg"):
            raise RoadFailed("the Map page is still shown")
    with r.step("Run: the convert page, at the same size after the run"):
        next_page(r, SUMMARY, "lds::TOutputAllDlg")
        page = r.wait("the run ends", lambda s: (w := window(s, "lds::TOutputAllDlg")) and control(
            w, "btnClose")["enabled"] and control(w, "memOutput")["text"].strip() and w)
        r.no_message("after the run")
        sizes["Convert"] = frame_size(page)
        if not os.path.exists(os.path.join(r.out, "people.csv")):
            raise RoadFailed(f"no people.csv in {r.out}: {os.listdir(r.out)}")
    with r.step("Back twice to the Map page"):
        r.click(control(window(r.state(), "lds::TOutputAllDlg"), "btnBack")["rect"])
        r.wait_window("the summary", SUMMARY)
        r.click(control(window(r.state(), SUMMARY), "btnBack")["rect"])
        r.wait_window("the Map page", "lds::TItemMapDlg")
    with r.step("Space on the row opens its view of the collection; Escape closes it"):
        focus_row()
        r.key("space")
        r.wait("the view of the collection", query_window)
        if window(r.state(), SUMMARY):
            raise RoadFailed("Space went on to the summary")
        r.key("Escape")
        r.wait("the view closes, the Map page stays",
               lambda s: not query_window(s) and window(s, "lds::TItemMapDlg"))
    with r.step("the wizard kept its size"):
        same_size(r, sizes)
    with r.step("Cancel closes the wizard"):
        cancel_wizard(r, "lds::TItemMapDlg")
    with r.step("Exit"):
        r.finish()


@road
def wizard_one_size(r):
    """The wizard keeps one size from page to page, the field map filled and a run made, and from
    format to format: a CSV export of a collection with dates (its field map shows their format), then an
    SQL one, open and page at the one size."""
    stamps = os.path.join(r.work, "stamps.json")
    with open(stamps, "w", encoding="utf-8") as f:
        for i in range(1, 4):
            f.write(json.dumps({"_id": i, "label": f"stamp {i}",
                                "when": {"$date": f"2022-09-0{i}T05:06:08.968Z"}}) + "\n")
    r.start(more_collections={"stamps": stamps})
    logon(r)
    sizes = {}
    start_export(r, "Export From Collection", "CSV")
    with r.step("the collection page"):
        sizes["CSV Source"] = settled_frame(r, "the collection page", "lds::TOpenMongoCollectionDlg")
    choose_collection(r, "stamps")
    with r.step("Next to the CSV page, its field map filled with the dates' format"):
        page = next_page(r, "lds::TOpenMongoCollectionDlg", "lds::TSaveTxtDlg")
        r.wait("the field map filled", lambda s: (w := window(s, "lds::TSaveTxtDlg")) and cell(
            control(w, "grdFields"), "when", 1))
        sizes["CSV Target"] = settled_frame(r, "the CSV page", "lds::TSaveTxtDlg")
    target = type_csv_name(r, "stamps.csv")
    with r.step("Next to the summary"):
        next_page(r, "lds::TSaveTxtDlg", SUMMARY)
        sizes["CSV Summary"] = settled_frame(r, "the summary", SUMMARY)
    with r.step("Run: the convert page"):
        next_page(r, SUMMARY, RUN)
        page = r.wait("the run ends", lambda s: (w := window(s, RUN)) and control(w, "btnClose")["enabled"]
                      and control(w, "memOutput")["text"].strip() and w)
        sizes["CSV Convert"] = frame_size(page)
        if not os.path.exists(target):
            raise RoadFailed(f"{target} was not written")
    with r.step("Back to the summary and to the CSV page"):
        r.click(control(window(r.state(), RUN), "btnBack")["rect"])
        sizes["CSV Summary again"] = settled_frame(r, "the summary", SUMMARY)
        r.click(control(window(r.state(), SUMMARY), "btnBack")["rect"])
        sizes["CSV Target again"] = settled_frame(r, "the CSV page", "lds::TSaveTxtDlg")
    with r.step("one size so far"):
        same_size(r, sizes)
    with r.step("Cancel closes the wizard"):
        cancel_wizard(r, "lds::TSaveTxtDlg")
    with r.step("File > Export From Collection, SQL"):
        r.menu_command("File", "Export From Collection")
        dialog = r.wait("Select Convert Type, active",
                        lambda s: (w := window(s, "lds::TSelectDestFileTypeDlg")) and w["active"] and w)
        r.click(control(dialog, cls="QRadioButton", text="SQL")["rect"])
        r.wait("SQL chosen", lambda s: (w := window(s, "lds::TSelectDestFileTypeDlg")) and control(
            w, cls="QRadioButton", text="SQL").get("checked"))
        r.click(control(dialog, "btnOK")["rect"])
        sizes["SQL Source"] = settled_frame(r, "the collection page", "lds::TOpenMongoCollectionDlg")
    choose_collection(r, "stamps")
    with r.step("Next to the SQL page"):
        next_page(r, "lds::TOpenMongoCollectionDlg", "lds::TSaveSqlDlg")
        sizes["SQL Target"] = settled_frame(r, "the SQL page", "lds::TSaveSqlDlg")
    with r.step("the same size whatever the format"):
        same_size(r, sizes)
    with r.step("Cancel closes the wizard"):
        r.click(control(window(r.state(), "lds::TSaveSqlDlg"), "btnCancel")["rect"])
        r.wait("the wizard closes", lambda s: not window(s, "lds::TSaveSqlDlg"))
    with r.step("Exit"):
        r.finish()


@road
def new_task_selected(r):
    """New Task in the task list: the task wizard opens centred on the list, and after Finish the new
    task's row is selected, so Run, Delete and Properties are enabled without a click on it."""
    r.start()
    logon(r)
    close_start_window(r)

    def centred(s):
        wizard, tasks = window(s, "lds::TNewTaskWizard"), window(s, "lds::TTaskListForm")
        if not wizard or not tasks:
            return None
        a, b = wizard["frame"], tasks["frame"]
        dx = (a["x"] + a["w"] // 2) - (b["x"] + b["w"] // 2)
        dy = (a["y"] + a["h"] // 2) - (b["y"] + b["h"] // 2)
        # A window manager frames a window after it was placed: its frame may lie up to a title bar's
        # height above the place asked for, as every window's does.
        title = wizard["frame"]["h"] - wizard["rect"]["h"]
        return (dx, dy) if abs(dx) <= 3 and -title - 3 <= dy <= 3 else None

    checked = []

    def wizard_shown():
        r.wait("the task wizard centred on the task list", centred)
        checked.append(True)

    row = make_daily_task(r, "Road new", wizard_shown)
    with r.step("the new task's row is selected; Run, Delete and Properties enabled"):
        if not checked:
            raise RoadFailed("the wizard's place was not looked at")
        name = cell(row, "Road new", 0)
        if not name.get("selected"):
            raise RoadFailed("the new task's row is not selected")
        tasks = window(r.state(), "lds::TTaskListForm")
        off = [t for t in ("Run", "Delete", "Properties") if not control(tasks, cls="QToolButton", text=t)["enabled"]]
        if off:
            raise RoadFailed(f"disabled after Finish: {off}")
    with r.step("Properties opens on the new task"):
        r.click(control(tasks, cls="QToolButton", text="Properties")["rect"])
        props = r.wait_window("the properties dialog", "lds::TPropsDlg")
        if props["title"] != "Road new Properties":
            raise RoadFailed(f"the properties dialog is {props['title']!r}")
        r.click(control(props, "btnCancel")["rect"])
        r.wait("the properties dialog closes", lambda s: not window(s, "lds::TPropsDlg"))
    with r.step("Escape closes the task list"):
        r.key("Escape")
        r.wait("the task list closes", lambda s: not window(s, "lds::TTaskListForm"))
    with r.step("Exit"):
        r.finish()


@road
def logon_refused_twice(r):
    """A password the server refuses twice: each time the dialog says why once (the second reason in
    the place of the first) and the typing goes to Password, all of it selected, so the password
    retyped there logs on."""
    r.start(server_args=["--user", "crm:bob:secret"])
    with r.step("type a logon with a wrong password"):
        type_logon(r, r.server.port)
        r.click(r.wait_control("the user name", "lds::TMongoLogonForm", "edUsername")["rect"])
        r.type("bob")
        r.key("Tab")
        r.wait("the focus in Password", lambda s: (s["focus"] or {}).get("name") == "edPassword")
        r.type("wrong")
        r.wait_control("the password as typed", "lds::TMongoLogonForm", "edPassword", lambda c: c["text"] == "wrong")
        r.click(r.wait_control("the database box", "lds::TMongoLogonForm", "cbbDatabase")["rect"])

    def refusals():
        """The refusals the program logged (its exception.log): a sign that a connect has ended."""
        count = 0
        for path in glob.glob(os.path.join(r.home, ".config", "*", "exception.log")):
            with open(path, encoding="utf-8", errors="replace") as f:
                count += f.read().count("Logon failed")
        return count

    def refused(password):
        """Return; the refusal said once, with the focus in Password."""
        before = refusals()
        r.key("Return")
        r.wait(f"the refusal of {password!r} logged", lambda s: refusals() > before)
        s = r.wait("the refusal said, the focus in Password", lambda s: (f := logon_form(s))
                   and control(f, "lblConnect")["text"] == "Cannot Connect." and control(f, "lblReason")["text"]
                   and (s["focus"] or {}).get("name") == "edPassword" and s)
        form = logon_form(s)
        reasons = [c for c in form["controls"] if "authenticate" in c["text"] and c.get("visible", True)]
        if len(reasons) != 1 or "bob" not in reasons[0]["text"]:
            raise RoadFailed(f"the dialog says {[c['text'] for c in reasons]!r} after {password!r}")
        if window(s, "lds::TExceptionReportDlg"):
            raise RoadFailed("the error report window came up for a refused password")
        r.no_message("for a refused password")
        return s

    with r.step("Return: the server refuses, the typing goes to Password"):
        refused("wrong")
    with r.step("the retyped password replaces the refused one; refused again, said once"):
        r.type("again")
        r.wait_control("the password retyped whole", "lds::TMongoLogonForm", "edPassword",
                       lambda c: c["text"] == "again")
        if control(logon_form(r.state()), "cbbDatabase")["text"] != "crm":
            raise RoadFailed("the typing reached the database box")
        refused("again")
    with r.step("the right password typed over it logs on"):
        r.type("secret")
        r.wait_control("the right password", "lds::TMongoLogonForm", "edPassword", lambda c: c["text"] == "secret")
        r.key("Return")
        r.wait("the logon dialog closes", lambda s: not logon_form(s))
    close_start_window(r)
    with r.step("Exit"):
        r.finish()


@road
def convert_slow_server(r):
    """Run on a server slow to answer: the convert page shows at once and says what the run waits for;
    Escape asks whether to stop, Yes ends the wait at once, no file is written and the wizard closes."""
    slow = os.path.join(r.work, "slow")
    r.start(server_args=["--find-delay-ms", "600000", "--delay-while", slow])
    logon(r)
    start_export(r, "Export From Collection", "CSV")
    choose_collection(r, "people")
    with r.step("Next to the CSV page"):
        next_page(r, "lds::TOpenMongoCollectionDlg", "lds::TSaveTxtDlg")
    target = type_csv_name(r, "people.csv")
    with r.step("the server turns slow; Run shows the convert page at once, saying what it waits for"):
        next_page(r, "lds::TSaveTxtDlg", SUMMARY)
        with open(slow, "w", encoding="utf-8") as f:
            f.write("slow\n")
        page = r.wait_window("the summary page", SUMMARY)
        r.click(control(page, "btnNext")["rect"])
        r.wait("the convert page, active, saying what it waits for, the summary gone",
               lambda s: (w := window(s, RUN)) and w["active"] and not window(s, SUMMARY)
               and "Reading the sample of collection \"people\": waiting for a reply from" in
               control(w, "lblMessage")["text"] and control(w, "btnStop")["enabled"])
    with r.step("Escape during the wait asks whether to stop"):
        r.key("Escape")
        box = r.wait("the question, active", lambda s: next(
            (b for b in message_boxes(s) if b["active"] and "running" in message_text(b)), None))
        if "Stop it" not in message_text(box):
            raise RoadFailed(f"the question is {message_text(box)!r}")
    with r.step("Yes ends the wait: no file, the wizard closes"):
        yes = control(box, cls="QPushButton", text="&Yes") or control(box, cls="QPushButton", text="Yes")
        r.click(yes["rect"])

        def answered(s):
            if not window(s, RUN):
                return True
            for b in message_boxes(s):  # whether to save the session: No
                no = control(b, cls="QPushButton", text="&No") or control(b, cls="QPushButton", text="No")
                if no and "running" not in message_text(b):
                    r.click(no["rect"])
            return False
        r.wait("the wizard closes while the server still holds its answer", answered)
        if os.path.exists(target):
            raise RoadFailed(f"{target} was written")
        if not os.path.exists(slow):
            raise RoadFailed("the server was let answer")
    with r.step("the server answers again; Exit"):
        os.remove(slow)
        r.finish()


@road
def next_slow_ping(r):
    """Next on a server slow to answer: the page says it checks that the server answers, with a Stop; keys
    pressed meanwhile do nothing, Escape ends the wait and the page stays, saying it stopped; once the server
    answers, Next goes on to the CSV page."""
    slow = os.path.join(r.work, "slow")
    page_cls = "lds::TOpenMongoCollectionDlg"
    r.start(server_args=["--command-delay-ms", "600000", "--delay-while", slow])
    logon(r)
    start_export(r, "Export From Collection", "CSV")
    choose_collection(r, "people")

    def said(s):
        w = window(s, page_cls)
        return w and (control(w, "lblWait") or {}).get("text", ""), w
    with r.step("the server turns slow; Next says the page checks the server, with a Stop"):
        with open(slow, "w", encoding="utf-8") as f:
            f.write("slow\n")
        page = r.wait_window("the collection page", page_cls)
        r.click(control(page, "btnNext")["rect"])
        r.wait("the page says its wait, with a Stop", lambda s: (t := said(s))[0] and
               "Checking that the server answers: waiting for a reply from" in t[0] and control(t[1], "btnStopWait"))
    with r.step("Return pressed during the wait does nothing; Escape ends the wait"):
        r.key("Return")
        r.key("Return")
        r.key("Escape")
        r.wait("the page says it stopped, its Stop gone", lambda s: (t := said(s))[0] and
               t[0].startswith("Stopped while waiting for a reply from") and not control(t[1], "btnStopWait"))
        time.sleep(1)
        s = r.state()
        if not window(s, page_cls) or window(s, "lds::TSaveTxtDlg"):
            raise RoadFailed("a key pressed during the wait acted once it ended")
        if not os.path.exists(slow):
            raise RoadFailed("the server was let answer")
    with r.step("the server answers; Next goes on to the CSV page"):
        os.remove(slow)
        next_page(r, page_cls, "lds::TSaveTxtDlg")
        cancel_wizard(r, "lds::TSaveTxtDlg")
    with r.step("Exit"):
        r.finish()


def box_said(r, what, test):
    """Waits for a message box whose text passes the test; gives the box."""
    def look(s):
        for box in message_boxes(s):
            if test(message_text(box)):
                return box
            raise RoadFailed(f"{what}: the message says {message_text(box)!r}")
        return None
    return r.wait(what, look)


def close_box(r):
    r.key("Return")
    r.wait("the message closes", lambda s: not message_boxes(s))


@road
def server_restarted_under_wizard(r):
    """The server goes away while the main window is open: the wizard's collection page says it could not
    list the collections, over the main window, and what to do; Next while the server is away says the
    connection is lost and how to go on. Once the server answers, opening the Collection list logs on again
    and lists them; a collection chosen there goes on to the CSV page."""
    r.start()
    logon(r)
    with r.step("the server stops; Export From Collection says the list could not be read, and what to do"):
        r.server.stop()
        start = r.wait_window("the start window", "lds::TStartTaskDlg")
        r.click(control(start, NEW_TASK_LINKS["Export From Collection"])["textRect"])
        dialog = r.wait("Select Convert Type, active",
                        lambda s: (w := window(s, "lds::TSelectDestFileTypeDlg")) and w["active"] and w)
        r.click(control(dialog, cls="QRadioButton", text="CSV")["rect"])
        r.click(control(dialog, "btnOK")["rect"])
        box = box_said(r, "the message that the list could not be read",
                       lambda t: t.startswith(f"The collections of MongoDB server 127.0.0.1:{r.server.port} could "
                                              "not be read: "))
        text = message_text(box)
        if not text.endswith("Once the server answers, open the Collection list or press Next: the program logs "
                             "on again and lists them.") or "(" in text:
            raise RoadFailed(f"the message says {text!r}")
        main = window(r.state(), "lds::TMainForm")
        frame, shown = main.get("frame") or main["rect"], box.get("frame") or box["rect"]
        centre = (shown["x"] + shown["w"] // 2, shown["y"] + shown["h"] // 2)
        if abs(centre[0] - (frame["x"] + frame["w"] // 2)) > 40 or not frame["y"] < centre[1] < frame["y"] + frame["h"]:
            raise RoadFailed(f"the message at {shown} is not centred on the main window at {frame}")
        close_box(r)
    with r.step("Next while the server is away says the connection is lost and how to go on; the page stays"):
        page = r.wait_window("the collection page", "lds::TOpenMongoCollectionDlg")
        r.click(control(page, "btnNext")["rect"])
        box = box_said(r, "the message that the connection is lost",
                       lambda t: t.startswith(f"The connection to MongoDB server 127.0.0.1:{r.server.port} is lost"))
        if "Once the server answers, press Next again to log on again" not in message_text(box) or \
                "(" in message_text(box):
            raise RoadFailed(f"the message says {message_text(box)!r}")
        close_box(r)
        r.wait_window("the collection page stays", "lds::TOpenMongoCollectionDlg")
    with r.step("the server answers again"):
        r.server.start_again()
    # Opening the Collection list logs on again and lists the collections.
    choose_collection(r, "people")
    with r.step("nothing more is said"):
        r.no_message("after the list was read again")
    with r.step("Next goes on to the CSV page"):
        next_page(r, "lds::TOpenMongoCollectionDlg", "lds::TSaveTxtDlg")
        r.no_message("on the CSV page")
    with r.step("Cancel closes the wizard"):
        cancel_wizard(r, "lds::TSaveTxtDlg")
    with r.step("Exit"):
        r.finish()


@road
def logoff_logon_keys(r):
    """Logoff and Logon again from the Database menu: once the logon dialog has closed, the menus take
    the keys at once (Alt+F, F10), without a click on the main window, window manager or none."""
    r.start()
    logon(r)
    close_start_window(r)
    with r.step("Database > Logoff"):
        r.menu_command("Database", "Logoff")
        r.wait("logged off", lambda s: (w := window(s, "lds::TMainForm")) and w["title"] != "Lodestrand")
    with r.step("Database > Logon: the dialog opens centred on the main window; the saved logon, Return connects"):
        r.menu_command("Database", "Logon")
        s = r.wait("the logon dialog, active", lambda s: logon_form(s) and logon_form(s)["active"] and s)
        main, form = window(s, "lds::TMainForm"), logon_form(s)
        outer, inner = main.get("frame") or main["rect"], form.get("frame") or form["rect"]
        if abs((outer["x"] + outer["w"] // 2) - (inner["x"] + inner["w"] // 2)) > outer["w"] // 4 or not (
                outer["y"] <= inner["y"] and inner["y"] + inner["h"] <= outer["y"] + outer["h"]):
            raise RoadFailed(f"the logon dialog at {inner} is not centred on the main window at {outer}")
        r.key("Return")
        r.wait("the logon dialog closes, logged on",
               lambda s: not logon_form(s) and (w := window(s, "lds::TMainForm")) and w["title"] == "Lodestrand")
    with r.step("Alt+F opens the File menu at once"):
        r.wait("the main window active", lambda s: (w := window(s, "lds::TMainForm")) and w["active"])
        r.key("alt+f")
        r.wait("the File menu", lambda s: open_menu(s, "Exit"))
        r.key("Escape")
        r.wait("the menu closes", lambda s: not windows(s, "QMenu"))
        r.key("Escape")
    with r.step("F10 opens the menu bar"):
        r.key("F10")
        r.wait("the File menu", lambda s: open_menu(s, "Exit"))
        r.key("Escape")
        r.wait("the menu closes", lambda s: not windows(s, "QMenu"))
        r.key("Escape")
    with r.step("Alt+F, then X ends the program"):
        r.key("alt+f")
        r.wait("the File menu", lambda s: open_menu(s, "Exit"))
        r.key("x")
        ended_well(r)


@road
def collection_typed(r):
    """Typing "mix" in the collection list passes "minkey", whose document cannot be read, on the way to
    "mixed": the page reads only "mixed", once the typing stops, and says nothing of "minkey"."""
    files = {}
    for name, lines in (("minkey", ['{"_id": 1, "low": {"$minKey": 1}}']),
                        ("mixed", ['{"_id": 1, "n": 1}', '{"_id": 2, "n": "two"}', '{"_id": 3, "n": 3.5}'])):
        files[name] = os.path.join(r.work, name + ".json")
        with open(files[name], "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
    r.start(more_collections=files)
    logon(r)
    start_export(r, "Export From Collection", "CSV")
    with r.step("\"mix\" typed into the collection list: only mixed is read, nothing is said"):
        r.wait("the collection page, the focus in its list", lambda s: (w := window(s, "lds::TOpenMongoCollectionDlg"))
               and w["active"] and (s["focus"] or {}).get("name") == "cbbSourceCollection")
        r.type("mix")

        def shown(s):
            if message_boxes(s):
                raise RoadFailed(f"a message came up: {message_text(message_boxes(s)[0])!r}")
            page = window(s, "lds::TOpenMongoCollectionDlg")
            return (control(page, "cbbSourceCollection")["text"] == "mixed"
                    and control(page, "lblRows")["text"] == "3 Records")
        r.wait("the sample of mixed", shown)
        r.no_message("after the sample was read")
    with r.step("Next goes on to the CSV page"):
        next_page(r, "lds::TOpenMongoCollectionDlg", "lds::TSaveTxtDlg")
        r.no_message("on the CSV page")
    with r.step("Cancel closes the wizard"):
        cancel_wizard(r, "lds::TSaveTxtDlg")
    with r.step("Exit"):
        r.finish()


def stacking(r):
    """The X windows from the bottom of the stack to its top: as the window manager stacks its clients, or
    as the bare X server stacks the screen's windows."""
    env = dict(os.environ, DISPLAY=r.display.name)
    for tool in ("xprop", "xwininfo"):
        if not shutil.which(tool):
            raise RoadFailed(f"{tool} is needed (tools/setup.sh --tests installs it)")
    if r.display.wm:
        out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], env=env, check=True,
                             capture_output=True, text=True).stdout
        return [int(x, 16) for x in re.findall(r"0x[0-9a-f]+", out)]
    # xwininfo names the root's children from the top of the stack down.
    out = subprocess.run(["xwininfo", "-root", "-children"], env=env, check=True, capture_output=True,
                         text=True).stdout
    return [int(x, 16) for x in reversed(re.findall(r"^\s+(0x[0-9a-f]+) ", out, re.M))]


def in_front_of(r, cls, behind_cls):
    """Whether the window of the class is active and stacked above the window of the other class."""
    s = r.state()
    front, behind = window(s, cls), window(s, behind_cls)
    if not front or not behind or not front["active"]:
        return False
    order = stacking(r)
    ids = int(front["xid"]), int(behind["xid"])
    return all(i in order for i in ids) and order.index(ids[0]) > order.index(ids[1])


def stays(r, what, test, seconds=1.0):
    """Waits until the test holds, then checks that it still holds on every look for a while (what is
    wrong comes a moment after the right state was first seen)."""
    r.wait(what, lambda s: test())
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if not test():
            raise RoadFailed(f"{what}: no longer so")
        time.sleep(0.1)


def report_shut(r):
    if window(r.state(), "lds::TExceptionReportDlg"):
        raise RoadFailed("the error report window came up")


def lines_file(r, name, lines):
    path = os.path.join(r.work, name.replace("/", "-") + ".json")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return path


def rows_shown(r, what, rows):
    """Waits until the collection page's preview counts the rows; a message on the way fails."""
    def look(s):
        if message_boxes(s):
            raise RoadFailed(f"a message came up: {message_text(message_boxes(s)[0])!r}")
        if window(s, "lds::TExceptionReportDlg"):
            raise RoadFailed("the error report window came up")
        page = window(s, "lds::TOpenMongoCollectionDlg")
        return page and control(page, "lblRows")["text"] == rows
    r.wait(what, look)


@road
def server_restarted_under_source(r):
    """The server restarts under the Source page, a collection's preview shown: another collection chosen
    logs on again and shows its preview, with no message and no error report. With the server away, a
    collection chosen says the connection is lost; Escape closes that box and the wizard stays in front of the
    main window. Once the server answers, a collection chosen shows its preview and Next goes on."""
    items = lines_file(r, "items", ['{"_id": 1, "qty": 4}', '{"_id": 2, "qty": 5}', '{"_id": 3, "qty": 6}'])
    r.start(more_collections={"items": items})
    logon(r)
    start_export(r, "Export From Collection", "CSV")
    choose_collection(r, "people")
    with r.step("the preview of people"):
        rows_shown(r, "4 records of people", "4 Records")
    with r.step("the server restarts on its port"):
        r.server.stop()
        r.server.start_again()
    choose_collection(r, "items")
    with r.step("the preview of items: logged on again, nothing said, no error report"):
        rows_shown(r, "3 records of items", "3 Records")
        r.no_message("after logging on again")
        report_shut(r)
    with r.step("the server stops; people chosen says the connection is lost, no error report"):
        r.server.stop()
        page = r.wait_window("the collection page", "lds::TOpenMongoCollectionDlg")
        r.click(control(page, "cbbSourceCollection")["rect"])
        item = r.wait("the collection list drops down", lambda s: next(
            (c for w in windows(s, "QComboBoxPrivateContainer") for v in w["controls"] if v.get("cells") is not None
             for c in [cell(v, "people")] if c), None))
        time.sleep(0.5)  # as choose_collection: the opening click must not choose
        r.click(item["rect"])
        box = box_said(r, "the message that the connection is lost",
                       lambda t: t.startswith(f"The connection to MongoDB server 127.0.0.1:{r.server.port} is lost"))
        if "Once the server answers, choose the collection again to log on again." not in message_text(box):
            raise RoadFailed(f"the message says {message_text(box)!r}")
        report_shut(r)
    with r.step("Escape closes the message; the wizard stays active in front of the main window"):
        r.key("Escape")
        r.wait("the message closes", lambda s: not message_boxes(s))
        stays(r, "the collection page active, above the main window",
              lambda: in_front_of(r, "lds::TOpenMongoCollectionDlg", "lds::TMainForm"))
        report_shut(r)
    with r.step("the server answers again"):
        r.server.start_again()
    choose_collection(r, "items")
    with r.step("the preview of items"):
        rows_shown(r, "3 records of items", "3 Records")
    with r.step("Next goes on to the CSV page"):
        next_page(r, "lds::TOpenMongoCollectionDlg", "lds::TSaveTxtDlg")
        r.no_message("on the CSV page")
        report_shut(r)
    with r.step("Cancel closes the wizard"):
        cancel_wizard(r, "lds::TSaveTxtDlg")
    with r.step("Exit"):
        r.finish()


@road
def all_collections_unreadable(r):
    """Export All Collections of a database one of whose collections cannot be read (its first document holds
    a MinKey value), every collection ticked, CSV, one file each: Next goes on from the collection list, and
    the run writes the others, names the failed one and fills the overall bar; the error report stays shut."""
    files = {"trio/knot": lines_file(r, "trio/knot", ['{"_id": 1, "a": {"$minKey": 1}}', '{"_id": 2, "a": 2}']),
             "trio/north": lines_file(r, "trio/north", ['{"_id": 1, "a": "n1", "b": 10}', '{"_id": 2, "a": "n2"}']),
             "trio/south": lines_file(r, "trio/south", ['{"_id": 1, "a": "s1", "b": 20}'])}
    names = ("knot", "north", "south")
    r.start(more_collections=files)
    logon(r, "trio")
    start_export(r, "Export All Collections", "CSV")

    def ticks(s):
        page = window(s, "lds::TSourceMongoCollectionListDlg")
        grid = control(page, "grdCollectionList") if page else None
        if not grid:
            return None
        rows = {c["row"]: c["text"] for c in grid["cells"] if c["col"] == 1}
        return {rows.get(c["row"]): c.get("check") for c in grid["cells"] if c["col"] == 0}

    with r.step("the collection list: every collection ticked"):
        page = r.wait("the list of trio's collections",
                      lambda s: ticks(s) and set(ticks(s)) == set(names) and window(s, "lds::TSourceMongoCollectionListDlg"))
        r.click(control(page, "btnSelectAll")["rect"])
        r.wait("all three ticked", lambda s: (t := ticks(s)) and all(t.get(n) == 2 for n in names))
    with r.step("Next goes on to the folder page; nothing said, no error report"):
        page = next_page(r, "lds::TSourceMongoCollectionListDlg", "lds::TSaveTxtSetDlg")
        r.no_message("on the folder page")
        report_shut(r)
        combo = control(page, cls="QComboBox", parent="edtDataFolder")
        r.click(combo["rect"], at=(20, combo["rect"]["h"] // 2))
        r.wait("the focus in the folder", lambda s: (s["focus"] or {}).get("window") == page["name"])
        r.key("ctrl+a")
        r.type(r.out)
        r.wait("the folder as typed", lambda s: (w := window(s, "lds::TSaveTxtSetDlg")) and control(
            w, cls="QComboBox", parent="edtDataFolder")["text"] == r.out)
    with r.step("Next to the Map page, Next to the summary, Next runs"):
        next_page(r, "lds::TSaveTxtSetDlg", "lds::TItemMapDlg")
        next_page(r, "lds::TItemMapDlg", SUMMARY)
        next_page(r, SUMMARY, "lds::TOutputAllDlg")
        page = r.wait("the run ends", lambda s: (w := window(s, "lds::TOutputAllDlg")) and control(
            w, "btnClose")["enabled"] and control(w, "memOutput")["text"].strip() and w)
        report_shut(r)
    with r.step("the run names knot as failed, with why, and fills the overall bar"):
        said = control(page, "memOutput")["text"]
        why = ('Collection "knot", document 1 (_id 1): field "a" holds a MinKey value (BSON type 255), '
               "which cannot be read")
        if why not in said or "\nknot" not in said:
            raise RoadFailed(f"the output says {said!r}")
        bar = control(page, "pbBatch")
        if bar["value"] != bar["maximum"]:
            raise RoadFailed(f"the overall bar stands at {bar['value']} of {bar['maximum']}")
    with r.step("python's csv reads north and south with their values; no file of knot"):
        written = sorted(os.listdir(r.out))
        if "knot.csv" in written:
            raise RoadFailed(f"a file of knot was written: {written}")
        for name, records, values in (("north.csv", 2, {"n1", "n2", "10"}), ("south.csv", 1, {"s1", "20"})):
            if name not in written:
                raise RoadFailed(f"no {name} in {r.out}: {written}")
            with open(os.path.join(r.out, name), newline="", encoding="utf-8-sig") as f:
                rows = list(csv.reader(f))
            if len(rows) != 1 + records or not {"a", "b"} <= set(rows[0]) or not values <= set(sum(rows[1:], [])):
                raise RoadFailed(f"{name} reads as {rows}")
    with r.step("Close ends the wizard"):
        cancel_wizard(r, "lds::TOutputAllDlg", "btnClose")
    with r.step("Exit"):
        r.finish()


def x_frame(r, w):
    """The window's frame as the X server has it: the client's place (xwininfo) grown by the frame extents
    the window manager set (_NET_FRAME_EXTENTS); None while the manager has not said them."""
    env = dict(os.environ, DISPLAY=r.display.name)
    xid = w["xid"]
    extents = subprocess.run(["xprop", "-id", xid, "_NET_FRAME_EXTENTS"], env=env, capture_output=True,
                             text=True).stdout
    m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", extents)
    if not m:
        return None
    left, right, top, bottom = (int(v) for v in m.groups())
    info = subprocess.run(["xwininfo", "-id", xid], env=env, capture_output=True, text=True).stdout
    value = lambda name: int(re.search(name + r":\s*(-?\d+)", info).group(1))
    x, y = value("Absolute upper-left X"), value("Absolute upper-left Y")
    return {"x": x - left, "y": y - top, "w": value("Width") + left + right, "h": value("Height") + top + bottom,
            "extents": (left, right, top, bottom), "client": (x, y)}


def settled_x_frame(r, what, cls):
    """The page's X frame once the manager has framed it and it stays put on two looks."""
    last = [None]

    def look(s):
        w = window(s, cls)
        if not w or not w["active"]:
            return None
        frame, seen = x_frame(r, w), last[0]
        last[0] = frame
        return frame if frame and frame == seen else None
    return r.wait(what, look)


@road
def wizard_frame_small_screen(r):
    """At 800x600 under a window manager every page of the wizard has its frame (title bar and all) on
    the screen, as the X server has it, and the pages sit where the first one did: the window does not jump."""
    if r.wm != "openbox":
        raise RoadFailed("this road looks at a window manager's frame: run it with --wm openbox")
    r.start(screen=(800, 600))
    logon(r)
    start_export(r, "Export From Query", "CSV")
    frames = {}

    def look(page, cls):
        frame = settled_x_frame(r, f"the {page} page framed", cls)
        if frame["x"] < 0 or frame["y"] < 0 or frame["x"] + frame["w"] > 800 or frame["y"] + frame["h"] > 600:
            raise RoadFailed(f"the {page} page's frame is not wholly on the screen: {frame}")
        if frame["extents"][2] <= 0:
            raise RoadFailed(f"the {page} page has no title bar: {frame}")
        frames[page] = frame

    with r.step("the query page's frame"):
        look("query", "lds::TOpenMongoQueryDlg")
    with r.step("Run Query and Next: the CSV page's frame"):
        page = window(r.state(), "lds::TOpenMongoQueryDlg")
        r.click(control(page, "edtQuery")["rect"])
        r.type("db.people.find({})")
        r.click(control(page, "btnShowData")["rect"])
        r.wait_control("the documents shown", "lds::TOpenMongoQueryDlg", "memData", lambda c: "Ada" in c["text"])
        next_page(r, "lds::TOpenMongoQueryDlg", "lds::TSaveTxtDlg")
        look("CSV", "lds::TSaveTxtDlg")
    type_csv_name(r, "people.csv")
    with r.step("Next: the summary's frame"):
        next_page(r, "lds::TSaveTxtDlg", SUMMARY)
        look("summary", SUMMARY)
    with r.step("Run: the convert page's frame"):
        next_page(r, SUMMARY, RUN)
        r.wait("the run ends", lambda s: (w := window(s, RUN)) and control(w, "btnClose")["enabled"])
        look("convert", RUN)
    with r.step("the pages sit in one place"):
        places = {page: (f["x"], f["y"]) for page, f in frames.items()}
        if len(set(places.values())) != 1:
            raise RoadFailed(f"the window moved from page to page: {places}")
    close_and_exit(r)


@road
def query_edited_not_run(r):
    """Export From Query to CSV: a query run and Next, Back, the text replaced by another collection's query
    and Next without Run Query: the CSV page and the file are the new query's, as python's csv reads it."""
    things = os.path.join(r.work, "things.json")
    with open(things, "w", encoding="utf-8") as f:
        for i, (label, qty) in enumerate((("pen", 2), ("cup", 5), ("box", 7)), 1):
            f.write(json.dumps({"_id": i, "label": label, "qty": qty}) + "\n")
    r.start(more_collections={"things": things})
    logon(r)
    start_export(r, "Export From Query", "CSV")
    with r.step("run the query of people and Next"):
        page = r.wait("the query page, active", lambda s: (w := window(s, "lds::TOpenMongoQueryDlg")) and w["active"] and w)
        r.click(control(page, "edtQuery")["rect"])
        r.type("db.people.find({})")
        r.click(control(page, "btnShowData")["rect"])
        r.wait_control("the documents shown", "lds::TOpenMongoQueryDlg", "memData", lambda c: "Ada" in c["text"])
        next_page(r, "lds::TOpenMongoQueryDlg", "lds::TSaveTxtDlg")
    with r.step("Back, the text replaced by the query of things, Next without Run Query"):
        r.click(control(window(r.state(), "lds::TSaveTxtDlg"), "btnBack")["rect"])
        page = r.wait("the query page, active", lambda s: (w := window(s, "lds::TOpenMongoQueryDlg")) and w["active"] and w)
        r.click(control(page, "edtQuery")["rect"])
        r.key("ctrl+a")
        r.type("db.things.find({})")
        r.wait_control("the query as typed", "lds::TOpenMongoQueryDlg", "edtQuery",
                       lambda c: c["text"] == "db.things.find({})")
        next_page(r, "lds::TOpenMongoQueryDlg", "lds::TSaveTxtDlg")
        r.no_message("after Next")
        name = file_name_shown(r, "lds::TSaveTxtDlg")
        if "people" in name:
            raise RoadFailed(f"the CSV page offers the file of the query before: {name}")
    rows = run_csv(r, type_csv_name(r, "things.csv"))
    with r.step("the file holds the things, under their own fields alone"):
        if sorted(rows[0]) != ["label", "qty"] and sorted(rows[0]) != ["_id", "label", "qty"]:
            raise RoadFailed(f"the file's header is {rows[0]}")
        labels = sorted(row[rows[0].index("label")] for row in rows[1:])
        if labels != ["box", "cup", "pen"]:
            raise RoadFailed(f"the file holds {rows}")
    close_and_exit(r)


def main(argv):
    if len(argv) == 2 and argv[1] == "list":
        print("\n".join(ROADS))
        return 0
    wm = "openbox"
    if len(argv) == 5 and argv[3] == "--wm":
        wm = argv.pop(4)
        argv.pop(3)
    if len(argv) != 3 or argv[1] not in ROADS or wm not in WINDOW_MANAGERS:
        print(__doc__, file=sys.stderr)
        print("roads: " + ", ".join(ROADS), file=sys.stderr)
        return 2
    r = Road(argv[1], os.path.abspath(argv[2]), wm)
    ok = False
    try:
        ROADS[argv[1]](r)
        ok = True
    except RoadFailed as e:
        print(e, file=sys.stderr)
        if r.program:
            print("the program's last output:\n" + r.program.tail(), file=sys.stderr)
    finally:
        r.close()
        if ok:
            shutil.rmtree(r.work, ignore_errors=True)
        else:
            print("kept: " + r.work, file=sys.stderr)
    return 0 if ok else 1


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main(sys.argv))
