#!/usr/bin/python3
"""Takes the README's pictures of "Histórico": the list of a bench's history of 100 000 tests
(historico.png) and its statistics (estatisticas.png), on a screen of 1366x768, the smallest a
bench has; the history is written by the tests' generator (gerar_historico):
scripts/screenshot_historico.py TESTESERIAL GERAR_HISTORICO OUT_FOLDER"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import Accessibility, App, XServer, wait_for  # noqa: E402

executable, generator, out_folder = sys.argv[1:4]
BACKGROUND = "#d8d8d8"
MARGIN = 8
TESTS = 100000


def picture(x, window, name):
    whole = os.path.join(folder, "root.png")
    x.steady_screenshot(whole, pause=0.4, timeout=30)
    subprocess.run(["convert", whole, "-crop", x.region(window), "+repage", "-bordercolor",
                    BACKGROUND, "-border", str(MARGIN), "-strip",
                    os.path.join(out_folder, name)], check=True)


with tempfile.TemporaryDirectory(prefix="screenshot-historico-") as folder, \
        XServer("1366x768x24") as x, Accessibility(x) as a11y:
    app = App(x, executable, b"[TesteGuiado]\r\nOperador=Ana Souza\r\nBancada=Bancada 2\r\n",
              env=a11y.env())
    try:
        subprocess.run([generator, os.path.join(app.folder, "historico.db"), str(TESTS)],
                       check=True, stdout=subprocess.DEVNULL)
        app.start()
        root = a11y.application("testeserial")
        x.xdotool("windowfocus", "--sync", app.window)
        x.xdotool("key", "--clearmodifiers", "alt+t")
        x.xdotool("key", "--clearmodifiers", "h")
        history = a11y.find(root, "Histórico", "filler")
        window = wait_for("the history window", lambda: x.xdotool(
            "search", "--onlyvisible", "--name", "^Histórico$").split("\n")[0])
        count = a11y.find(history, "Testes encontrados", "label")
        wait_for("the count", lambda: a11y.fresh(count).description.endswith(" testes"), 30)
        x.xdotool("windowmove", "--sync", window, 0, 0)
        picture(x, window, "historico.png")

        tab = a11y.find(history, "Estatísticas", "page tab")
        tab.queryAction().doAction(0)
        chart = a11y.find(history, "Passos que mais falham", "filler")
        wait_for("the charts", lambda: "falhas" in a11y.fresh(chart).description, 60)
        picture(x, window, "estatisticas.png")
    finally:
        app.stop()
