"""Teste Guiado as a technician runs it: TesteSerial in a real X server, connected to
equipamento-virtual playing a tower display, the guided window opened with Ctrl+T, its fields
filled and its buttons pressed through the accessibility interface (one answer by its key), the
equipment's state read after every step, and the report (HTML, PDF, relatorios.csv) read back
from the folder beside Config.ini."""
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

sys.path.insert(0, os.path.dirname(__file__))
from harness import CAPTION, Driving, Equipment, click_screen, wait_for  # noqa: E402

EXECUTABLE = os.environ["TESTESERIAL"]
EQUIPAMENTO = os.environ["EQUIPAMENTO_VIRTUAL"]


# A script of the bench's own: a step the technician answers, one the equipment answers in time
# (equipamento-virtual --responde) and one it never answers.
ROTEIRO = """\
# Display da bancada 3
nome: Torre - firmware
tipo: Display Torre

passo: Limpar o display
envia hex: 1B 41
pergunta: O display ficou em branco?

passo: Versão do firmware
envia texto: V?\\r
aguarda texto: OK 3000

passo: Confirmação
envia hex: 05
aguarda hex: 06 500
"""


def report_steps(page):
    """(name, verdict, observation, bytes line) of each step of an HTML report, in order."""
    rows = re.findall(r'<tr><td[^>]*>(\d+)</td><td>(.*?)</td><td class="[^"]*"><b>(.*?)</b></td>'
                      r'<td[^>]*>.*?</td><td[^>]*>.*?</td><td>(.*?)</td></tr>\n'
                      r'(?:<tr><td></td><td colspan="5" class="bytes">(.*?)</td></tr>\n)?', page)
    return [(html.unescape(name), html.unescape(verdict), html.unescape(note),
             html.unescape(sent)) for _, name, verdict, note, sent in rows]


def csv_lines(path):
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"\xef\xbb\xbf"):
        raise AssertionError(f"relatorios.csv has no BOM: {data[:20]!r}")
    lines = data[3:].split(b"\r\n")
    if lines[-1] != b"":
        raise AssertionError("relatorios.csv does not end in CR LF")
    return [line.decode("utf-8").split(";") for line in lines[:-1]]


class GuiadoEndToEnd(Driving, unittest.TestCase):
    # Wide enough for the guided window to stand beside the main window.
    screen = "1600x900x24"

    def start(self, *equipment_options, roteiro=None):
        self.equipment = Equipment(EQUIPAMENTO, "torre", *equipment_options).__enter__()
        self.addCleanup(self.equipment.__exit__, None, None, None)
        self.start_app(EXECUTABLE, roteiro, "torre-firmware.txt")
        self.reports = os.path.join(self.app.folder, "Relatórios")

        # The main window: the tower display and the equipment's port, not connected.
        self.click(self.root, "Display Torre", "radio button")
        self.type_port(self.equipment.device)
        self.guided, self.guided_window = self.open_guided()

    # The window, as a screen reader and the operator reach it.

    def press(self, name):
        """A button of the guided window pressed through its accessible action."""
        node = self.a11y.find(self.guided, name, "push button")
        wait_for(f"{name!r} enabled", lambda: self.a11y.enabled(node))
        self.assertTrue(node.queryAction().doAction(0), name)

    def fill(self, name, text):
        box = self.a11y.find(self.guided, name, "text")
        self.assertTrue(box.queryEditableText().setTextContents(text), name)
        wait_for(f"{name!r} holding {text!r}",
                 lambda: self.a11y.fresh(box).queryText().getText(0, -1) == text)

    def steps(self):
        """(Passo, Resultado) of every row of the list of steps."""
        table = self.a11y.fresh(self.a11y.find(self.guided, "Passos", "tree")).queryTable()
        return [tuple(self.a11y.name(table.getAccessibleAt(row, column)) for column in (0, 1))
                for row in range(table.nRows)]

    def wait_step(self, row, name, verdict):
        return wait_for(f"step {row + 1} {name!r}: {verdict!r}", lambda: (
            len(self.steps()) > row and self.steps()[row] == (name, verdict)))

    def answerable(self):
        node = self.a11y.find(self.guided, "Passou", "push button")
        wait_for("the answer buttons enabled", lambda: self.a11y.enabled(node))

    def expect(self, what, **shown):
        return self.equipment.wait(what, lambda s: all(s.get(k) == v for k, v in shown.items()))

    # The report.

    def report_files(self):
        htmls = glob.glob(os.path.join(glob.escape(self.reports), "*.html"))
        pdfs = glob.glob(os.path.join(glob.escape(self.reports), "*.pdf"))
        self.assertEqual(len(htmls), 1, os.listdir(self.reports))
        self.assertEqual(len(pdfs), 1, os.listdir(self.reports))
        self.assertEqual(os.path.splitext(htmls[0])[0], os.path.splitext(pdfs[0])[0])
        with open(htmls[0], encoding="utf-8") as f:
            page = f.read()
        with open(pdfs[0], "rb") as f:
            pdf = f.read()
        return htmls[0], page, pdf

    def assert_pdf_holds(self, pdf_path, texts):
        """The PDF's text holds each of `texts`. Read without its layout, ligatures (fi) as
        letters and blanks left out: a narrow column may break a name anywhere."""
        out = subprocess.run(["pdftotext", pdf_path, "-"], capture_output=True, check=True,
                             timeout=60)
        flat = "".join(unicodedata.normalize("NFKC", out.stdout.decode("utf-8")).split())
        for text in texts:
            self.assertIn("".join(text.split()), flat)

    # The tests.

    def test_roteiro_padrao_display_torre(self):
        self.start()
        # Beside the main window, not over it.
        main = self.x.geometry(self.app.window)
        beside = self.x.geometry(self.guided_window)
        self.assertGreaterEqual(beside["X"], main["X"] + main["WIDTH"])

        self.assertEqual(self.a11y.name(self.a11y.find(self.guided, "Padrão: Display Torre",
                                                       "combo box")), "Padrão: Display Torre")
        self.fill("Nº de série", "TS-0042/A")
        self.fill("Modelo", "DT-200")
        self.fill("Operador", "João")
        self.fill("Bancada", "Bancada 3")
        self.fill("Observações", "Caixa amassada; sem cabo")
        # "Iniciar" with the mouse: it connects the main window first, as "Conectar" does.
        self.click(self.guided, "Iniciar")
        self.app.wait_title(f"{CAPTION}: Conectado")
        self.equipment.wait("the line at 9600 baud", lambda s: s["velocidade"] == 9600)

        # Each step sends its button's bytes, then waits for the verdict.
        self.wait_step(0, "Limpa Display", "Em andamento")
        self.answerable()
        self.expect("the display cleared (1B 41)", bytes=2, texto="", luz=True)
        self.press("Passou")

        self.wait_step(0, "Limpa Display", "Passou")
        self.wait_step(1, "Envia Mensagem", "Em andamento")
        self.answerable()
        self.expect("the test message and CR LF", bytes=2 + 19, texto="Teste de Escrita ",
                    linhaNova=True)
        # A failure with the technician's note, typed first.
        self.fill("Nota da falha", "Letra 'E' apagada")
        self.press("Falhou")

        self.wait_step(1, "Envia Mensagem", "Falhou")
        self.wait_step(2, "Apaga", "Em andamento")
        self.answerable()
        self.expect("the backlight off (1B 42 44)", bytes=2 + 19 + 3, luz=False)
        # By its key, in the window as the technician finds it.
        self.x.xdotool("windowfocus", "--sync", self.guided_window)
        self.x.xdotool("key", "--clearmodifiers", "p")

        self.wait_step(2, "Apaga", "Passou")
        self.wait_step(3, "Acende", "Em andamento")
        self.answerable()
        state = self.expect("the backlight on (1B 42 4C)", bytes=2 + 19 + 3 + 3, luz=True)
        self.assertEqual(state["desconhecidos"], [])
        self.press("Passou")

        self.assertEqual(wait_for("the last verdict", lambda: self.steps()[3][1] != "Em andamento"
                                  and self.steps()), [
            ("Limpa Display", "Passou"), ("Envia Mensagem", "Falhou"), ("Apaga", "Passou"),
            ("Acende", "Passou")])
        wait_for("'Abrir relatório' shown", lambda: self.a11y.showing(
            self.a11y.find(self.guided, "Abrir relatório", "push button")))
        # Nothing more went out after the last step.
        self.assertEqual(self.equipment.state()["bytes"], 27)

        html_path, page, pdf = self.report_files()
        name = os.path.basename(html_path)
        self.assertRegex(name, r"^TS-0042_A_\d{4}-\d\d-\d\d_\d{6}\.html$")
        self.assertIn("Resultado: Reprovado", page)
        for field in ("TS-0042/A", "DT-200", "João", "Bancada 3", "Caixa amassada; sem cabo",
                      "Padrão: Display Torre", "Display Torre", self.equipment.device):
            self.assertIn(html.escape(field, quote=False), page)
        self.assertEqual(report_steps(page), [
            ("Limpa Display", "Passou", "", "Enviado: 1B 41 (ESC A)"),
            ("Envia Mensagem", "Falhou", "Letra 'E' apagada",
             "Enviado: 54 65 73 74 65 20 64 65 20 45 73 63 72 69 74 61 20 0D 0A "
             "(Teste de Escrita  CR LF)"),
            ("Apaga", "Passou", "", "Enviado: 1B 42 44 (ESC BD)"),
            ("Acende", "Passou", "", "Enviado: 1B 42 4C (ESC BL)"),
        ])

        self.assertTrue(pdf.startswith(b"%PDF-"), pdf[:16])
        self.assert_pdf_holds(os.path.splitext(html_path)[0] + ".pdf", [
            "TS-0042/A", "Resultado: Reprovado", "Limpa Display", "Envia Mensagem", "Apaga",
            "Acende", "Letra 'E' apagada"])

        header, line = csv_lines(os.path.join(self.reports, "relatorios.csv"))
        self.assertEqual(header[1:], ["Nº de série", "Modelo", "Operador", "Bancada",
                                      "Equipamento", "Roteiro", "Porta", "Resultado",
                                      "Passos aprovados", "Passos", "Arquivo"])
        self.assertRegex(line[0], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
        self.assertEqual(line[1:], [
            "TS-0042/A", "DT-200", "João", "Bancada 3", "Display Torre", "Padrão: Display Torre",
            self.equipment.device, "Reprovado", "3", "4", name])

        # Operador and Bancada come back at the next start (Config.ini is Windows-1252).
        with open(self.app.config_path, encoding="cp1252") as f:
            config = f.read()
        self.assertIn("Operador=João", config)
        self.assertIn("Bancada=Bancada 3", config)

        # The same test is in the bench's history beside Config.ini, steps and bytes.
        wait_for("the result line to say it is recorded", lambda: any(
            "\nRegistrado no histórico (1ª tentativa)." in self.a11y.name(node)
            for node in self.a11y.descendants(self.guided)
            if self.a11y.name(node).startswith("Resultado: ")))
        self.click(self.root, "Sair")
        self.assertEqual(self.app.wait_exit(10), 0)
        database = os.path.join(os.path.dirname(self.app.config_path), "historico.db")
        with sqlite3.connect(database) as db:
            tests = db.execute("SELECT serie, modelo, operador, bancada, roteiro, resultado, "
                               "tentativa, arquivo, tipo, porta FROM testes").fetchall()
            self.assertEqual(tests, [("TS-0042/A", "DT-200", "João", "Bancada 3",
                                      "Padrão: Display Torre", "Reprovado", 1, html_path,
                                      "guiado", self.equipment.device)])
            self.assertEqual(db.execute(
                "SELECT numero, nome, veredito, nota, hex(enviados) FROM passos ORDER BY numero"
            ).fetchall(), [(1, "Limpa Display", "Passou", "", "1B41"),
                           (2, "Envia Mensagem", "Falhou", "Letra 'E' apagada",
                            "54657374652064652045736372697461200D0A"),
                           (3, "Apaga", "Passou", "", "1B4244"),
                           (4, "Acende", "Passou", "", "1B424C")])
            self.assertEqual(db.execute("PRAGMA journal_mode").fetchone(), ("wal",))

    def test_roteiro_proprio_respondido_e_sem_resposta(self):
        # The equipment knows the firmware question and nothing of ENQ.
        self.start("--responde", "V?\\r=OK 2.1\\r\\n", roteiro=ROTEIRO)
        combo = self.a11y.find(self.guided, "Padrão: Display Torre", "combo box")
        # The bench's own script, chosen from the list with the mouse.
        click_screen(self.x, *self.a11y.center(combo))
        item = self.a11y.find(self.root, "Torre - firmware", "list item")
        click_screen(self.x, *self.a11y.center(item))
        wait_for("the script chosen", lambda: self.a11y.name(combo) == "Torre - firmware")

        self.fill("Nº de série", "FW-7")
        self.click(self.guided, "Iniciar")
        self.app.wait_title(f"{CAPTION}: Conectado")
        self.wait_step(0, "Limpar o display", "Em andamento")
        self.answerable()
        self.expect("the display cleared", bytes=2, texto="")
        self.press("Passou")

        # The automatic steps decide by themselves: no answer is asked for.
        self.wait_step(1, "Versão do firmware", "Passou")
        state = self.expect("the question answered once", respostas=1)
        self.assertGreaterEqual(state["bytes"], 2 + 3)
        self.wait_step(2, "Confirmação",
                       "Falhou — Tempo esgotado (500 ms) esperando 06 (ACK)")
        state = self.expect("ENQ received, not answered", bytes=2 + 3 + 1)
        self.assertEqual(state["respostas"], 1)
        wait_for("'Abrir relatório' shown", lambda: self.a11y.showing(
            self.a11y.find(self.guided, "Abrir relatório", "push button")))

        html_path, page, pdf = self.report_files()
        self.assertRegex(os.path.basename(html_path), r"^FW-7_\d{4}-\d\d-\d\d_\d{6}\.html$")
        self.assertIn("Resultado: Reprovado", page)
        self.assertIn(html.escape("Torre - firmware"), page)
        self.assertEqual(report_steps(page), [
            ("Limpar o display", "Passou", "", "Enviado: 1B 41 (ESC A)"),
            ("Versão do firmware", "Passou", "",
             "Enviado: 56 3F 0D (V? CR)<br>Recebido: 4F 4B 20 32 2E 31 0D 0A (OK 2.1 CR LF)"),
            ("Confirmação", "Falhou", "Tempo esgotado (500 ms) esperando 06 (ACK)",
             "Enviado: 05 (ENQ)"),
        ])
        self.assertTrue(pdf.startswith(b"%PDF-"), pdf[:16])
        self.assert_pdf_holds(os.path.splitext(html_path)[0] + ".pdf", [
            "Torre - firmware", "Versão do firmware", "Confirmação",
            "Tempo esgotado (500 ms) esperando 06 (ACK)"])
        _, line = csv_lines(os.path.join(self.reports, "relatorios.csv"))
        self.assertEqual(line[1], "FW-7")
        self.assertEqual(line[6:12], ["Torre - firmware", self.equipment.device, "Reprovado", "2",
                                      "3", os.path.basename(html_path)])

        self.click(self.root, "Sair")
        self.assertEqual(self.app.wait_exit(10), 0)


if __name__ == "__main__":
    if not shutil.which("pdftotext"):
        raise SystemExit("pdftotext (poppler-utils) is missing: scripts/setup.sh installs it")
    unittest.main(verbosity=2)
