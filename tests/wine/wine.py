"""Harness for running the Windows build under Wine, shared by every Wine test.

    import sys, os; sys.path.insert(0, "<repo>/tests/wine")
    from wine import Session

    with Session(build) as wine:              # build: the Windows build's build-info.json
        line = wine.pty_port(5)                # COM5 is now a pseudo-terminal; `line` is its
                                               # master side (write/read_exactly/attributes)
        code, text = wine.qtest(exe, "-platform", "offscreen")   # a Qt Test .exe, see below
        proc = wine.start(exe)                 # any .exe; wine.run(...) waits for it

What a Session gives:
- A private WINEPREFIX in a temporary folder, created on entry, its wineserver kept alive for
  the session and killed on exit, the folder removed. Booting a prefix (wineboot) takes 20 s and
  more; when TESTESERIAL_WINE_TEMPLATE names a prefix booted once (`wine.py --template FOLDER`,
  CTest's fixture wine_prefix), the session copies it instead (a few seconds), its own COM port
  links and all, and the template is never written to. HOME, TMPDIR and the XDG
  folders point inside it, so nothing lands in the user's home or stays in /tmp.
  WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" (no Mono or Gecko download, no
  Linux menu entries for Start menu links), WINEDEBUG=-all.
- `display=True`: an Xvfb of its own (tests/e2e/harness.XServer) as the session's DISPLAY;
  otherwise no DISPLAY at all (run Qt programs with -platform offscreen).
- The build's Qt DLLs, mingw runtime DLLs, libpq and OpenSSL on the Windows PATH (WINEPATH) and
  its plugins (the PostgreSQL driver too) on QT_PLUGIN_PATH, so test executables run straight
  from the build folder. QT_* variables given to qtest/start/run reach the program (Wine
  passes them only as WINEQT_*; this does that).
- COM ports on pseudo-terminals: `pty_port(n)` makes a pty and links dosdevices/comN to its
  slave (`pty_port(n).loop_back()` sends back every byte, a loopback plug on the port); `pty_port(n, listed=True)` names it under HKLM\\Software\\Wine\\Ports instead and
  restarts Wine, so that it also shows in HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM like a real port.
- Qt Test executables: under Wine their standard output does not reach a pipe, so `qtest` runs
  them with `-o <file>,txt` and returns (exit code = failed tests, the report's text).

Windows tests that need the far end of a line (the equipment's side) use the line service:
`wine.line_service()` starts a TCP server on 127.0.0.1 that holds the masters of the session's
pty ports and answers one request per line; the .exe finds it through TESTESERIAL_LINE_SERVICE
("127.0.0.1:<port>:<token>", passed on by qtest/start/run) and sends the token first. The C++
client is tests/wine/linepeer.h (write, read, readExactly, attributes, hangUp of a COM port's
far end), so a Windows Qt Test checks exact bytes and line settings as tests/common/pty.h does on
Linux. Requests (hex is two digits a byte, no blanks; replies are "ok ..." or "error <text>"):
    write COM5 1B41                 -> ok
    read COM5 <quiet ms> <max ms>   -> ok <hex>     everything until the line is quiet
    readexactly COM5 <n> <max ms>   -> ok <hex>     stops at n bytes or max ms
    attributes COM5                 -> ok baud=9600 data=8 parity=none stop=1 ixon=0 ixoff=0
                                       crtscts=0
    hangup COM5                     -> ok           closes the master: the device is gone
    discard COM5                    -> ok           drops what arrived so far
"""
import json
import os
import secrets
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import Timeout, XServer, wait_for  # noqa: E402,F401

WINE = shutil.which("wine") or "/usr/bin/wine"
WINESERVER = shutil.which("wineserver") or "/usr/bin/wineserver"
LINE_SERVICE_VARIABLE = "TESTESERIAL_LINE_SERVICE"


def windows_path(path):
    """A Unix path as Windows programs under Wine see it (drive Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def build_info_path():
    """build-info.json of the Windows build named by TESTESERIAL_WINDOWS_BUILD (the Linux
    build's CTest sets it), else build-win/ beside this repository's build."""
    build = os.environ.get("TESTESERIAL_WINDOWS_BUILD") or os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "build-win")
    return os.path.join(build, "build-info.json")


def load_build(info_path):
    """The Windows build's description, written by its CMake (build-info.json)."""
    if not os.path.isfile(info_path):
        raise SystemExit(f"No Windows build at {os.path.dirname(info_path)}: "
                         "scripts/setup.sh builds it (./test does).")
    with open(info_path, encoding="utf-8") as f:
        return json.load(f)


class Pty:
    """A pseudo-terminal whose slave a Windows program opens as a COM port; the test holds the
    master and sees the exact bytes on the line."""

    def __init__(self):
        self.master, self._slave_keep = os.openpty()
        self.slave_path = os.ttyname(self._slave_keep)
        # Raw on both sides until the program sets the line: no echo, no line editing.
        tty.setraw(self.master)
        tty.setraw(self._slave_keep)

    def write(self, data):
        view = memoryview(data)
        while view:
            _, writable, _ = select.select([], [self.master], [], 5)
            if not writable:
                raise Timeout("the line takes no more bytes")
            view = view[os.write(self.master, view):]

    def _read_some(self, timeout, most=4096):
        if self.master < 0:
            return b""
        readable, _, _ = select.select([self.master], [], [], max(timeout, 0))
        if not readable:
            return b""
        try:
            return os.read(self.master, most)
        except OSError:  # EIO: no one holds the slave right now
            time.sleep(min(timeout, 0.01))
            return b""

    def read(self, quiet=0.1, limit=3.0):
        """Everything that arrives until the line has been quiet for `quiet` seconds (from the
        start, too), at most `limit` seconds in all."""
        data = b""
        deadline = time.monotonic() + limit
        quiet_until = time.monotonic() + quiet
        while True:
            now = time.monotonic()
            if now >= deadline or now >= quiet_until:
                return data
            chunk = self._read_some(min(quiet_until, deadline) - now)
            if chunk:
                data += chunk
                quiet_until = time.monotonic() + quiet

    def read_exactly(self, count, limit=3.0):
        """Reads until exactly `count` bytes have come (never more) or `limit` seconds pass."""
        data = b""
        deadline = time.monotonic() + limit
        while len(data) < count:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            data += self._read_some(min(left, 0.05), count - len(data))
        return data

    def discard(self):
        while self._read_some(0):
            pass

    def attributes(self):
        """The line settings the program set, read on the slave side."""
        iflag, _, cflag, _, ispeed, _, _ = termios.tcgetattr(self._slave_keep)
        sizes = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}
        if not cflag & termios.PARENB:
            parity = "none"
        elif cflag & termios.CMSPAR:
            parity = "mark" if cflag & termios.PARODD else "space"
        else:
            parity = "odd" if cflag & termios.PARODD else "even"
        return {
            "baud": _BAUDS.get(ispeed, ispeed),
            "data": sizes[cflag & termios.CSIZE],
            "parity": parity,
            "stop": 2 if cflag & termios.CSTOPB else 1,
            "ixon": int(bool(iflag & termios.IXON)),
            "ixoff": int(bool(iflag & termios.IXOFF)),
            "crtscts": int(bool(cflag & termios.CRTSCTS)),
        }

    def loop_back(self):
        """From now on every byte the program sends comes back at once, as through a loopback
        plug on the port."""
        def run():
            while not self._looping.is_set():
                data = self._read_some(0.02)
                if data:
                    self.write(data)
        self._looping = threading.Event()
        self._loop = threading.Thread(target=run, daemon=True)
        self._loop.start()

    def hang_up(self):
        """Closes the master: whoever holds the slave finds the device gone."""
        if getattr(self, "_loop", None):
            self._looping.set()
            self._loop.join(5)
            self._loop = None
        if self.master >= 0:
            os.close(self.master)
            self.master = -1

    def close(self):
        self.hang_up()
        if self._slave_keep >= 0:
            os.close(self._slave_keep)
            self._slave_keep = -1


_BAUDS = {getattr(termios, f"B{rate}"): rate for rate in (
    50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600,
    115200, 230400, 460800, 500000, 576000, 921600, 1000000, 1152000, 1500000, 2000000)}


TEMPLATE_VARIABLE = "TESTESERIAL_WINE_TEMPLATE"


def make_home(home):
    for sub in ("", ".config", ".local/share", ".cache", "run", "tmp"):
        os.makedirs(os.path.join(home, sub), exist_ok=True)
    os.chmod(os.path.join(home, "run"), 0o700)


def base_environment(prefix, home):
    """Wine's environment for a prefix whose user's home is `home`: nothing of the host's Wine,
    desktop session or Qt settings."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("WINE", "XDG_", "DBUS_", "AT_SPI", "QT_", "DISPLAY"))}
    env.update(
        HOME=home,
        XDG_CONFIG_HOME=os.path.join(home, ".config"),
        XDG_DATA_HOME=os.path.join(home, ".local/share"),
        XDG_CACHE_HOME=os.path.join(home, ".cache"),
        XDG_RUNTIME_DIR=os.path.join(home, "run"),
        TMPDIR=os.path.join(home, "tmp"),  # Debian's wineserver keeps its socket there
        WINEPREFIX=prefix,
        WINEARCH="win64",
        # No Mono or Gecko download; no menu entries on the Linux desktop for Start menu links.
        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d",
        WINEDEBUG="-all",
        LANG="C.UTF-8",
    )
    return env


def _wine_version():
    return subprocess.run([WINE, "--version"], capture_output=True, text=True,
                          timeout=60).stdout.strip()


def _template_stamp(folder):
    return os.path.join(folder, "booted-by")


def template_ready(folder):
    """Whether `folder` holds a prefix booted by this Wine (a Wine upgraded since is booted
    again)."""
    try:
        with open(_template_stamp(folder), encoding="utf-8") as f:
            return f.read() == _wine_version()
    except OSError:
        return False


def prepare_template(folder):
    """Boots a prefix in `folder` once for every session to copy; one booted by this Wine is
    kept."""
    if template_ready(folder):
        print(f"The prefix in {folder} is ready ({_wine_version()})")
        return
    shutil.rmtree(folder, ignore_errors=True)
    prefix, home = os.path.join(folder, "prefix"), os.path.join(folder, "home")
    os.makedirs(prefix)
    make_home(home)
    env = base_environment(prefix, home)
    started = time.monotonic()
    boot = subprocess.run([WINE, "wineboot", "-i"], env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    # The server writes the registry when it ends, a few seconds after its last program.
    subprocess.run([WINESERVER, "-w"], env=env, timeout=120)
    if boot.returncode != 0 or not os.path.isdir(os.path.join(prefix, "drive_c")):
        raise SystemExit("wineboot failed: " + boot.stdout.decode(errors="replace"))
    with open(_template_stamp(folder), "w", encoding="utf-8") as f:
        f.write(_wine_version())
    print(f"Booted a prefix in {folder} in {time.monotonic() - started:.1f} s")


def copy_template(folder, prefix, home):
    """A copy of the booted prefix as the session's own. Wine links the user's folders
    (Documents, Desktop...) to the home it booted with: they are linked to the session's home."""
    subprocess.run(["cp", "-a", os.path.join(folder, "prefix"), prefix], check=True, timeout=300)
    template_home = os.path.join(folder, "home")
    for directory, folders, files in os.walk(prefix):
        for name in folders + files:
            path = os.path.join(directory, name)
            if not os.path.islink(path):
                continue
            target = os.readlink(path)
            if target == template_home or target.startswith(template_home + "/"):
                os.unlink(path)
                os.symlink(home + target[len(template_home):], path)


class Session:
    def __init__(self, build_info, display=False):
        self.build = load_build(build_info) if isinstance(build_info, str) else build_info
        self.want_display = display
        self.x = None
        self.root = None
        self.ports = {}  # COM number -> Pty
        self.service = None
        self.procs = []
        self.env = None

    # --- life cycle ---------------------------------------------------------------------

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _start(self):
        self.root = tempfile.mkdtemp(prefix="testeserial-wine-")
        self.prefix = os.path.join(self.root, "prefix")
        self.home = os.path.join(self.root, "home")
        make_home(self.home)
        if self.want_display:
            self.x = XServer().__enter__()
        self.env = self._environment()
        template = os.environ.get(TEMPLATE_VARIABLE)
        if template and template_ready(template):
            copy_template(template, self.prefix, self.home)
            self._server()
            # Wine's services start with the first program: now, as after a boot, not inside
            # the test's first timed step (a window that opens meanwhile loses clicks).
            self.run("cmd", "/c", "exit", timeout=120)
            return
        if template:
            print(f"No booted prefix in {template} (wine.py --template makes it): booting one",
                  file=sys.stderr)
        os.makedirs(self.prefix)
        self._server()
        boot = self.run("wineboot", "-i", timeout=300)
        if boot.returncode != 0 or not os.path.isdir(os.path.join(self.prefix, "drive_c")):
            raise RuntimeError("wineboot failed: " + boot.stdout.decode(errors="replace"))

    def _environment(self):
        env = base_environment(self.prefix, self.home)
        build = self.build
        # libpq and OpenSSL, and the PostgreSQL driver beside Qt's own plugins.
        pgsql = build.get("pgsql")
        path = [windows_path(p) for p in [build["qt_bin"], *build["runtime_dirs"]]]
        plugins = [windows_path(build["qt_plugins"])]
        if pgsql:
            path.append(windows_path(os.path.join(pgsql, "bin")))
            plugins.append(windows_path(os.path.join(pgsql, "plugins")))
        env.update(WINEPATH=";".join(path), QT_PLUGIN_PATH=";".join(plugins))
        if self.x:
            env["DISPLAY"] = self.x.display
        return env

    def _server(self):
        # One persistent wineserver for the session: the services (and the port links) stay.
        subprocess.run([WINESERVER, "-p"], env=self.env, timeout=60, check=True)

    def restart(self):
        """Ends every Windows process and the server; the next program starts Wine afresh
        (ports named in the registry are linked and listed then)."""
        subprocess.run([WINESERVER, "-k"], env=self.env, timeout=60)
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=60)
        self._server()
        # Let the services start again now, not inside the next timed step.
        self.run("cmd", "/c", "exit", timeout=120)

    def __exit__(self, *exc):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait(10)
        if self.env and os.path.isdir(self.prefix):
            subprocess.run([WINESERVER, "-k"], env=self.env, timeout=60,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run([WINESERVER, "-w"], env=self.env, timeout=60)
        if self.service:
            self.service.stop()
        for line in self.ports.values():
            line.close()
        if self.x:
            self.x.__exit__(None, None, None)
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)

    # --- programs -----------------------------------------------------------------------

    def program_env(self, env=None, bare=False):
        """The environment of a Windows program. A bare one finds no DLL or plugin of the build:
        for a deployed program, which must bring all it needs in its own folder."""
        e = dict(self.env)
        if bare:
            del e["WINEPATH"], e["QT_PLUGIN_PATH"]
        if self.service:
            e[LINE_SERVICE_VARIABLE] = self.service.address
        e.update(env or {})
        # Wine keeps the host's QT_* variables from Windows programs, but passes WINEQT_* on
        # as QT_*.
        for name in [n for n in e if n.startswith("QT_")]:
            e["WINE" + name] = e.pop(name)
        return e

    def start(self, exe, *args, env=None, cwd=None, bare=False, **popen):
        """Starts a program and returns its Popen (killed at the session's end if still
        running). Its output is dropped unless stdout/stderr say otherwise."""
        popen.setdefault("stdout", subprocess.DEVNULL)
        popen.setdefault("stderr", subprocess.DEVNULL)
        p = subprocess.Popen([WINE, exe, *map(str, args)], env=self.program_env(env, bare),
                             cwd=cwd or self.root, stdin=subprocess.DEVNULL, **popen)
        self.procs.append(p)
        return p

    def run(self, exe, *args, env=None, cwd=None, bare=False, timeout=120):
        """Runs a program to its end; returns a CompletedProcess with its output. The output
        goes through a file: Wine's own processes that a program starts (services, explorer)
        inherit its handles and would hold a pipe open long after it has ended."""
        with tempfile.TemporaryFile(dir=self.root) as out:
            p = subprocess.Popen([WINE, exe, *map(str, args)], env=self.program_env(env, bare),
                                 cwd=cwd or self.root, stdin=subprocess.DEVNULL, stdout=out,
                                 stderr=subprocess.STDOUT)
            try:
                code = p.wait(timeout)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait(10)
                raise
            out.seek(0)
            output = out.read()
        return subprocess.CompletedProcess(p.args, code, output, b"")

    def qtest(self, exe, *args, env=None, bare=False, timeout=300):
        """Runs a Qt Test executable; returns (exit code, its text report)."""
        out = os.path.join(self.root, f"qtest-{os.path.basename(exe)}-{time.monotonic_ns()}.txt")
        result = self.run(exe, "-o", windows_path(out) + ",txt", *args, env=env, bare=bare,
                          timeout=timeout)
        try:
            with open(out, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            text = "(no report written)\n" + result.stdout.decode(errors="replace")
        return result.returncode, text

    def reg_add(self, key, name, data, kind="REG_SZ"):
        r = self.run("reg", "add", key, "/v", name, "/t", kind, "/d", data, "/f")
        if r.returncode != 0:
            raise RuntimeError(f"reg add {key} {name} failed: {r.stdout!r} {r.stderr!r}")

    def reg_values(self, key):
        """(name, type, data) of a key's values in the order Wine enumerates them."""
        r = self.run("reg", "query", key)
        if r.returncode != 0:
            return []
        values = []
        for line in r.stdout.decode("utf-8", errors="replace").splitlines():
            parts = line.strip().split("    ")
            if line.startswith("    ") and len(parts) >= 2:
                values.append((parts[0], parts[1], parts[2] if len(parts) > 2 else ""))
        return values

    # --- COM ports ----------------------------------------------------------------------

    def dosdevice(self, number):
        return os.path.join(self.prefix, "dosdevices", f"com{number}")

    def map_port(self, number, path):
        link = self.dosdevice(number)
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(path, link)

    def pty_port(self, number, listed=False):
        """COM<number> on a new pseudo-terminal; returns its master side. A listed port is
        named in Wine's registry, and Wine restarts (about a second)."""
        return self.pty_ports([number], listed)[0]

    def pty_ports(self, numbers, listed=False):
        """Several at once: one restart of Wine for all the listed ones."""
        lines = []
        for number in numbers:
            line = Pty()
            self.ports[number] = line
            lines.append(line)
            if listed:
                self.reg_add(r"HKLM\Software\Wine\Ports", f"COM{number}", line.slave_path)
            else:
                self.map_port(number, line.slave_path)
        if listed:
            self.restart()
        return lines

    def line_service(self):
        if not self.service:
            self.service = LineService(self.ports)
        return self.service


class LineService:
    """The far end of the session's COM ports for a Windows test, over TCP on 127.0.0.1. The
    first line a client sends must be the token; only one client at a time."""

    def __init__(self, ports):
        self.ports = ports
        self.token = secrets.token_hex(16)
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.address = f"127.0.0.1:{self.server.getsockname()[1]}:{self.token}"
        self.stopping = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def stop(self):
        self.stopping = True
        try:
            self.server.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.server.close()
        self.thread.join(5)

    def _serve(self):
        while not self.stopping:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            with client, client.makefile("rwb", buffering=0) as stream:
                try:
                    if stream.readline().strip().decode() != self.token:
                        continue
                    for request in stream:
                        stream.write((self._answer(request.decode().split()) + "\n").encode())
                except (OSError, ValueError):
                    continue

    def _answer(self, words):
        try:
            if not words:
                return "error empty request"
            command, args = words[0], words[1:]
            if command == "ping":
                return "ok"
            port = args[0].upper()
            if not port.startswith("COM") or int(port[3:]) not in self.ports:
                return f"error no pseudo-terminal behind {args[0]}"
            line = self.ports[int(port[3:])]
            if command == "write":
                line.write(bytes.fromhex(args[1]) if len(args) > 1 else b"")
                return "ok"
            if command == "read":
                return "ok " + line.read(int(args[1]) / 1000, int(args[2]) / 1000).hex().upper()
            if command == "readexactly":
                return "ok " + line.read_exactly(int(args[1]), int(args[2]) / 1000).hex().upper()
            if command == "attributes":
                return "ok " + " ".join(f"{k}={v}" for k, v in line.attributes().items())
            if command == "hangup":
                line.hang_up()
                return "ok"
            if command == "discard":
                line.discard()
                return "ok"
            return f"error unknown request {command}"
        except (IndexError, ValueError, OSError, Timeout) as e:
            return f"error {type(e).__name__}: {e}"


class WindowsApp:
    """A window program of the Windows build, started under the session's X server and driven
    with xdotool as a person would: real pointer moves and clicks, real key presses (Wine takes
    no synthetic X events)."""

    def __init__(self, wine, exe, args=(), env=None, client_height=None):
        self.wine = wine
        self.x = wine.x
        self.exe = exe
        self.args = args
        self.env = env
        self.client_height = client_height
        self.proc = None
        self.window = None

    def start(self, caption, timeout=60):
        self.proc = self.wine.start(self.exe, *self.args, env=self.env, bare=True,
                                    cwd=os.path.dirname(self.exe))
        self.window = wait_for(f"a window named {caption!r}", lambda: self._find(caption),
                               timeout)
        # Without a window manager nothing has the focus until it is given.
        self.x.xdotool("windowfocus", "--sync", self.window)
        return self

    def _find(self, caption):
        if self.proc.poll() is not None:
            raise AssertionError(f"{self.exe} ended with code {self.proc.returncode}")
        return self.x.xdotool("search", "--name", caption).split("\n")[0]

    def title(self):
        return self.x.xdotool("getwindowname", self.window)

    def wait_title(self, title, timeout=15):
        return wait_for(f"caption {title!r}", lambda: self.title() == title, timeout)

    def geometry(self):
        out = self.x.xdotool("getwindowgeometry", "--shell", self.window)
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return {k: int(v) for k, v in values.items() if v.lstrip("-").isdigit()}

    def click(self, left, top):
        """A click at a point of the client area below the menu bar (the design's pixels)."""
        g = self.geometry()
        y = g["HEIGHT"] - self.client_height + top if self.client_height else top
        self.x.xdotool("mousemove", "--window", self.window, left, y)
        self.x.xdotool("click", 1)
        time.sleep(0.1)

    def click_until(self, left, top, what, probe, tries=3, timeout=4):
        """A click whose effect the window shows, made again while it does not. On a busy
        machine a press sent through Xvfb to Wine was seen lost once in a run (the window never
        heard it); a second press of a radio button or a menu changes nothing more."""
        for attempt in range(tries):
            self.click(left, top)
            try:
                return wait_for(what, probe, timeout)
            except Timeout:
                if attempt == tries - 1:
                    raise

    def key(self, *keys):
        for k in keys:
            self.x.xdotool("key", "--clearmodifiers", k)
            time.sleep(0.05)

    def type(self, text):
        self.x.xdotool("type", "--delay", "30", text)

    def wait_exit(self, timeout=20):
        return self.proc.wait(timeout)

    def inked_pixels(self, left, top, width, height, darker_than=128):
        """How many pixels of a rectangle of the client area (the design's pixels, below the
        menu bar) are darker than the given grey: text drawn there, as the screen shows it."""
        g = self.geometry()
        y = g["HEIGHT"] - self.client_height + top if self.client_height else top
        png = subprocess.run(
            ["import", "-display", self.x.display, "-window", self.window,
             "-crop", f"{width}x{height}+{left}+{y}", "-colorspace", "Gray", "-depth", "8",
             "gray:-"], capture_output=True, timeout=30, check=True).stdout
        return sum(1 for v in png if v < darker_than)

    def captions(self):
        """The captions of the windows on the screen, for failure messages: an error report
        shows as a window of its own."""
        ids = self.x.xdotool("search", "--onlyvisible", "--name", ".").split()
        return [self.x.xdotool("getwindowname", w) for w in ids]


if __name__ == "__main__":
    # wine.py --template FOLDER: the prefix every session copies (CTest's fixture wine_prefix).
    if len(sys.argv) != 3 or sys.argv[1] != "--template":
        raise SystemExit("usage: wine.py --template FOLDER")
    prepare_template(os.path.abspath(sys.argv[2]))
