"""The cable self-test and the modem lines as a screen reader finds them: TesteSerial in a real X
server, "Teste" > "Autoteste do Cabo…" opened with the mouse and run on a pseudo-terminal whose far
end sends back every byte (a loopback plug), its progress, verdict and table read through the
accessibility interface; the same self-test as a step of a guided test's script; then the
traffic monitor's lamps, toggles and "Break", each by its name and state, "Break" pressed from the
keyboard."""
import glob
import os
import re
import select
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import CAPTION, Driving, wait_for  # noqa: E402

EXECUTABLE = os.environ["TESTESERIAL"]

RATES = [1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200]
LAMPS = ["CTS", "DSR", "DCD", "RI"]

# The cable checked first, then the equipment spoken to through it.
ROTEIRO = """\
nome: Torre com cabo
tipo: Display Torre

passo: Cabo e adaptador
autoteste do cabo: 9600 115200

passo: Limpar o display
envia hex: 1B 41
"""


class Plug:
    """A pseudo-terminal whose far end sends back whatever comes (loop=True), or takes it and
    says nothing. The program opens the slave by its path."""

    def __init__(self, loop=True):
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)
        self.loop = loop
        self.received = 0
        self.stop = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stop:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(self.master, 4096)
            except OSError:
                continue
            self.received += len(data)
            while self.loop and data:
                data = data[os.write(self.master, data):]

    def close(self):
        self.stop = True
        self.thread.join(5)
        os.close(self.master)
        os.close(self.slave)


class CaboEndToEnd(Driving, unittest.TestCase):
    def start(self, plug, roteiro=None):
        self.plug = plug
        self.addCleanup(plug.close)
        self.start_app(EXECUTABLE, roteiro, "torre-cabo.txt")
        # The port typed in the main window, as the technician types it.
        self.click(self.root, "Display Torre", "radio button")
        self.type_port(plug.path)

    def menu(self, menu, item):
        self.click(self.root, menu, "menu item")
        self.click(self.root, item, "menu item")

    def labels(self, window, start):
        return [self.a11y.name(n) for n in self.a11y.descendants(window)
                if n.getRoleName() == "label" and (n.name or "").startswith(start)]

    def description(self, node):
        return self.a11y.fresh(node).description

    def test_autoteste_do_cabo_com_plugue(self):
        self.start(Plug(loop=True))
        self.menu("Teste", "Autoteste do Cabo…")
        window = self.a11y.find(self.root, "Autoteste do Cabo", "filler")
        drawing = self.a11y.find(window, "Ligação do plugue de loopback")
        self.assertIn("DB-9: 2–3 (TX–RX), 7–8 (RTS–CTS)", self.description(drawing))
        for rate in RATES:
            self.assertTrue(self.a11y.checked(self.a11y.find(window, f"{rate} baud",
                                                             "check box")), rate)
        self.assertEqual(self.labels(window, "Porta: "), [f"Porta: {self.plug.path}"])
        progress = self.a11y.find(window, "Progresso", "progress bar")
        self.assertEqual(self.a11y.fresh(progress).queryValue().currentValue, 0)

        self.click(window, "Iniciar")
        cancel = self.a11y.find(window, "Cancelar", "push button")
        result = wait_for("the verdict", lambda: self.labels(window, "Resultado: "), 120)
        # The control lines a pseudo-terminal lacks are counted apart from those that passed.
        self.assertTrue(result[0].startswith(
            f"Resultado: Aprovado\nPassos aprovados: {len(RATES)} de {len(RATES) + 4} "
            "(4 não testados)\nRelatório: "), result)
        self.assertFalse(self.a11y.enabled(cancel))
        value = self.a11y.fresh(progress).queryValue()
        self.assertEqual(value.currentValue, value.maximumValue)
        self.assertEqual(value.maximumValue, len(RATES) + 4)

        # The table, row by row, as a screen reader reads it.
        table = self.a11y.fresh(self.a11y.find(window, "Resultados", "tree")).queryTable()
        header = [self.a11y.name(table.getColumnHeader(c)) for c in range(table.nColumns)]
        self.assertEqual(header[:5], ["Teste", "Resultado", "Enviados", "Recebidos", "Perdidos"])
        rows = [[self.a11y.name(table.getAccessibleAt(r, c)) for c in range(table.nColumns)]
                for r in range(table.nRows)]
        self.assertEqual([row[:7] for row in rows[:len(RATES)]],
                         [[f"Dados a {rate} baud", "Aprovado", "1024", "1024", "0", "0", "0"]
                          for rate in RATES])
        for row in rows[:len(RATES)]:
            self.assertRegex(row[8], r"^\d+ B/s de \d+ B/s \(\d+%\)$")
        self.assertEqual([row[:2] for row in rows[len(RATES):]], [
            [name, "Não testado: sem linhas de modem"]
            for name in ("RTS → CTS", "DTR → DSR", "DTR → DCD", "DTR → RI")])
        # Every byte of every block went round the plug.
        self.assertEqual(self.plug.received, 1024 * len(RATES))

        reports = glob.glob(os.path.join(glob.escape(self.app.folder), "Relatórios", "*.html"))
        self.assertEqual(len(reports), 1)
        with open(reports[0], encoding="utf-8") as f:
            self.assertIn("Autoteste do Cabo", f.read())
        # Not connected before the self-test, not connected after.
        self.app.wait_title(f"{CAPTION}: Desconectado - Versão 1.0.0.3")

    def test_passo_do_teste_guiado(self):
        self.start(Plug(loop=True), roteiro=ROTEIRO)
        guided, guided_window = self.open_guided()
        self.choose_script(guided, "Torre com cabo")
        serie = self.a11y.find(guided, "Nº de série", "text")
        self.assertTrue(serie.queryEditableText().setTextContents("CABO-9"))
        self.click(guided, "Iniciar")
        self.app.wait_title(f"{CAPTION}: Conectado")

        # The plug first: only "Continuar" and "Pular" answer.
        wait_for("the plug asked for", lambda: self.labels(guided, "Autoteste do cabo: desligue"))
        go_on = self.a11y.find(guided, "Continuar", "push button")
        wait_for("'Continuar' enabled", lambda: self.a11y.enabled(go_on))
        self.assertFalse(self.a11y.enabled(self.a11y.find(guided, "Passou", "push button")))
        self.assertTrue(self.a11y.enabled(self.a11y.find(guided, "Pular", "push button")))
        # By its key, in the window as the technician finds it.
        self.x.xdotool("windowfocus", "--sync", guided_window)
        self.x.xdotool("key", "--clearmodifiers", "c")

        # Then the cable back on the equipment, the port the main window's again.
        wait_for("the cable asked back", lambda: self.labels(guided, "Retire o plugue"), 120)
        self.app.wait_title(f"{CAPTION}: Conectado")
        table = self.a11y.fresh(self.a11y.find(guided, "Passos", "tree")).queryTable()
        self.assertEqual([self.a11y.name(table.getAccessibleAt(0, c)) for c in (0, 1)],
                         ["Cabo e adaptador", "Passou"])
        self.assertEqual(self.plug.received, 2 * 1024)
        self.assertTrue(go_on.queryAction().doAction(0))
        wait_for("'Abrir relatório' shown", lambda: self.a11y.showing(
            self.a11y.find(guided, "Abrir relatório", "push button")))
        self.assertEqual(self.plug.received, 2 * 1024 + 2)

        reports = glob.glob(os.path.join(glob.escape(self.app.folder), "Relatórios", "*.html"))
        self.assertEqual(len(reports), 1)
        with open(reports[0], encoding="utf-8") as f:
            page = f.read()
        self.assertIn("Resultado: Aprovado", page)
        for rate in (9600, 115200):
            self.assertRegex(page, f"Dados a {rate} baud: Aprovado \\(enviados 1024, recebidos "
                                   "1024, perdidos 0, alterados 0, extras 0, erros de linha 0, "
                                   "vazão \\d+ B/s de \\d+ B/s \\(\\d+%\\)\\)")
        self.assertIn("RTS → CTS: Não testado: sem linhas de modem", page)

    def test_lampadas_do_monitor(self):
        self.start(Plug(loop=False))
        self.menu("Exibir", "Monitor de Tráfego")
        monitor = self.a11y.find(self.root, "Monitor de Tráfego", "frame")
        lamps = {name: self.a11y.find(monitor, name) for name in LAMPS}
        for name, lamp in lamps.items():
            self.assertEqual(self.description(lamp), "desconectado", name)
        # A toggle reads as a check box: ticked while the output is on.
        toggles = {name: self.a11y.find(monitor, name, "check box") for name in ("DTR", "RTS")}
        brk = self.a11y.find(monitor, "Break", "push button")
        for node in (*toggles.values(), brk):
            self.assertFalse(self.a11y.enabled(node), node.name)

        self.click(self.root, "Conectar")
        self.app.wait_title(f"{CAPTION}: Conectado")
        # A pseudo-terminal has no modem lines: each lamp says so, and the toggles stay off.
        for name, lamp in lamps.items():
            wait_for(f"{name} without modem lines",
                     lambda: self.description(lamp) == "sem linhas de modem")
        for name, node in toggles.items():
            self.assertFalse(self.a11y.enabled(node), name)
            self.assertFalse(self.a11y.checked(node), name)
            self.assertTrue(self.a11y.has_state(node, self.a11y.atspi.STATE_FOCUSABLE), name)
        wait_for("'Break' enabled", lambda: self.a11y.enabled(brk))
        self.assertTrue(self.a11y.has_state(brk, self.a11y.atspi.STATE_FOCUSABLE))

        # "Break" from the keyboard: Tab through the monitor to it, then the space bar.
        window = wait_for("the monitor on the screen", lambda: self.x.xdotool(
            "search", "--onlyvisible", "--name", "^Monitor de Tráfego$").split("\n")[0])
        self.x.xdotool("windowfocus", "--sync", window)
        for _ in range(30):
            if self.a11y.has_state(brk, self.a11y.atspi.STATE_FOCUSED):
                break
            self.x.xdotool("key", "--clearmodifiers", "Tab")
            time.sleep(0.1)
        self.assertTrue(self.a11y.has_state(brk, self.a11y.atspi.STATE_FOCUSED),
                        "Break is not reached with Tab")
        self.x.xdotool("key", "--clearmodifiers", "space")
        view = self.a11y.find(monitor, "Tráfego", "text")
        wait_for("the break in the log", lambda: re.search(
            r"^ *\d+\.\d{3}  --  Break enviado$",
            self.a11y.fresh(view).queryText().getText(0, -1), re.M))

        self.click(self.root, "Desconectar")
        self.app.wait_title(f"{CAPTION}: Desconectado")
        for name, lamp in lamps.items():
            wait_for(f"{name} disconnected", lambda: self.description(lamp) == "desconectado")


if __name__ == "__main__":
    unittest.main(verbosity=2)
