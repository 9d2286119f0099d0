#!/usr/bin/python3
"""Takes the README's pictures of "Autoteste do Cabo": the window as it opens, with its plug
drawings (autoteste-cabo.png), and the same window after a run on a pseudo-terminal whose far
end sends back every byte, as a loopback plug does (autoteste-resultado.png):
scripts/screenshot_cabo.py TESTESERIAL OUT_FOLDER"""
import os
import select
import subprocess
import sys
import tempfile
import threading
import tty

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import Accessibility, App, XServer, click_screen, wait_for  # noqa: E402

executable, out_folder = sys.argv[1:3]
MARGIN = 8
BACKGROUND = "#d8d8d8"


class LoopbackPlug:
    """A pseudo-terminal whose far end sends back every byte the program writes."""

    def __init__(self):
        self.master, self._slave = os.openpty()
        self.path = os.ttyname(self._slave)
        tty.setraw(self.master)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            readable, _, _ = select.select([self.master], [], [], 0.02)
            if not readable:
                continue
            try:
                data = os.read(self.master, 4096)
            except OSError:
                continue
            while data:
                data = data[os.write(self.master, data):]

    def close(self):
        self._stop.set()
        self._thread.join(5)
        os.close(self.master)
        os.close(self._slave)


def picture(x, whole, window, out):
    subprocess.run(["convert", whole, "-crop", x.region(window), "+repage",
                    "-bordercolor", BACKGROUND, "-border", str(MARGIN), "-strip", out],
                   check=True)


plug = LoopbackPlug()
try:
    with tempfile.TemporaryDirectory(prefix="screenshot-cabo-") as folder, \
            XServer("1600x900x24") as x, Accessibility(x) as a11y:
        app = App(x, executable, f"[Geral]\r\nTipo=0\r\nPorta={plug.path}\r\n".encode("cp1252"),
                  env=a11y.env())
        try:
            app.start()
            root = a11y.application("testeserial")
            x.xdotool("windowmove", "--sync", app.window, MARGIN, MARGIN)
            a11y.find(root, "Autoteste do Cabo…", "menu item").queryAction().doAction(0)
            window = wait_for("the self-test's window", lambda: x.xdotool(
                "search", "--onlyvisible", "--name", "^Autoteste do Cabo$").split("\n")[0])
            cabo = a11y.find(root, "Autoteste do Cabo", "filler")
            whole = os.path.join(folder, "root.png")
            x.steady_screenshot(whole, pause=0.4, timeout=30)
            picture(x, whole, window, os.path.join(out_folder, "autoteste-cabo.png"))

            # Wide and tall enough for every row and column of the table, as one drags it.
            x.xdotool("windowsize", "--sync", window, 1100, 780)
            start = a11y.find(cabo, "Iniciar", "push button")
            click_screen(x, *a11y.center(start))
            wait_for("the result", lambda: any(
                a11y.name(n).startswith("Resultado: Aprovado")
                for n in a11y.descendants(cabo) if n.getRoleName() == "label"), 60)
            x.steady_screenshot(whole, pause=0.4, timeout=30)
            picture(x, whole, window, os.path.join(out_folder, "autoteste-resultado.png"))
        finally:
            app.stop()
finally:
    plug.close()
