"""The traffic monitor as a technician uses it: TesteSerial in a real X server, connected to the
virtual terminal, the monitor opened from the "Exibir" menu with the mouse, a command clicked and
keys typed on the terminal, and the monitor's lines read as a screen reader reads them."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import (CAPTION, Accessibility, App, Equipment, XServer,  # noqa: E402
                     click_screen, type_port, wait_for)

EXECUTABLE = os.environ["TESTESERIAL"]
EQUIPAMENTO = os.environ["EQUIPAMENTO_VIRTUAL"]

TIME = r"^ *\d+\.\d{3}  "


def byte_line(direction, source, hexa, reading):
    """One line of the monitor, as the columns place it."""
    return re.compile(TIME + re.escape(f"{direction}  {source:<26}  {hexa:<47}  {reading}")
                      + "$", re.M)


class MonitorEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Wide enough for the monitor to stand beside the main window.
        cls.x = XServer("1600x900x24").__enter__()
        cls.addClassCleanup(cls.x.__exit__, None, None, None)
        cls.a11y = Accessibility(cls.x).__enter__()
        cls.addClassCleanup(cls.a11y.__exit__, None, None, None)

    def setUp(self):
        self.equipment = Equipment(EQUIPAMENTO, "terminal").__enter__()
        self.addCleanup(self.equipment.__exit__, None, None, None)
        self.app = App(self.x, EXECUTABLE, env=self.a11y.env())
        self.addCleanup(self.stop_app)
        self.app.start()
        self.root = self.a11y.application("testeserial")

    def stop_app(self):
        out = self.app.output() if self.app.proc and self.app.proc.poll() is not None else ""
        self.app.stop()
        if out.strip():
            print(out)

    def click(self, name, role="push button"):
        node = self.a11y.find(self.root, name, role)
        wait_for(f"{name!r} enabled and shown",
                 lambda: self.a11y.enabled(node) and self.a11y.showing(node))
        click_screen(self.x, *self.a11y.center(node))
        return node

    def extents(self, node):
        e = self.a11y.fresh(node).get_extents(self.a11y.atspi.DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height

    def monitor_text(self, view):
        return self.a11y.fresh(view).queryText().getText(0, -1)

    def wait_line(self, view, what, pattern):
        return wait_for(what, lambda: pattern.search(self.monitor_text(view)), 10)

    def test_monitor_shows_command_and_echo(self):
        # Open from the menu, with the mouse.
        self.click("Exibir", "menu item")
        self.click("Monitor de Tráfego", "menu item")
        monitor = self.a11y.find(self.root, "Monitor de Tráfego", "frame")
        view = self.a11y.find(monitor, "Tráfego", "text")
        self.assertTrue(self.a11y.has_state(view, self.a11y.atspi.STATE_READ_ONLY))
        for name in ("Pausar", "Limpar", "Copiar", "Salvar…"):
            self.a11y.find(monitor, name, "push button")

        # Beside the main window, not over it.
        main = self.a11y.find(self.root, f"{CAPTION}: Desconectado - Versão 1.0.0.3", "frame")
        mx, my, mw, _ = self.extents(main)
        x, y, _, _ = wait_for("the monitor on the screen",
                              lambda: self.extents(monitor)[2] > 0 and self.extents(monitor))
        self.assertGreaterEqual(x, mx + mw, "the monitor stands right of the main window")
        self.assertEqual(y, my)

        # The main window: the terminal chosen, its port typed, connected.
        self.click("Terminal RS-232", "radio button")
        type_port(self.x, self.a11y, self.root, self.app, self.equipment.device)
        self.click("Conectar")
        self.app.wait_title(f"{CAPTION}: Conectado")
        self.wait_line(view, "the connection line", re.compile(
            TIME + re.escape(f"--  Conectado: {self.equipment.device}, 9600 baud, 8N1") + "$",
            re.M))

        # A command: its bytes under its caption, as the terminal received them.
        self.click("Limpa Display")
        self.wait_line(view, "the clear screen under 'Limpa Display'", byte_line(
            "TX", "Limpa Display", "1B 5B 48 1B 5B 4A", "<ESC>[H<ESC>[J"))
        self.equipment.wait("the clear screen", lambda s: s["tela"] == [] and s["bytes"] >= 6)

        # Keys on the terminal: what came, then its echo under "eco".
        self.equipment.keys(b"\r")
        self.wait_line(view, "Enter received", byte_line("RX", "", "0D", "<CR>"))
        self.wait_line(view, "its echo", byte_line("TX", "eco", "43 52", "CR"))
        text = self.monitor_text(view)
        self.assertLess(text.index("<ESC>[H<ESC>[J"), text.index("<CR>"))
        self.assertLess(text.index("<CR>"), text.index("43 52"))

        # Leaving closes both windows.
        self.click("Sair")
        self.assertEqual(self.app.wait_exit(10), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
