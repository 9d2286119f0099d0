"""Teste Guiado on a production bench, driven by the keyboard alone as a scanner types: the
unit's number and Enter start the test, P or F answer its step, the verdict stands large with the
attempt and the bench's day counted, and "Nº de série" waits for the next unit. TesteSerial runs
in a real X server against equipamento-virtual playing a tower display; what the window shows is
read through the accessibility bus, the history from historico.db beside Config.ini."""
import glob
import html
import os
import shutil
import sqlite3
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import CAPTION, Driving, Equipment, click_screen, wait_for  # noqa: E402

EXECUTABLE = os.environ["TESTESERIAL"]
EQUIPAMENTO = os.environ["EQUIPAMENTO_VIRTUAL"]

WORDS = ("APROVADO", "REPROVADO", "INCOMPLETO", "INTERROMPIDO")

# One step the technician answers; the units' numbers follow a pattern.
PRODUCAO = """\
nome: Linha DT
tipo: Display Torre
serie: ^PR-[0-9]{4}$
passo: Limpar o display
envia hex: 1B 41
pergunta: O display ficou em branco?
"""

# Two measured steps: the equipment answers both, the second outside its limits.
MEDIDAS = """\
nome: Fonte DT
tipo: Display Torre
serie: ^FM-[0-9]{3}$
passo: Tensão
envia texto: T?\\r
mede: Tensão
extrai: "T([0-9.]+)\\r" 3000
limites: 11,5 12,5
passo: Corrente
envia texto: I?\\r
mede: Corrente
extrai: "I([0-9.]+)\\r" 3000
limites: 0,1 0,5
"""


class ProducaoEndToEnd(Driving, unittest.TestCase):
    def start(self, roteiro, script, *equipment_options):
        self.equipment = Equipment(EQUIPAMENTO, "torre", *equipment_options).__enter__()
        self.addCleanup(self.equipment.__exit__, None, None, None)
        self.start_app(EXECUTABLE, roteiro, "producao.txt")
        self.reports = os.path.join(self.app.folder, "Relatórios")
        self.click(self.root, "Display Torre", "radio button")
        self.type_port(self.equipment.device)
        self.guided, self.guided_window = self.open_guided()
        self.serie = self.a11y.find(self.guided, "Nº de série", "text")
        # Opened, it waits for the first scan.
        self.wait_focus(self.serie)

        # The shift's set-up: the script chosen with the mouse, the bench named.
        self.choose_script(self.guided, script)
        bancada = self.a11y.find(self.guided, "Bancada", "text")
        self.assertTrue(bancada.queryEditableText().setTextContents("Bancada 7"))

        # The operator's badge: Enter there moves on to "Nº de série" and starts nothing.
        operador = self.a11y.find(self.guided, "Operador", "text")
        click_screen(self.x, *self.a11y.center(operador))
        self.wait_focus(operador)
        self.scan("Ana")
        self.wait_focus(self.serie)
        self.assertEqual(self.a11y.name(self.a11y.find(self.guided, "Passos", "tree")), "Passos")
        self.assertFalse(self.a11y.enabled(self.a11y.find(self.guided, "Passou", "push button")))

    # The keyboard, as the scanner and the technician use it.

    def scan(self, text):
        """A scanner in keyboard mode: the characters quickly, then Enter."""
        self.x.xdotool("type", "--window", self.guided_window, "--delay", "5", text)
        self.x.xdotool("key", "--window", self.guided_window, "Return")

    def key(self, key):
        self.x.xdotool("key", "--window", self.guided_window, "--clearmodifiers", key)

    def wait_focus(self, node):
        wait_for(f"the focus in {node.name!r}",
                 lambda: self.a11y.has_state(node, self.a11y.atspi.STATE_FOCUSED))

    # What the window shows.

    def steps(self):
        table = self.a11y.fresh(self.a11y.find(self.guided, "Passos", "tree")).queryTable()
        return [tuple(self.a11y.name(table.getAccessibleAt(row, column)) for column in (0, 1))
                for row in range(table.nRows)]

    def answerable(self):
        node = self.a11y.find(self.guided, "Passou", "push button")
        wait_for("the answer buttons enabled", lambda: self.a11y.enabled(node))

    def label(self, probe, what):
        return wait_for(what, lambda: next((n for n in self.a11y.descendants(self.guided)
                                            if n.getRoleName() == "label" and probe(n.name)),
                                           None))

    def verdict(self):
        """(word, description) of the verdict shown, None when none is."""
        node = next((n for n in self.a11y.descendants(self.guided)
                     if n.getRoleName() == "label" and n.name in WORDS), None)
        return (node.name, node.description) if node is not None else None

    def day(self, units):
        """The bench's day, once it counts `units` units."""
        prefix = f"Hoje nesta bancada: {units} unidade"
        return self.label(lambda name: name.startswith(prefix), f"{units} units counted").name

    def unit(self, number, answer, units, attempt=1):
        """One unit: scanned, its step answered by its key, its verdict and the day read."""
        self.scan(number)
        self.answerable()
        self.assertEqual(self.steps(), [("Limpar o display", "Em andamento")])
        self.key(answer)
        # The verdict went when the scan started; it comes back with the attempt once the
        # test is in the history, and the day counted with it.
        expected = ("APROVADO" if answer == "p" else "REPROVADO",
                    f"Resultado do teste, {attempt}ª tentativa")
        wait_for(f"{number}: {expected}", lambda: self.verdict() == expected)
        self.day(units)
        self.wait_focus(self.serie)
        self.assertEqual(self.serie.queryText().getText(0, -1), "")

    def history(self):
        self.click(self.root, "Sair")
        self.assertEqual(self.app.wait_exit(10), 0)
        database = os.path.join(os.path.dirname(self.app.config_path), "historico.db")
        with sqlite3.connect(database) as db:
            return db.execute("SELECT serie, resultado, tentativa, bancada, operador FROM testes"
                              " ORDER BY inicio, id").fetchall()

    # The tests.

    def test_vinte_unidades_pelo_teclado(self):
        self.start(PRODUCAO, "Linha DT")

        # A number the pattern refuses: said, and nothing goes out, not even the connection.
        self.scan("XX-1")
        refusal = ('O número de série "XX-1" não segue o padrão do roteiro "Linha DT": '
                   "^PR-[0-9]{4}$")
        self.a11y.find(self.root, refusal, "label")
        # The box (captioned as the window) closed by its OK.
        ok = self.a11y.find(self.root, "OK", "push button")
        self.assertTrue(ok.queryAction().doAction(0))
        wait_for("the box closed", lambda: not any(
            n.name == refusal for n in self.a11y.descendants(self.root)))
        # What a window manager does when a box closes: its window gets the keyboard back.
        self.x.xdotool("windowfocus", "--sync", self.guided_window)
        self.wait_focus(self.serie)
        self.assertNotEqual(self.app.title(), f"{CAPTION}: Conectado")
        self.assertEqual(self.equipment.state()["bytes"], 0)

        # Twenty units back to back, three failing, two of them passing at their retest.
        failing = {4, 9, 15}
        for n in range(1, 21):
            self.unit(f"PR-{n:04d}", "f" if n in failing else "p", n)
        self.app.wait_title(f"{CAPTION}: Conectado")
        self.unit("PR-0004", "p", 20, attempt=2)
        self.unit("PR-0009", "p", 20, attempt=2)
        self.assertEqual(self.day(20), "Hoje nesta bancada: 20 unidades testadas, 19 aprovadas; "
                                       "primeira passagem: 17 de 20 (85%)")
        sent = self.equipment.wait("every unit's step", lambda s: s["bytes"] == 22 * 2)["bytes"]

        # A double scan: the number and Enter read twice start one test, and its letters
        # (the P of "PR") answer nothing.
        self.scan("PR-0021")
        self.scan("PR-0021")
        self.answerable()
        self.equipment.wait("the step's bytes", lambda s: s["bytes"] == sent + 2)
        self.assertEqual(self.steps(), [("Limpar o display", "Em andamento")])
        self.assertEqual(self.a11y.fresh(self.serie).queryText().getText(0, -1), "PR-0021")
        self.key("p")
        self.assertEqual(self.day(21), "Hoje nesta bancada: 21 unidades testadas, 20 aprovadas; "
                                       "primeira passagem: 18 de 21 (86%)")
        self.assertEqual(self.equipment.state()["bytes"], sent + 2)

        tests = self.history()
        self.assertEqual(len(tests), 23)
        self.assertEqual([t for t in tests if t[0] == "PR-0021"],
                         [("PR-0021", "Aprovado", 1, "Bancada 7", "Ana")])
        self.assertEqual([t for t in tests if t[0] == "PR-0004"],
                         [("PR-0004", "Reprovado", 1, "Bancada 7", "Ana"),
                          ("PR-0004", "Aprovado", 2, "Bancada 7", "Ana")])
        self.assertEqual(len(glob.glob(os.path.join(glob.escape(self.reports), "*.html"))), 23)

    def test_passos_medidos(self):
        self.start(MEDIDAS, "Fonte DT", "--responde", "T?\\r=T12.0\\r\\n",
                   "--responde", "I?\\r=I0.75\\r\\n")
        self.scan("FM-001")
        # The steps decide by themselves: the verdict comes with no key pressed.
        wait_for("the verdict", lambda: self.verdict() == (
            "REPROVADO", "Resultado do teste, 1ª tentativa"))
        self.day(1)
        self.assertEqual(self.steps(), [
            ("Tensão", "Passou"),
            ("Corrente", "Falhou — Corrente: 0.75, fora dos limites 0.1 a 0.5")])
        self.wait_focus(self.serie)
        wait_for("the report written", lambda: glob.glob(
            os.path.join(glob.escape(self.reports), "FM-001_*.html")))
        path = glob.glob(os.path.join(glob.escape(self.reports), "FM-001_*.html"))[0]
        with open(path, encoding="utf-8") as f:
            page = html.unescape(f.read())
        self.assertIn("Tensão: 12.0, limites 11.5 a 12.5", page)
        self.assertIn("Corrente: 0.75, fora dos limites 0.1 a 0.5", page)
        self.assertEqual(self.history(), [("FM-001", "Reprovado", 1, "Bancada 7", "Ana")])


if __name__ == "__main__":
    if not shutil.which("xdotool"):
        raise SystemExit("xdotool is missing: scripts/setup.sh installs it")
    unittest.main(verbosity=2)
