"""A technician starts TesteSerial, types a port, connects, sees the caption change,
disconnects with the mouse and leaves with "Sair"."""
import fcntl
import os
import re
import signal
import subprocess
import sys
import tty
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import CAPTION, App, XServer  # noqa: E402

EXECUTABLE = os.environ["TESTESERIAL"]


class ConnectionEndToEnd(unittest.TestCase):
    def test_connect_disconnect_exit(self):
        master, slave = os.openpty()
        tty.setraw(master)
        slave_path = os.ttyname(slave)
        with XServer() as x:
            app = App(x, EXECUTABLE).start()
            try:
                self.assertEqual(app.title(), f"{CAPTION}: Desconectado - Versão 1.0.0.3")
                # The window carries the program's picture at every size made for it.
                icon = subprocess.run(["xprop", "-id", app.window, "_NET_WM_ICON"],
                                      env=x.env(), capture_output=True, text=True).stdout
                self.assertEqual(re.findall(r"Icon \((\d+) x \d+\)", icon),
                                 ["16", "24", "32", "48", "64"])
                # The focus starts on "Conectar"; two tabs reach the port box.
                app.key("Tab", "Tab", "ctrl+a")
                app.type(slave_path)
                app.key("shift+Tab", "shift+Tab", "space")
                app.wait_title(f"{CAPTION}: Conectado")
                # The equipment type cannot change while connected: the port is ours.
                os.write(master, b"x")  # a tower display's bytes are read and dropped
                app.click(16 + 56, 120 + 16)  # "Desconectar"
                app.wait_title(f"{CAPTION}: Desconectado")
                if os.environ.get("E2E_SCREENSHOT"):
                    x.screenshot(os.environ["E2E_SCREENSHOT"])
                app.click(16 + 56, 152 + 16)  # "Sair"
                self.assertEqual(app.wait_exit(10), 0)
                with open(app.config_path, "rb") as f:
                    config = f.read()
                self.assertIn(b"Porta=" + slave_path.encode() + b"\r\n", config)
            finally:
                out = app.output() if app.proc.poll() is not None else ""
                app.stop()
                os.close(master)
                os.close(slave)
                if out.strip():
                    print(out)

    def test_port_held_while_connected_and_freed_when_asked_to_end(self):
        # Other serial programs see the port busy while TesteSerial has it; a shutdown or kill
        # ends the program cleanly and leaves no lock behind.
        if not os.access("/run/lock", os.W_OK):
            self.skipTest("/run/lock is not writable here")
        master, slave = os.openpty()
        tty.setraw(master)
        slave_path = os.ttyname(slave)
        lock = "/run/lock/LCK.." + slave_path[len("/dev/"):].replace("/", "_")
        with XServer() as x:
            app = App(x, EXECUTABLE).start()
            try:
                app.key("Tab", "Tab", "ctrl+a")
                app.type(slave_path)
                app.key("shift+Tab", "shift+Tab", "space")
                app.wait_title(f"{CAPTION}: Conectado")
                with open(lock, "rb") as f:
                    self.assertEqual(f.read(), b"%10d\n" % app.proc.pid)
                other = os.open(slave_path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
                try:
                    with self.assertRaises(BlockingIOError):
                        fcntl.flock(other, fcntl.LOCK_EX | fcntl.LOCK_NB)
                finally:
                    os.close(other)
                app.proc.send_signal(signal.SIGTERM)
                self.assertEqual(app.wait_exit(10), 0)
                self.assertFalse(os.path.exists(lock))
                other = os.open(slave_path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
                try:
                    fcntl.flock(other, fcntl.LOCK_EX | fcntl.LOCK_NB)
                finally:
                    os.close(other)
            finally:
                app.stop()
                os.close(master)
                os.close(slave)

    def test_enter_presses_the_focused_button(self):
        # Return and the keypad's Enter press the button that has the focus, as on Windows.
        master, slave = os.openpty()
        tty.setraw(master)
        slave_path = os.ttyname(slave)
        with XServer() as x:
            app = App(x, EXECUTABLE).start()
            try:
                app.key("Tab", "Tab", "ctrl+a")
                app.type(slave_path)
                app.key("shift+Tab", "shift+Tab", "Return")
                app.wait_title(f"{CAPTION}: Conectado")
                app.key("KP_Enter")
                app.wait_title(f"{CAPTION}: Desconectado")
            finally:
                app.stop()
                os.close(master)
                os.close(slave)

    def test_asked_to_end_stores_the_settings(self):
        # A shutdown or a logout ends the program as closing the window does.
        with XServer() as x:
            app = App(x, EXECUTABLE).start()
            try:
                app.key("Tab", "Tab", "ctrl+a")
                app.type("ttyUSB9")
                app.proc.send_signal(signal.SIGTERM)
                self.assertEqual(app.wait_exit(10), 0)
                with open(app.config_path, "rb") as f:
                    config = f.read()
                self.assertTrue(config.startswith(b"[Geral]\r\nTipo=0\r\nPorta=ttyUSB9\r\n"),
                                config)
            finally:
                app.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
