#!/usr/bin/python3
"""Takes the README's pictures of Teste Guiado: the guided window during a test of the virtual
tower display, beside TesteSerial and the display's panel (teste-guiado.png), and the first page
of the report that test wrote, its PDF drawn by pdftoppm (relatorio.png):
scripts/screenshot_guiado.py TESTESERIAL EQUIPAMENTO_VIRTUAL OUT_FOLDER"""
import glob
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import (CAPTION, Accessibility, App, XServer, click_screen,  # noqa: E402
                     open_guided, read_state, wait_for)

executable, equipamento, out_folder = sys.argv[1:4]
MARGIN = 8
PANEL = dict(columns=50, rows=12, font_size=10)
BACKGROUND = "#d8d8d8"
REPORT_DPI = 80


with tempfile.TemporaryDirectory(prefix="screenshot-guiado-") as folder, \
        XServer("1600x900x24") as x, Accessibility(x) as a11y:
    state_file = os.path.join(folder, "estado.json")
    panel = subprocess.Popen(
        ["xterm", "-fa", "DejaVu Sans Mono", "-fs", str(PANEL["font_size"]), "-u8",
         "-geometry", f"{PANEL['columns']}x{PANEL['rows']}+0+0", "-title",
         "equipamento-virtual", "-e", equipamento, "--tipo", "torre", "--sem-link",
         "--arquivo-estado", state_file],
        env=x.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = None
    try:
        state = lambda: read_state(state_file) or {}  # noqa: E731
        device = wait_for("the equipment", lambda: state().get("dispositivo"), 20)
        # The tower display and its port, and the bench's operator, as left last time.
        app = App(x, executable, (
            f"[Geral]\r\nTipo=0\r\nPorta={device}\r\n"
            "[TesteGuiado]\r\nOperador=Ana Souza\r\nBancada=Bancada 2\r\n").encode("cp1252"),
            env=a11y.env())
        app.start()
        root = a11y.application("testeserial")
        panel_window = wait_for("the panel", lambda: x.xdotool(
            "search", "--name", "^equipamento-virtual$").split("\n")[0], 20)
        x.xdotool("windowmove", "--sync", app.window, MARGIN, MARGIN)
        x.xdotool("windowmove", "--sync", panel_window, MARGIN,
                  2 * MARGIN + app.geometry()["HEIGHT"])
        guided, guided_window = open_guided(x, a11y, root, app)
        for name, text in (("Nº de série", "DT200-2026-0417"), ("Modelo", "DT-200"),
                           ("Observações", "Lote 12")):
            a11y.find(guided, name, "text").queryEditableText().setTextContents(text)

        def press(name):
            node = a11y.find(guided, name, "push button")
            wait_for(f"{name!r} enabled", lambda: a11y.enabled(node))
            node.queryAction().doAction(0)

        def wait_bytes(count):
            wait_for(f"{count} bytes on the display", lambda: state().get("bytes") == count)

        start = a11y.find(guided, "Iniciar", "push button")
        click_screen(x, *a11y.center(start))
        app.wait_title(f"{CAPTION}: Conectado")
        # Two steps passed, the third (the backlight off) waiting for its verdict.
        wait_bytes(2)
        press("Passou")
        wait_bytes(2 + 19)
        press("Passou")
        wait_bytes(2 + 19 + 3)
        passou = a11y.find(guided, "Passou", "push button")
        wait_for("the third step waiting", lambda: a11y.enabled(passou))

        whole = os.path.join(folder, "root.png")
        x.steady_screenshot(whole, pause=0.4, timeout=30)
        # The main window over the panel at the left, the guided window at the right.
        x.compose(whole, app.window, panel_window, guided_window,
                  os.path.join(out_folder, "teste-guiado.png"), BACKGROUND, MARGIN)

        # The rest: the backlight on fails, so the report shows both verdicts.
        press("Passou")
        wait_bytes(2 + 19 + 3 + 3)
        a11y.find(guided, "Nota da falha", "text").queryEditableText().setTextContents(
            "A luz acende fraca")
        press("Falhou")
        reports = os.path.join(app.folder, "Relatórios")
        pdf = wait_for("the report", lambda: glob.glob(os.path.join(reports, "*.pdf")))[0]
        page = os.path.join(folder, "relatorio")
        subprocess.run(["pdftoppm", "-png", "-r", str(REPORT_DPI), "-f", "1", "-l", "1",
                        "-singlefile", pdf, page], check=True)
        subprocess.run(["convert", page + ".png", "-bordercolor", BACKGROUND, "-border", "1",
                        "-strip", os.path.join(out_folder, "relatorio.png")], check=True)
    finally:
        if app:
            app.stop()
        panel.terminate()
        panel.wait(5)
