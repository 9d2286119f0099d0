#!/usr/bin/python3
"""Takes the README's picture of TesteSerial connected to the virtual tower display, both
windows side by side, after "Envia Mensagem":
scripts/screenshot_equipamento.py TESTESERIAL EQUIPAMENTO_VIRTUAL OUT.png"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import CAPTION, App, XServer, read_state, wait_for  # noqa: E402

executable, equipamento, out = sys.argv[1:4]
MARGIN = 8
TERMINAL = dict(columns=46, rows=11, font_size=10)
BACKGROUND = "#d8d8d8"


with tempfile.TemporaryDirectory(prefix="screenshot-equipamento-") as folder, XServer() as x:
    state_file = os.path.join(folder, "estado.json")
    terminal = subprocess.Popen(
        ["xterm", "-fa", "DejaVu Sans Mono", "-fs", str(TERMINAL["font_size"]), "-u8",
         "-geometry", f"{TERMINAL['columns']}x{TERMINAL['rows']}+0+0", "-title",
         "equipamento-virtual", "-e", equipamento, "--tipo", "torre", "--sem-link",
         "--arquivo-estado", state_file],
        env=x.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = App(x, executable)
    try:
        app.start()
        device = wait_for("the equipment", lambda: (read_state(state_file) or {}).get(
            "dispositivo"), 20)
        term_window = wait_for("the terminal window", lambda: x.xdotool(
            "search", "--name", "^equipamento-virtual$").split("\n")[0], 20)

        # TesteSerial at the left, the equipment's panel beside it.
        x.xdotool("windowmove", "--sync", app.window, MARGIN, MARGIN)
        app_width = app.geometry()["WIDTH"]
        x.xdotool("windowmove", "--sync", term_window, 2 * MARGIN + app_width, MARGIN)
        x.xdotool("windowfocus", "--sync", app.window)

        app.click(232 + 30, 25 + 10)  # "Porta COM"
        app.key("ctrl+a")
        app.type(device)
        app.click(16 + 56, 120 + 16)  # "Conectar"
        app.wait_title(f"{CAPTION}: Conectado")
        app.click(16 + 65, 255 + 12)  # "Envia Mensagem"
        wait_for("the message on the display", lambda: (read_state(state_file) or {}).get(
            "texto") == "Teste de Escrita ")

        # The panel and the window repaint on their own time: take the picture once it holds.
        whole = os.path.join(folder, "root.png")
        x.steady_screenshot(whole)

        # Both windows on a light ground, tops aligned.
        subprocess.run(["convert", "-background", BACKGROUND,
                        "(", whole, "-crop", x.region(app.window), "+repage", ")",
                        "(", whole, "-crop", x.region(term_window), "+repage",
                        "-gravity", "West", "-splice", f"{MARGIN}x0", ")",
                        "-gravity", "North", "+append",
                        "-bordercolor", BACKGROUND, "-border", str(MARGIN), "-strip", out],
                       check=True)

        app.click(16 + 56, 120 + 16)  # "Desconectar"
        app.wait_title(f"{CAPTION}: Desconectado")
    finally:
        app.stop()
        terminal.terminate()
        terminal.wait(5)
