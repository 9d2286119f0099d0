#!/usr/bin/python3
"""Takes the README's picture of the traffic monitor beside TesteSerial and the virtual terminal,
after a message, a few keys typed on the terminal and its printer command:
scripts/screenshot_monitor.py TESTESERIAL EQUIPAMENTO_VIRTUAL OUT.png"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import CAPTION, App, XServer, read_state, wait_for  # noqa: E402

executable, equipamento, out = sys.argv[1:4]
MARGIN = 8
TERMINAL = dict(columns=50, rows=17, font_size=10)
MONITOR = dict(width=900)
BACKGROUND = "#d8d8d8"


with tempfile.TemporaryDirectory(prefix="screenshot-monitor-") as folder, \
        XServer("1600x900x24") as x:
    state_file = os.path.join(folder, "estado.json")
    keys = os.path.join(folder, "teclas")
    terminal = subprocess.Popen(
        ["xterm", "-fa", "DejaVu Sans Mono", "-fs", str(TERMINAL["font_size"]), "-u8",
         "-geometry", f"{TERMINAL['columns']}x{TERMINAL['rows']}+0+0", "-title",
         "equipamento-virtual", "-e", equipamento, "--tipo", "terminal", "--sem-link",
         "--arquivo-estado", state_file, "--teclas-fifo", keys],
        env=x.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = None
    try:
        device = wait_for("the equipment", lambda: (read_state(state_file) or {}).get(
            "dispositivo"), 20)
        wait_for("the keys' FIFO", lambda: os.path.exists(keys), 10)
        # The terminal and its port as a technician left them last time.
        app = App(x, executable, f"[Geral]\r\nTipo=2\r\nPorta={device}\r\n".encode()).start()
        term_window = wait_for("the terminal window", lambda: x.xdotool(
            "search", "--name", "^equipamento-virtual$").split("\n")[0], 20)

        # TesteSerial at the top left, the terminal's panel under it.
        x.xdotool("windowmove", "--sync", app.window, MARGIN, MARGIN)
        app_height = app.geometry()["HEIGHT"]
        x.xdotool("windowmove", "--sync", term_window, MARGIN, 2 * MARGIN + app_height)
        x.xdotool("windowfocus", "--sync", app.window)

        app.click(16 + 56, 120 + 16)  # "Conectar"
        app.wait_title(f"{CAPTION}: Conectado")
        app.key("ctrl+m")
        monitor = wait_for("the monitor", lambda: x.xdotool(
            "search", "--name", "^Monitor de Tráfego$").split("\n")[0], 20)
        # The monitor to the right of both, as tall as they are.
        left = x.geometry(term_window)
        bottom = left["Y"] + left["HEIGHT"]
        x.xdotool("windowsize", "--sync", monitor, MONITOR["width"], bottom - MARGIN)
        x.xdotool("windowmove", "--sync", monitor,
                  2 * MARGIN + max(app.geometry()["WIDTH"], left["WIDTH"]), MARGIN)
        x.xdotool("windowfocus", "--sync", app.window)

        app.click(16 + 65, 255 + 12)  # "Envia Mensagem"
        wait_for("the message on the screen", lambda: (read_state(state_file) or {}).get(
            "tela") == ["Teste de Escrita"])
        with open(keys, "wb") as fifo:
            fifo.write("Olá\r".encode("cp1252"))
        wait_for("the echo on the screen", lambda: (read_state(state_file) or {}).get(
            "tela") == ["Teste de Escrita", "OláCR"])
        app.click(232 + 65, 277 + 12)  # "Imprime na Serial"
        wait_for("the message on the printer", lambda: (read_state(state_file) or {}).get(
            "impressoSerial"))

        # The windows repaint on their own time (the monitor a few times a second): take the
        # picture once the screen holds still.
        whole = os.path.join(folder, "root.png")
        x.steady_screenshot(whole, pause=0.4, timeout=30)

        # The main window over the panel at the left, the monitor at the right, on a light
        # ground, tops aligned.
        x.compose(whole, app.window, term_window, monitor, out, BACKGROUND, MARGIN)

        app.click(16 + 56, 120 + 16)  # "Desconectar"
        app.wait_title(f"{CAPTION}: Desconectado")
    finally:
        if app:
            app.stop()
        terminal.terminate()
        terminal.wait(5)
