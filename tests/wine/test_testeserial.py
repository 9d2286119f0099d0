#!/usr/bin/python3
"""The real testeserial.exe, as delivered (its folder alone, no DLL of the build on the path),
under Wine in Xvfb, driven with the mouse and the keyboard:
    test_testeserial.py [WineEndToEnd.test_...]"""
import glob
import html
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import unicodedata
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine import Session, Timeout, WindowsApp, build_info_path, wait_for  # noqa: E402
from harness import Keys  # noqa: E402 (tests/e2e, put on the path by wine.py)
import realpostgres  # noqa: E402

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
# A point of the window with no control, between the two columns of buttons.
BARE = (190, 300)
# The message box's first item, as a display receives it.
TESTE_DE_ESCRITA_CRLF = "54 65 73 74 65 20 64 65 20 45 73 63 72 69 74 61 20 0d 0a"
# Tab stops of the guided window from "Nº de série", where it opens: Modelo, Operador, Bancada,
# Observações, Roteiro, then "Iniciar".
TABS_TO_INICIAR = 6
STALL_CAPTION = "^Envio parado$"


class WineEndToEnd(unittest.TestCase):
    def setUp(self):
        self.wine = Session(build_info_path(), display=True).__enter__()
        self.addCleanup(self.wine.__exit__, None, None, None)
        # A Brazilian keyboard (ABNT2), as on the bench, before Wine reads the keymap: "ç" is a
        # key of its own. Otherwise xdotool lends a spare key to it for a moment and puts the
        # map back, and on a busy machine Wine read the key after that and lost the letter.
        subprocess.run(["setxkbmap", "-display", self.wine.x.display, "br"], check=True,
                       timeout=30)
        # Installed as the zip's folder would be, on drive C:.
        self.folder = os.path.join(self.wine.prefix, "drive_c", "TesteSerial")
        shutil.copytree(self.wine.build["deploy_dir"], self.folder)
        self.config = os.path.join(self.folder, "Config.ini")

    def start(self, env=None):
        app = WindowsApp(self.wine, os.path.join(self.folder, "testeserial.exe"), env=env,
                         client_height=CLIENT_HEIGHT)
        return app.start(CAPTION)

    def read_config(self):
        with open(self.config, "rb") as f:
            return f.read()

    def assert_crlf(self, data):
        self.assertTrue(data.endswith(b"\r\n"), data)
        self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), data)

    # Under Wine without Windows' own fonts, a family the window asked for that is not there
    # once left the edit boxes blank (Qt stood a mathematical face in for it).
    def test_port_box_shows_its_text(self):
        with open(self.config, "wb") as f:
            f.write(b"[Geral]\r\nTipo=3\r\nPorta=COM1\r\n")
        app = self.start()
        wait_for("the stored settings (a wider window)", lambda: app.geometry()["WIDTH"] == 660)
        # Started as the Start menu starts it (no font engine chosen for it), the port box
        # shows its text: "COM1" in dark pixels inside the box.
        self.assertGreater(app.inked_pixels(*PORTA_COM_TEXT), 20, app.captions())

    def test_starts_and_sair_writes_config_beside_the_exe(self):
        # The last run's settings: a VGA converter, which widens the window once they are read
        # (when the window first becomes active); what is typed before that would be replaced.
        with open(self.config, "wb") as f:
            f.write(b"[Geral]\r\nTipo=3\r\nPorta=COM1\r\n; Configura\xe7\xe3o da bancada\r\n")
        app = self.start()
        self.assertEqual(app.title(), f"{CAPTION}: Desconectado - Versão 1.0.0.3")
        wait_for("the stored settings (a wider window)", lambda: app.geometry()["WIDTH"] == 660)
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
        app.click_until(*DISPLAY_TORRE, "Display Torre (a narrower window)",
                        lambda: app.geometry()["WIDTH"] == 435)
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
        # Typed text goes out in Windows-1252, one byte a character.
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

    def connect_on_com5(self, config):
        """The program started with these settings (on COM5) and connected by a click."""
        with open(self.config, "wb") as f:
            f.write(config)
        line = self.wine.pty_port(5)
        app = self.start()
        # A click before Wine has made the new window active is lost (seen on a loaded
        # machine): clicked again while the window is still disconnected.
        for attempt in range(3):
            app.click(*CONECTAR)
            try:
                app.wait_title(f"{CAPTION}: Conectado", timeout=10)
                break
            except Timeout:
                if attempt == 2 or "Desconectado" not in app.title():
                    raise
        return line, app

    def test_enter_presses_the_focused_button(self):
        line, app = self.connect_on_com5(b"[Geral]\r\nTipo=0\r\nPorta=COM5\r\n")
        # Enter in the message box is the box's own: nothing goes out.
        app.click(*MENSAGEM)
        app.key("Return")
        self.assertEqual(line.read(quiet=0.5).hex(" "), "", app.captions())
        # Backwards along the tab order from the message box, past the hidden and the disabled
        # controls of a tower display: "Apaga", "Envia Mensagem", "Limpa Display". Each is
        # pressed by Return or by the keypad's Enter, and sends what its click sends, once.
        for moves, enter, sent in [(["shift+Tab"], "Return", "1b 42 44"),
                                   (["shift+Tab"], "KP_Enter", TESTE_DE_ESCRITA_CRLF),
                                   (["shift+Tab"], "Return", "1b 41"),
                                   ([], "KP_Enter", "1b 41")]:
            app.key(*moves, enter)
            got = line.read_exactly(len(bytes.fromhex(sent)), limit=10)
            got += line.read(quiet=0.5)
            self.assertEqual(got.hex(" "), sent, (enter, app.captions()))
        app.click(*SAIR)
        self.assertEqual(app.wait_exit(), 0)

    def windows_named(self, app, pattern):
        return [w for w in app.x.xdotool("search", "--onlyvisible", "--name", pattern).split()]

    def test_terminal_that_never_reads_its_echo_answers_desconectar(self):
        # Under Wine a write to a pseudo-terminal nobody reads ends at COMMTIMEOUTS' bound, as
        # on a port whose equipment holds it (wine_line), and the program's shorter bound of its
        # own ends it first: the stall shows as on Windows.
        line, app = self.connect_on_com5(b"[Geral]\r\nTipo=2\r\nPorta=COM5\r\n")
        keys = Keys(line.master, 40 * 1024)
        keys.start()
        keys.join(60)
        self.assertEqual(keys.sent, 40 * 1024, "the program stopped reading the line")
        wait_for("the stall's notice", lambda: self.windows_named(app, STALL_CAPTION), 30)
        # The notice waits for nobody and covers the buttons: a click on a bare part of the
        # window makes it the active one again, and "Desconectar", which still has the focus,
        # is pressed from the keyboard. The press is answered within half a second here; the
        # bound leaves Wine and xdotool room on a busy machine, and fails a program that waits
        # for the line with each echo it drops (that one took 3 to 8 s).
        app.click(*BARE)
        app.key("space")
        app.wait_title(f"{CAPTION}: Desconectado", timeout=2)
        self.assertEqual(len(self.windows_named(app, STALL_CAPTION)), 1, "told once")
        # "Sair", the next stop.
        app.key("Tab", "space")
        self.assertEqual(app.wait_exit(), 0)

    def test_reconnects_when_com5_comes_back(self):
        line, app = self.connect_on_com5(
            b"[Geral]\r\nTipo=0\r\nPorta=COM5\r\n[Conexao]\r\nReconectar=1\r\n")
        self.addCleanup(line.close)
        rate = line.attributes()["baud"]
        # The adapter is pulled out (the line's far end closes) and plugged in again: COM5 is
        # the same name on a new device, whose rate is not yet the program's.
        line.hang_up()
        again = self.wine.pty_port(5)
        self.assertNotEqual(again.attributes()["baud"], rate)
        # The loss is told in the error report, a window of its own that holds nothing up;
        # meanwhile the program has opened the new device with the same settings.
        report = wait_for("the loss's report", lambda: self.windows_named(app, "^testeserial$"),
                          30)
        wait_for("the new line opened with the same settings",
                 lambda: again.attributes()["baud"] == rate, 15)
        self.assertEqual(self.windows_named(app, "^testeserial$"), report, "still open")
        app.wait_title(f"{CAPTION}: Conectado")
        # Read and closed; bytes flow on the new line: "Limpa Display", three stops back from
        # the message box past "Apaga" and "Envia Mensagem", pressed by its key.
        app.x.xdotool("windowfocus", "--sync", report[0])
        app.key("Return")
        wait_for("the report to close", lambda: not self.windows_named(app, "^testeserial$"), 10)
        app.click(*MENSAGEM)
        app.key("shift+Tab", "shift+Tab", "shift+Tab", "Return")
        sent = again.read_exactly(2, limit=10)
        sent += again.read(quiet=0.5)
        self.assertEqual(sent.hex(" "), "1b 41", app.captions())
        self.assertEqual(app.title(), f"{CAPTION}: Conectado")
        app.click(*SAIR)
        self.assertEqual(app.wait_exit(), 0)

    def guided_test(self, config, env=None):
        """Runs the tower display's built-in guided test on COM5 through the keyboard, as a
        technician would: the second step fails with a note. Returns the running app."""
        with open(self.config, "wb") as f:
            f.write(config)
        line = self.wine.pty_port(5)
        app = self.start(env)
        # Opened with its key; it opens with "Nº de série" ready for typing. Wine offers no
        # accessibility bus to Linux, so the window is driven by the keyboard alone.
        # A key pressed before Wine has made the new window active is lost: pressed again
        # until the guided window shows.
        def guided_window():
            return app.x.xdotool("search", "--onlyvisible", "--name", "^Teste Guiado$")
        for attempt in range(3):
            app.key("ctrl+t")
            try:
                wait_for("the guided window", guided_window, 10)
                break
            except Timeout:
                if attempt == 2:
                    raise
        app.type("WIN-01")
        app.key("Tab")
        app.type("DT-200")
        app.key("Tab")
        app.type("Ana")
        app.key(*["Tab"] * (TABS_TO_INICIAR - 2), "space")
        # "Iniciar" connects first, then each step sends its bytes and waits for the verdict,
        # with the focus on "Passou".
        app.wait_title(f"{CAPTION}: Conectado")
        def fail_with_note():
            # Back to the note field, the note, then "Falhou", two stops on.
            app.key("shift+Tab")
            app.type("Nota")
            app.key("Tab", "Tab", "space")
        steps = [(bytes.fromhex("1b 41"), lambda: app.key("p")),
                 (b"Teste de Escrita \r\n", fail_with_note),
                 (bytes.fromhex("1b 42 44"), lambda: app.key("p")),
                 (bytes.fromhex("1b 42 4c"), lambda: app.key("p"))]
        for sent, answer in steps:
            got = line.read_exactly(len(sent), limit=20)
            self.assertEqual(got.hex(" "), sent.hex(" "), app.captions())
            answer()
        self.assertEqual(line.read(quiet=0.5), b"", "nothing after the last step")
        return app

    RECORDED_STEPS = [("1", "Limpa Display", "Passou", ""), ("2", "Envia Mensagem", "Falhou", "Nota"),
                      ("3", "Apaga", "Passou", ""), ("4", "Acende", "Passou", "")]

    def test_teste_guiado_report_beside_the_exe(self):
        # The tower display on COM5, as the bench left it; the test plays the display.
        app = self.guided_test(b"[Geral]\r\nTipo=0\r\nPorta=COM5\r\n")

        # The report beside testeserial.exe, in "Relatórios".
        reports = os.path.join(self.folder, "Relatórios")
        pdf = wait_for("the report", lambda: glob.glob(os.path.join(reports, "*.pdf")), 30)[0]
        base = os.path.splitext(pdf)[0]
        self.assertRegex(os.path.basename(base), r"^WIN-01_\d{4}-\d\d-\d\d_\d{6}$")
        with open(base + ".html", encoding="utf-8") as f:
            page = f.read()
        self.assertIn("Resultado: Reprovado", page)
        verdicts = re.findall(r'<tr><td[^>]*>\d+</td><td>(.*?)</td><td class="[^"]*"><b>(.*?)</b>'
                              r'</td><td[^>]*>.*?</td><td[^>]*>.*?</td><td>(.*?)</td></tr>', page)
        self.assertEqual([tuple(map(html.unescape, v)) for v in verdicts], [
            ("Limpa Display", "Passou", ""), ("Envia Mensagem", "Falhou", "Nota"),
            ("Apaga", "Passou", ""), ("Acende", "Passou", "")])
        self.assertIn("COM5", page)
        with open(pdf, "rb") as f:
            self.assertEqual(f.read(5), b"%PDF-")
        text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, check=True,
                              timeout=60).stdout.decode("utf-8")
        flat = "".join(unicodedata.normalize("NFKC", text).split())
        for word in ("WIN-01", "Reprovado", "LimpaDisplay", "EnviaMensagem", "Apaga", "Acende"):
            self.assertIn(word, flat)
        with open(os.path.join(reports, "relatorios.csv"), "rb") as f:
            csv = f.read()
        self.assertTrue(csv.startswith(b"\xef\xbb\xbf"), csv[:20])
        self.assert_crlf(csv)
        header, row = csv[3:].decode("utf-8").split("\r\n")[:2]
        self.assertEqual(header.split(";")[1], "Nº de série")
        self.assertEqual(row.split(";")[1:], [
            "WIN-01", "DT-200", "Ana", "", "Display Torre", "Padrão: Display Torre", "COM5",
            "Reprovado", "3", "4", os.path.basename(base) + ".html"])

        app.click(*SAIR)
        self.assertEqual(app.wait_exit(), 0)
        # The same test in the bench's history beside testeserial.exe.
        with sqlite3.connect(os.path.join(self.folder, "historico.db")) as db:
            self.assertEqual(db.execute("PRAGMA journal_mode").fetchone(), ("wal",))
            self.assertEqual(db.execute(
                "SELECT serie, modelo, operador, porta, resultado, tipo, tentativa FROM testes"
            ).fetchall(), [("WIN-01", "DT-200", "Ana", "COM5", "Reprovado", "guiado", 1)])
            self.assertEqual([tuple(map(str, row)) for row in db.execute(
                "SELECT numero, nome, veredito, nota FROM passos ORDER BY numero")],
                self.RECORDED_STEPS)
            self.assertEqual(db.execute("SELECT COUNT(*) FROM fila").fetchone(), (0,))

    def test_teste_guiado_into_the_workshop_server(self):
        # The workshop's PostgreSQL on 127.0.0.1, its password in libpq's own password file.
        server = realpostgres.Postgres().start()
        self.addCleanup(server.stop)
        pgpass = os.path.join(self.wine.prefix, "drive_c", "pgpass.conf")
        with open(pgpass, "w") as f:
            f.write(f"127.0.0.1:{server.port}:*:{realpostgres.USER}:{realpostgres.PASSWORD}\n")
        config = ("[Geral]\r\nTipo=0\r\nPorta=COM5\r\n\r\n[Oficina]\r\nServidor=127.0.0.1\r\n"
                  f"Porta={server.port}\r\nBanco={realpostgres.DATABASE}\r\n"
                  f"Usuario={realpostgres.USER}\r\nTLS=disable\r\n").encode()
        app = self.guided_test(config, env={"PGPASSFILE": "C:\\pgpass.conf"})
        def on_server():
            try:
                return server.sql("SELECT serie, porta, resultado, computador <> '' FROM testes")
            except subprocess.CalledProcessError:
                return None  # the tables are made by the first bench that sends
        rows = wait_for("the test on the server", on_server, 60)
        self.assertEqual(rows, [["WIN-01", "COM5", "Reprovado", "t"]])
        self.assertEqual(server.sql(
            "SELECT p.numero, p.nome, p.veredito, p.nota FROM passos p ORDER BY p.numero"),
            [list(step) for step in self.RECORDED_STEPS])
        app.click(*SAIR)
        self.assertEqual(app.wait_exit(), 0)
        with sqlite3.connect(os.path.join(self.folder, "historico.db")) as db:
            self.assertEqual(db.execute("SELECT COUNT(*) FROM fila").fetchone(), (0,))
        with open(self.config, "rb") as f:
            self.assertNotIn(realpostgres.PASSWORD.encode(), f.read())


if __name__ == "__main__":
    unittest.main(verbosity=2)
