#!/usr/bin/python3
"""The real testeserial.exe, as delivered (its folder alone, no DLL of the build on the path),
under Wine in Xvfb, driven with the mouse and the keyboard:
    test_testeserial.py [WineEndToEnd.test_...]"""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine import Session, WindowsApp, build_info_path, wait_for  # noqa: E402

CAPTION = "Teste de Terminais e Displays RS-232"
CLIENT_HEIGHT = 360
# Points of the window's design (client area, 96 dpi).
DISPLAY_TORRE = (16 + 50, 8 + 28)
PORTA_COM = (232 + 30, 25 + 10)
# Where the port box's text is drawn (left, top, width, height), inside its frame.
PORTA_COM_TEXT = (232 + 3, 25 + 3, 60, 15)
CONECTAR = (16 + 56, 120 + 16)
SAIR = (16 + 56, 152 + 16)
LIMPA_DISPLAY = (16 + 65, 285 + 12)
MENSAGEM = (16 + 80, 224 + 10)
ENVIA_MENSAGEM = (16 + 65, 255 + 12)


class WineEndToEnd(unittest.TestCase):
    def setUp(self):
        self.wine = Session(build_info_path(), display=True).__enter__()
        self.addCleanup(self.wine.__exit__, None, None, None)
        # Installed as the zip's folder would be, on drive C:.
        self.folder = os.path.join(self.wine.prefix, "drive_c", "TesteSerial")
        shutil.copytree(self.wine.build["deploy_dir"], self.folder)
        self.config = os.path.join(self.folder, "Config.ini")

    def start(self):
        app = WindowsApp(self.wine, os.path.join(self.folder, "testeserial.exe"),
                         client_height=CLIENT_HEIGHT)
        return app.start(CAPTION)

    def read_config(self):
        with open(self.config, "rb") as f:
            return f.read()

    def assert_crlf(self, data):
        self.assertTrue(data.endswith(b"\r\n"), data)
        self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), data)

    def test_starts_and_sair_writes_config_beside_the_exe(self):
        # The last run's settings: a VGA converter, which widens the window once they are read
        # (when the window first becomes active); what is typed before that would be replaced.
        with open(self.config, "wb") as f:
            f.write(b"[Geral]\r\nTipo=3\r\nPorta=COM1\r\n; Configura\xe7\xe3o da bancada\r\n")
        app = self.start()
        self.assertEqual(app.title(), f"{CAPTION}: Desconectado - Versão 1.0.0.3")
        wait_for("the stored settings (a wider window)", lambda: app.geometry()["WIDTH"] == 660)
        # Started as the Start menu starts it (no font engine chosen for it), the port box
        # shows its text: "COM1" in dark pixels inside the box.
        self.assertGreater(app.inked_pixels(*PORTA_COM_TEXT), 20, app.captions())
        app.click(*PORTA_COM)
        app.key("ctrl+a")
        app.type("COM7")
        app.click(*SAIR)
        self.assertEqual(app.wait_exit(), 0)
        config = self.read_config()
        self.assert_crlf(config)
        self.assertTrue(config.startswith(b"[Geral]\r\nTipo=3\r\nPorta=COM7\r\n"), config)
        # A line of the file that is not a setting stays, byte for byte (Windows-1252).
        self.assertIn(b"\r\n; Configura\xe7\xe3o da bancada\r\n", config)

    def test_display_torre_limpa_display_on_a_com_port(self):
        # Settings of another piece of equipment from the last run, in the file's own form.
        with open(self.config, "wb") as f:
            f.write(b"[Geral]\r\nTipo=1\r\nPorta=COM1\r\nBaud=6\r\nParidade=0\r\nNbits=8\r\n"
                    b"Controle=0\r\n")
        line = self.wine.pty_port(5)
        app = self.start()
        # The settings are read when the window first becomes active; the multi-line display
        # widens it. Only then does a choice of the operator stay.
        wait_for("the stored settings (a wider window)", lambda: app.geometry()["WIDTH"] == 560)
        app.click(*DISPLAY_TORRE)
        wait_for("Display Torre (a narrower window)", lambda: app.geometry()["WIDTH"] == 435)
        app.click(*PORTA_COM)
        app.key("ctrl+a")
        app.type("COM5")
        app.click(*CONECTAR)
        app.wait_title(f"{CAPTION}: Conectado")
        # Choosing the type chose its rate too, in place of the stored 115200.
        self.assertEqual(line.attributes()["baud"], 9600)
        app.click(*LIMPA_DISPLAY)
        sent = line.read_exactly(2, limit=10)
        sent += line.read(quiet=0.5)  # and nothing after it
        self.assertEqual(sent.hex(" "), "1b 41", app.captions())
        # Typed text goes out in Windows-1252, one byte a character. (One letter off the
        # keyboard only: xdotool lends a spare key to it, and Wine keeps the first letter lent.)
        app.click(*MENSAGEM)
        app.key("ctrl+a")
        app.type("Preço")
        app.click(*ENVIA_MENSAGEM)
        sent = line.read_exactly(5, limit=10)
        sent += line.read(quiet=0.5)
        self.assertEqual(sent.hex(" "), "50 72 65 e7 6f", app.captions())
        app.click(*SAIR)
        self.assertEqual(app.wait_exit(), 0)
        config = self.read_config()
        self.assert_crlf(config)
        self.assertIn(b"Tipo=0\r\nPorta=COM5\r\nBaud=3\r\n", config)


if __name__ == "__main__":
    unittest.main(verbosity=2)
