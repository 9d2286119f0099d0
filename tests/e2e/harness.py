"""End-to-end harness: the real executable in a real X server (Xvfb), driven with xdotool as a
person would, keyboard and mouse."""
import os
import shutil
import signal
import subprocess
import tempfile
import time

CAPTION = "Teste de Terminais e Displays RS-232"


class Timeout(AssertionError):
    pass


def wait_for(what, probe, timeout=10.0, interval=0.05):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = probe()
        if last:
            return last
        time.sleep(interval)
    raise Timeout(f"timed out waiting for {what} (last: {last!r})")


class XServer:
    def __init__(self):
        self.display = None
        self.proc = None

    def __enter__(self):
        for n in range(90, 140):
            if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
                self.proc = subprocess.Popen(
                    ["Xvfb", f":{n}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    wait_for("the X server", lambda: os.path.exists(f"/tmp/.X11-unix/X{n}"), 10)
                except Timeout:
                    self.proc.kill()
                    continue
                self.display = f":{n}"
                return self
        raise RuntimeError("no free X display")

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


class App:
    """A copy of an executable in a folder of its own, so that its Config.ini lands there."""

    def __init__(self, x, executable, config=None):
        self.x = x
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
        self.proc = subprocess.Popen([self.exe], env=self.x.env(), cwd="/",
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
        out = self.x.xdotool("getwindowgeometry", "--shell", self.window)
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return {k: int(v) for k, v in values.items() if v.lstrip("-").isdigit()}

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
