""""Histórico" as a technician uses it on a bench with 100 000 tests: TesteSerial in a real X
server on a 1366x768 screen, the history written beside Config.ini by the program's own code
(gerar_historico), the window opened from the "Teste" menu with the keyboard, a serial number
typed, its whole history opened, a test's report made again from the database (its file is
gone) and handed to the system's viewer, the statistics checked against figures this test
counts itself from the file, and the charts exported as a PNG through the file dialog and
looked at."""
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import App, Driving, click_screen, wait_for  # noqa: E402

EXECUTABLE = os.environ["TESTESERIAL"]
GERADOR = os.environ["GERAR_HISTORICO"]
TESTS = 100000
YIELD_COLOUR = "#2E7D32"
FAILURE_COLOUR = "#C62828"


def brazilian(number):
    """12538 as Brazilian Portuguese writes it: 12.538."""
    return f"{number:,}".replace(",", ".")


def yield_line(label, units, first_pass, tests):
    share = f"{100.0 * first_pass / units:.1f}".replace(".", ",")
    noun = "unidade" if units == 1 else "unidades"
    return (f"{label}: {share}% ({brazilian(first_pass)} de {brazilian(units)} {noun}) · "
            f"{brazilian(tests)} testes")


class HistoricoEndToEnd(Driving, unittest.TestCase):
    # The smallest screen a bench has: the window opens whole on it.
    screen = "1366x768x24"

    def setUp(self):
        self.outside = tempfile.mkdtemp(prefix="e2e-historico-")
        self.addCleanup(shutil.rmtree, self.outside, ignore_errors=True)
        # The system's viewer, which a test cannot read: a stand-in first on PATH keeps a copy
        # of what it is given. Only the viewer is replaced; the program starts as a user's does.
        viewer = os.path.join(self.outside, "bin")
        os.makedirs(viewer)
        self.seen = os.path.join(self.outside, "visto")
        with open(os.path.join(viewer, "xdg-open"), "w") as f:
            f.write("#!/bin/sh\n"
                    f"page=\"${{1#file://}}\"\n"
                    f"cat \"$page\" > '{self.seen}.html.part' && "
                    f"printf '%s' \"$1\" > '{self.seen}.url' && "
                    f"mv '{self.seen}.html.part' '{self.seen}.html'\n")
        os.chmod(os.path.join(viewer, "xdg-open"), 0o755)
        self.path_with_viewer = viewer + ":" + os.environ.get("PATH", "/usr/bin:/bin")

    def start(self):
        """The history written beside where Config.ini will be, then the program started as
        Driving.start_app starts it, the viewer's stand-in on its PATH."""
        self.app = App(self.x, EXECUTABLE, env=dict(self.a11y.env(), PATH=self.path_with_viewer))
        self.addCleanup(self.stop_app)
        db_path = os.path.join(self.app.folder, "historico.db")
        subprocess.run([GERADOR, db_path, str(TESTS)], check=True, stdout=subprocess.DEVNULL)
        self.db = sqlite3.connect(f"file:{db_path}?mode=ro", uri=True)
        self.addCleanup(self.db.close)
        self.app.start()
        self.root = self.a11y.application("testeserial")

    # The window as a screen reader and the operator reach it. Each control is looked up once:
    # a look-up walks the whole window, the list's cells too, which change as it is filtered.

    def node(self, name, role, window=None):
        key = (name, role, window)
        if key not in self.nodes:
            self.nodes[key] = self.a11y.find(window or self.history, name, role)
        return self.nodes[key]

    def said(self, name):
        return self.a11y.fresh(self.node(name, "label")).description

    def wait_said(self, name, text, timeout=30):
        return wait_for(f"{name!r} saying {text!r}", lambda: self.said(name) == text, timeout)

    def press(self, name, window=None):
        node = self.node(name, "push button", window)
        wait_for(f"{name!r} enabled", lambda: self.a11y.enabled(node))
        self.assertTrue(node.queryAction().doAction(0), name)

    def table(self):
        return self.a11y.fresh(self.node("Testes", "table")).queryTable()

    def rows(self):
        table = self.table()
        return [[self.a11y.name(table.getAccessibleAt(row, column)) for column in range(8)]
                for row in range(table.nRows)]

    def type_into(self, name, text):
        box = self.node(name, "text")
        self.x.xdotool("windowfocus", "--sync", self.history_window)
        click_screen(self.x, *self.a11y.center(box))
        self.x.xdotool("key", "--clearmodifiers", "ctrl+a")
        self.x.xdotool("type", "--delay", "20", text)
        wait_for(f"{name!r} holding {text!r}",
                 lambda: self.a11y.fresh(box).queryText().getText(0, -1) == text)

    def open_history(self):
        self.x.xdotool("windowfocus", "--sync", self.app.window)
        self.x.xdotool("key", "--clearmodifiers", "alt+t")
        self.x.xdotool("key", "--clearmodifiers", "h")
        self.history = self.a11y.find(self.root, "Histórico", "filler")
        self.nodes = {}
        self.history_window = wait_for("the history window on the screen", lambda: self.x.xdotool(
            "search", "--onlyvisible", "--name", "^Histórico$").split("\n")[0])

    # What the test counts itself, from the file.

    def count(self, sql, *args):
        return self.db.execute(sql, args).fetchone()[0]

    def test_serial_number_history_report_and_charts(self):
        self.start()
        self.open_history()
        self.wait_said("Testes encontrados", f"{brazilian(TESTS)} testes")
        # Whole on the screen.
        g = self.x.geometry(self.history_window)
        self.assertGreaterEqual(g["X"], 0)
        self.assertGreaterEqual(g["Y"], 0)
        self.assertLessEqual(g["X"] + g["WIDTH"], 1366)
        self.assertLessEqual(g["Y"] + g["HEIGHT"], 768)
        # Only a page of the 100 000 is read.
        self.assertLess(self.table().nRows, 1000)

        # A unit tested three times or more, and the part of its number typed.
        unit = self.count("SELECT serie FROM testes GROUP BY serie HAVING COUNT(*) >= 3 "
                          "ORDER BY serie LIMIT 1")
        part = unit[:-1]
        found = self.count("SELECT COUNT(*) FROM testes WHERE serie LIKE ?", f"%{part}%")
        self.assertGreater(found, 3)
        for name, role in (("Nº de série", "text"), ("Filtrar", "push button"),
                           ("Limpar filtro", "push button"), ("Abrir relatório", "push button"),
                           ("Histórico do nº de série", "push button"),
                           ("Histórico do nº de série", "label"), ("Estado", "label"),
                           ("Estatísticas", "page tab")):
            self.node(name, role)
        # The list follows the typing once it pauses.
        self.type_into("Nº de série", part)
        self.wait_said("Testes encontrados", f"{found} testes")
        rows = wait_for("the rows of the filter", lambda: len(self.rows()) == found and self.rows())
        self.assertTrue(all(part in row[1] for row in rows), rows)

        # Its whole history: chosen in the list, then the button.
        row = [r[1] for r in rows].index(unit)
        click_screen(self.x, *self.a11y.center(self.table().getAccessibleAt(row, 0)))
        self.press("Histórico do nº de série")
        tests = self.db.execute(
            "SELECT id, tentativa, resultado FROM testes WHERE serie = ? "
            "ORDER BY inicio DESC, id DESC", (unit,)).fetchall()
        self.wait_said("Testes encontrados", f"{len(tests)} testes")
        rows = wait_for("the unit's history", lambda: len(self.rows()) == len(tests) and self.rows())
        self.assertEqual([r[1] for r in rows], [unit] * len(tests))
        self.assertEqual([(int(r[5]), r[4]) for r in rows], [(t[1], t[2]) for t in tests])
        self.assertIn(unit, self.said("Histórico do nº de série"))

        # The newest test's report: its file was never written here, so it is made again from
        # the database and handed to the viewer.
        newest = tests[0][0]
        click_screen(self.x, *self.a11y.center(self.table().getAccessibleAt(0, 0)))
        self.press("Abrir relatório")
        page_path = self.seen + ".html"
        wait_for("the report in the viewer", lambda: os.path.exists(page_path), 20)
        with open(page_path, encoding="utf-8") as f:
            page = f.read()
        self.assertIn("<title>Relatório de teste - " + unit + "</title>", page)
        steps = self.db.execute("SELECT nome, veredito FROM passos WHERE teste_id = ? "
                                "ORDER BY numero", (newest,)).fetchall()
        self.assertTrue(steps)
        cells = re.findall(r'<tr><td class="curto">\d+</td><td>(.*?)</td><td class="[^"]*">'
                           r'<b>(.*?)</b>', page)
        self.assertEqual(cells, [tuple(s) for s in steps])
        self.assertIn(f"Resultado: {tests[0][2]}", page)
        self.assertIn("refeito a partir do histórico", self.said("Estado"))

        # The statistics of every test, against the figures counted here.
        self.press("Limpar filtro")
        self.wait_said("Testes encontrados", f"{brazilian(TESTS)} testes")
        self.node("Estatísticas", "page tab").queryAction().doAction(0)
        models = self.db.execute("""
            WITH ordem AS (SELECT modelo, resultado, ROW_NUMBER() OVER (
                PARTITION BY serie ORDER BY inicio, id) AS n FROM testes WHERE tipo = 'guiado')
            SELECT modelo, SUM(n = 1), SUM(n = 1 AND resultado = 'Aprovado'), COUNT(*)
            FROM ordem GROUP BY modelo ORDER BY modelo""").fetchall()
        chart = self.node("Rendimento na primeira passagem por modelo", "filler")
        expected = "\n".join(["Rendimento na primeira passagem por modelo"]
                             + [yield_line(*m) for m in models])
        wait_for("the yield by model", lambda: self.a11y.fresh(chart).description == expected, 60)
        failures = self.db.execute(
            "SELECT p.nome, COUNT(*) FROM passos p JOIN testes t ON t.id = p.teste_id "
            "WHERE p.veredito = 'Falhou' GROUP BY p.nome ORDER BY COUNT(*) DESC, p.nome "
            "LIMIT 3").fetchall()
        steps_chart = self.a11y.fresh(self.node("Passos que mais falham", "filler"))
        self.assertEqual(steps_chart.description.split("\n")[1:4],
                         [f"{name}: {brazilian(n)} falhas" for name, n in failures])

        # Exported as a PNG through the file dialog, and looked at.
        self.press("Exportar PNG…")
        dialog = self.a11y.find(self.root, "Exportar PNG", "dialog")
        png = os.path.join(self.outside, "estatisticas.png")
        name = self.node("Nome do arquivo:", "text", dialog)
        self.assertTrue(name.queryEditableText().setTextContents(png))
        self.press("Salvar", dialog)
        wait_for("the PNG", lambda: os.path.exists(png), 20)
        wait_for("the export told", lambda: "estatisticas.png" in self.said("Estado"))
        size = subprocess.run(["identify", "-format", "%w %h", png], check=True,
                              capture_output=True, text=True).stdout.split()
        width, height = map(int, size)
        self.assertGreaterEqual(width, 600)
        self.assertGreaterEqual(height, 600)
        histogram = subprocess.run(["convert", png, "-format", "%c", "histogram:info:-"],
                                   check=True, capture_output=True, text=True).stdout
        counts = {}
        for line in histogram.splitlines():
            match = re.match(r"\s*(\d+):.*(#[0-9A-F]{6})", line)
            if match:
                counts[match.group(2)] = int(match.group(1))
        # Eight models and thirty days of bars, and the failing steps' bars.
        self.assertGreater(counts.get(YIELD_COLOUR, 0), 38 * 200, counts)
        self.assertGreater(counts.get(FAILURE_COLOUR, 0), 10 * 200, counts)
        self.assertGreater(counts.get("#FFFFFF", 0), width * height // 3, "a white page")


if __name__ == "__main__":
    unittest.main()
