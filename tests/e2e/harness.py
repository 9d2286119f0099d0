"""End-to-end harness: the real executable in a real X server (Xvfb), driven with xdotool as a
person would, keyboard and mouse."""
import json
import os
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time

CAPTION = "Teste de Terminais e Displays RS-232"


class Timeout(AssertionError):
    pass


def read_state(path):
    """The state file equipamento-virtual keeps (--arquivo-estado); None until it is whole."""
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def _vanished_errors():
    # An accessible object can go between listing a window's children and asking one of them
    # its role (a label replaced while the probe walks the tree): the next probe sees the new one.
    try:
        from gi.repository import GLib
        return (GLib.GError,)
    except ImportError:
        return ()


VANISHED = _vanished_errors()


def wait_for(what, probe, timeout=10.0, interval=0.05):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = probe()
        except VANISHED as error:
            last = error
        else:
            if last:
                return last
        time.sleep(interval)
    raise Timeout(f"timed out waiting for {what} (last: {last!r})")


class XServer:
    def __init__(self, screen="1024x768x24"):
        self.screen = screen
        self.display = None
        self.proc = None

    def __enter__(self):
        # The server picks a free display itself and names it on a pipe: two servers started at
        # once (tests run side by side) can never take the same number. -noreset: by default the
        # server resets whenever its last client leaves (an xdotool call), and a program
        # connecting just then is turned away.
        reader, writer = os.pipe()
        try:
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(writer), "-screen", "0", self.screen, "-nolisten",
                 "tcp", "-noreset"], pass_fds=(writer,), stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            os.close(writer)
            writer = None
            named = b""
            deadline = time.monotonic() + 20
            while not named.endswith(b"\n"):
                ready, _, _ = select.select([reader], [], [], max(0, deadline - time.monotonic()))
                chunk = os.read(reader, 16) if ready else b""
                if not chunk:
                    self.proc.kill()
                    self.proc.wait(5)
                    raise RuntimeError("the X server did not start")
                named += chunk
        finally:
            os.close(reader)
            if writer is not None:
                os.close(writer)
        self.display = f":{int(named)}"
        return self

    def __exit__(self, *exc):
        if self.proc:
            self.proc.terminate()
            self.proc.wait(5)

    def env(self, **extra):
        env = dict(os.environ)
        env.pop("AT_SPI_BUS_ADDRESS", None)
        env.update(DISPLAY=self.display, QT_QPA_PLATFORM="xcb", LANG="C.UTF-8")
        env.update(extra)
        return env

    def xdotool(self, *args):
        out = subprocess.run(["xdotool", *map(str, args)], env=self.env(), capture_output=True,
                             text=True, timeout=20)
        return out.stdout.strip()

    def screenshot(self, path, window="root"):
        subprocess.run(["import", "-window", str(window), path], env=self.env(), check=True,
                       timeout=30)

    def steady_screenshot(self, path, window="root", pause=0.2, timeout=20):
        """A picture taken once two in a row are the same: windows repaint on their own time."""
        shots = []

        def steady():
            time.sleep(pause)
            self.screenshot(path, window)
            with open(path, "rb") as f:
                shots.append(f.read())
            return len(shots) > 1 and shots[-1] == shots[-2]
        wait_for("a steady screen", steady, timeout)

    def geometry(self, window):
        out = self.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return {k: int(v) for k, v in values.items() if v.lstrip("-").isdigit()}

    def compose(self, whole, top_left, below_it, right, out, background, margin):
        """Of the screenshot whole: two windows one over the other at the left and a third at
        the right, tops aligned, on a plain ground (the README's pictures)."""
        subprocess.run(["convert", "-respect-parentheses", "-background", background,
                        "(",
                        "(", whole, "-crop", self.region(top_left), "+repage", ")",
                        "(", whole, "-crop", self.region(below_it), "+repage",
                        "-gravity", "North", "-splice", f"0x{margin}", ")",
                        "-gravity", "West", "-append", ")",
                        "(", whole, "-crop", self.region(right), "+repage",
                        "-gravity", "West", "-splice", f"{margin}x0", ")",
                        "-gravity", "North", "+append",
                        "-bordercolor", background, "-border", str(margin), "-strip", out],
                       check=True)

    def region(self, window):
        """The window's place on the screen as ImageMagick's -crop takes it."""
        g = self.geometry(window)
        return f"{g['WIDTH']}x{g['HEIGHT']}+{g['X']}+{g['Y']}"


class App:
    """A copy of an executable in a folder of its own, so that its Config.ini lands there."""

    def __init__(self, x, executable, config=None, env=None):
        self.x = x
        self.extra_env = env or {}
        self.folder = tempfile.mkdtemp(prefix="testeserial-e2e-")
        self.exe = os.path.join(self.folder, os.path.basename(executable))
        shutil.copy2(executable, self.exe)
        self.config_path = os.path.join(self.folder, "Config.ini")
        if config is not None:
            with open(self.config_path, "wb") as f:
                f.write(config)
        self.proc = None
        self.window = None

    def start(self):
        self.proc = subprocess.Popen([self.exe], env=self.x.env(**self.extra_env), cwd="/",
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.window = wait_for("the main window",
                               lambda: self.x.xdotool("search", "--name", CAPTION).split("\n")[0],
                               20)
        # Without a window manager nothing becomes active until it is given the focus.
        self.x.xdotool("windowfocus", "--sync", self.window)
        return self

    def title(self):
        return self.x.xdotool("getwindowname", self.window)

    def wait_title(self, title, timeout=10):
        return wait_for(f"caption {title!r}", lambda: self.title() == title, timeout)

    def geometry(self):
        return self.x.geometry(self.window)

    def key(self, *keys):
        for k in keys:
            self.x.xdotool("key", "--window", self.window, "--clearmodifiers", k)
            time.sleep(0.05)

    def type(self, text):
        self.x.xdotool("type", "--window", self.window, "--delay", "20", text)

    def click(self, left, top):
        """A mouse click at a point of the client area (the design's coordinates)."""
        g = self.geometry()
        # The menu bar stands above the 360-pixel client area.
        y = g["HEIGHT"] - 360 + top
        self.x.xdotool("mousemove", "--window", self.window, left, y)
        self.x.xdotool("click", 1)
        time.sleep(0.1)

    def output(self):
        return self.proc.stdout.read().decode(errors="replace") if self.proc.stdout else ""

    def wait_exit(self, timeout=10):
        return self.proc.wait(timeout)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        if self.proc and self.proc.stdout:
            self.proc.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def click_screen(x, left, top):
    """A mouse click at a point of the screen, where the accessibility interface places controls."""
    # No --sync: it waits for a motion that never comes when the pointer is already there.
    x.xdotool("mousemove", left, top, "click", 1)
    time.sleep(0.1)


class Keys(threading.Thread):
    """The far end types count keys as fast as the line takes them and never reads a byte."""

    def __init__(self, master, count):
        super().__init__(daemon=True)
        self.master = master
        self.count = count
        self.sent = 0

    def run(self):
        block = b"k" * 512
        try:
            while self.sent < self.count:
                self.sent += os.write(self.master, block[:self.count - self.sent])
        except OSError:  # the line closed
            pass


def type_port(x, a11y, root, app, text):
    """The port typed into the main window's "Porta COM" box, as the technician types it."""
    box = a11y.find(root, "Porta COM", "combo box")
    click_screen(x, *a11y.center(box))
    app.key("ctrl+a")
    app.type(text)
    wait_for("the port typed", lambda: a11y.name(box) == text)
    return box


def open_guided(x, a11y, root, app):
    """Ctrl+T from the main window: (the guided window's node, its X window). A real key press:
    the window that opens takes the focus, and a key sent to a window no longer active would
    stay held down."""
    x.xdotool("windowfocus", "--sync", app.window)
    x.xdotool("key", "--clearmodifiers", "ctrl+t")
    guided = a11y.find(root, "Teste Guiado", "filler")
    window = wait_for("the guided window on the screen", lambda: x.xdotool(
        "search", "--onlyvisible", "--name", "^Teste Guiado$").split("\n")[0])
    return guided, window


def choose_script(x, a11y, root, guided, name):
    """A script picked from the guided window's list with the mouse."""
    combo = a11y.find(guided, "Padrão: Display Torre", "combo box")
    click_screen(x, *a11y.center(combo))
    click_screen(x, *a11y.center(a11y.find(root, name, "list item")))
    wait_for("the script chosen", lambda: a11y.name(combo) == name)
    return combo


class Driving:
    """What the end-to-end tests of a window do through the accessibility bus; the test has
    self.app (App), self.a11y (Accessibility) and self.x (XServer), one X server and bus a
    class, on a screen of `screen`."""

    screen = "1600x900x24"

    @classmethod
    def setUpClass(cls):
        cls.x = XServer(cls.screen).__enter__()
        cls.addClassCleanup(cls.x.__exit__, None, None, None)
        cls.a11y = Accessibility(cls.x).__enter__()
        cls.addClassCleanup(cls.a11y.__exit__, None, None, None)

    def type_port(self, text):
        return type_port(self.x, self.a11y, self.root, self.app, text)

    def open_guided(self):
        return open_guided(self.x, self.a11y, self.root, self.app)

    def choose_script(self, guided, name):
        return choose_script(self.x, self.a11y, self.root, guided, name)

    def stop_app(self):
        out = self.app.output() if self.app.proc and self.app.proc.poll() is not None else ""
        self.app.stop()
        if out.strip():
            print(out)

    def start_app(self, executable, roteiro=None, roteiro_file="roteiro.txt"):
        """Starts the program on the accessibility bus, with a script of its own in its
        "Roteiros" folder when one is given; self.root is its application node."""
        self.app = App(self.x, executable, env=self.a11y.env())
        self.addCleanup(self.stop_app)
        if roteiro is not None:
            os.makedirs(os.path.join(self.app.folder, "Roteiros"))
            with open(os.path.join(self.app.folder, "Roteiros", roteiro_file), "w",
                      encoding="utf-8") as f:
                f.write(roteiro)
        self.app.start()
        self.root = self.a11y.application("testeserial")

    def click(self, window, name, role="push button"):
        node = self.a11y.find(window, name, role)
        wait_for(f"{name!r} enabled and shown",
                 lambda: self.a11y.enabled(node) and self.a11y.showing(node))
        click_screen(self.x, *self.a11y.center(node))
        return node


class Accessibility:
    """A private D-Bus session with its accessibility bus, to read the window as a screen reader
    does: every control by its name, its caption, whether it is enabled and where it stands.
    AT-SPI joins one bus per process, so a test process uses one of these at a time."""

    def __init__(self, x):
        self.x = x
        self.address = None
        self.procs = []

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__()
            raise
        return self

    def _start(self):
        session = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=self.x.env(),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        self.procs.append(session)
        self.address = session.stdout.readline().strip()
        session.stdout.close()
        if not self.address:
            raise RuntimeError("the D-Bus session did not start")
        self.procs.append(subprocess.Popen(
            ["/usr/libexec/at-spi-bus-launcher"],
            env=self.x.env(DBUS_SESSION_BUS_ADDRESS=self.address), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True))
        # Until the launcher owns its name, asking for the bus would start a second one.
        from gi.repository import Gio, GLib
        bus = Gio.DBusConnection.new_for_address_sync(
            self.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

        def launcher_ready():
            reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameHasOwner",
                                  GLib.Variant("(s)", ("org.a11y.Bus",)), None,
                                  Gio.DBusCallFlags.NONE, 5000, None)
            return reply.unpack()[0]
        try:
            wait_for("the accessibility bus launcher", launcher_ready, 10)
        finally:
            bus.close_sync(None)
        # This process reads through the same session; AT-SPI reads the address when it connects.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.address
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        import pyatspi
        self.atspi = pyatspi
        self.desktop = pyatspi.Registry.getDesktop(0)

    def __exit__(self, *exc):
        # Each one leads a process group of its own: the bus launcher takes its bus and the
        # registry with it.
        for p in reversed(self.procs):
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait(5)
        self.procs = []

    def env(self):
        """What the program needs to show itself on the bus; AT_SPI_BUS_ADDRESS stays out, or
        Qt never joins it."""
        return {"DBUS_SESSION_BUS_ADDRESS": self.address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}

    def application(self, name, timeout=10):
        def probe():
            for i in range(self.desktop.childCount):
                a = self.desktop.getChildAtIndex(i)
                if a is not None and a.name == name:
                    return a
            return None
        return wait_for(f"application {name!r} on the accessibility bus", probe, timeout)

    @staticmethod
    def fresh(node):
        # Names and states are cached until an event that this process does not wait for.
        node.clear_cache()
        return node

    def descendants(self, node):
        self.fresh(node)
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                yield child
                yield from self.descendants(child)

    def find(self, root, name, role=None, timeout=10):
        """The control named `name` (its caption, or its label's text for a labelled box)."""
        def matches(node):
            if role is not None and node.getRoleName() != role:
                return False
            if node.name == name:
                return True
            for relation in node.getRelationSet():
                if relation.getRelationType() == self.atspi.RELATION_LABELLED_BY:
                    targets = [relation.getTarget(i) for i in range(relation.getNTargets())]
                    if any(t is not None and t.name == name for t in targets):
                        return True
            return False

        def probe():
            found = [n for n in self.descendants(root) if matches(n)]
            return found[0] if len(found) == 1 else None
        return wait_for(f"one control {name!r}" + (f" ({role})" if role else ""), probe, timeout)

    def name(self, node):
        return self.fresh(node).name

    def has_state(self, node, state):
        return self.fresh(node).getState().contains(state)

    def enabled(self, node):
        return self.has_state(node, self.atspi.STATE_ENABLED)

    def showing(self, node):
        return self.has_state(node, self.atspi.STATE_SHOWING)

    def checked(self, node):
        return self.has_state(node, self.atspi.STATE_CHECKED)

    def center(self, node):
        e = self.fresh(node).get_extents(self.atspi.DESKTOP_COORDS)
        if e.width <= 0 or e.height <= 0:
            raise AssertionError(f"{node.name!r} has no place on the screen")
        return e.x + e.width // 2, e.y + e.height // 2


class Equipment:
    """equipamento-virtual on a pseudo-terminal of its own, telling its whole state as one JSON
    line after every change; what is written to its standard input goes to the line as keys.
    `options` go to it as they are (--responde ...)."""

    def __init__(self, executable, tipo, *options):
        self.executable = executable
        self.tipo = tipo
        self.options = list(options)
        self.proc = None
        self.states = []
        self.ended = False
        self.errors = b""
        self.changed = threading.Condition()

    def __enter__(self):
        self.proc = subprocess.Popen(
            [self.executable, "--tipo", self.tipo, "--estado", "--sem-link", *self.options],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.readers = [threading.Thread(target=self._read, daemon=True),
                        threading.Thread(target=self._read_errors, daemon=True)]
        for reader in self.readers:
            reader.start()
        self.wait("its first state", lambda s: s.get("dispositivo"))
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        for reader in self.readers:
            reader.join(5)
        for pipe in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            pipe.close()

    def _read(self):
        for line in self.proc.stdout:
            state = json.loads(line)
            with self.changed:
                self.states.append(state)
                self.changed.notify_all()
        with self.changed:
            self.ended = True
            self.changed.notify_all()

    def _read_errors(self):
        self.errors = self.proc.stderr.read()

    @property
    def device(self):
        return self.states[0]["dispositivo"]

    def state(self):
        with self.changed:
            return self.states[-1] if self.states else {}

    def wait(self, what, predicate, timeout=10):
        """The latest state once `predicate` holds for it."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                last = self.states[-1] if self.states else {}
                if self.states and predicate(last):
                    return last
                left = deadline - time.monotonic()
                if left <= 0 or self.ended:
                    raise Timeout(f"timed out waiting for the equipment to show {what} "
                                  f"(last state: {json.dumps(last, ensure_ascii=False)})")
                self.changed.wait(min(left, 0.5))

    def keys(self, data):
        """Keys typed on the equipment's own keyboard (a terminal sends them to the line)."""
        self.proc.stdin.write(data)
        self.proc.stdin.flush()
