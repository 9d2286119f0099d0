#!/usr/bin/python3
"""Takes the README's picture of the verdict on a production bench (producao-veredito.png):
TesteSerial in Xvfb against the virtual tower display, units scanned into "Teste Guiado" by the
keyboard as a scanner types them (the number and Enter), answered by their key; the picture is
the guided window itself (ImageMagick's import of its X window) showing a unit approved at its
second attempt and the bench's day counted.
scripts/screenshot_producao.py TESTESERIAL EQUIPAMENTO_VIRTUAL OUT_FOLDER"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import (Accessibility, App, XServer, choose_script, click_screen,  # noqa: E402
                     open_guided, read_state, wait_for)

executable, equipamento, out_folder = sys.argv[1:4]
ROTEIRO = """\
nome: Linha DT-200
tipo: Display Torre
serie: ^DT200-[0-9]{4}-[0-9]{4}$
passo: Limpar o display
envia hex: 1B 41
pergunta: O display ficou em branco?
"""

with tempfile.TemporaryDirectory(prefix="screenshot-producao-") as folder, \
        XServer("1600x900x24") as x, Accessibility(x) as a11y:
    state_file = os.path.join(folder, "estado.json")
    equipment = subprocess.Popen(
        [equipamento, "--tipo", "torre", "--sem-link", "--arquivo-estado", state_file],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = None
    try:
        state = lambda: read_state(state_file) or {}  # noqa: E731
        device = wait_for("the equipment", lambda: state().get("dispositivo"), 20)
        app = App(x, executable, (
            f"[Geral]\r\nTipo=0\r\nPorta={device}\r\n"
            "[TesteGuiado]\r\nOperador=Ana Souza\r\nBancada=Bancada 2\r\n").encode("cp1252"),
            env=a11y.env())
        os.makedirs(os.path.join(app.folder, "Roteiros"))
        with open(os.path.join(app.folder, "Roteiros", "linha.txt"), "w", encoding="utf-8") as f:
            f.write(ROTEIRO)
        app.start()
        root = a11y.application("testeserial")
        guided, window = open_guided(x, a11y, root, app)
        choose_script(x, a11y, root, guided, "Linha DT-200")
        click_screen(x, *a11y.center(a11y.find(guided, "Nº de série", "text")))
        passou = a11y.find(guided, "Passou", "push button")
        for number, key, attempt in (("DT200-2026-0416", "p", "1ª tentativa"),
                                     ("DT200-2026-0417", "f", "1ª tentativa"),
                                     ("DT200-2026-0417", "p", "2ª tentativa")):
            x.xdotool("type", "--window", window, "--delay", "5", number)
            x.xdotool("key", "--window", window, "Return")
            wait_for("the step waiting", lambda: a11y.enabled(passou))
            x.xdotool("key", "--window", window, key)
            recorded = f"Registrado no histórico ({attempt})."
            wait_for(attempt, lambda: any(
                number in a11y.name(n) and recorded in a11y.name(n)
                for n in a11y.descendants(guided) if a11y.name(n).startswith("Resultado: ")))
            # The same number again within two seconds of its start would be a double read.
            time.sleep(2)
        whole = os.path.join(folder, "window.png")
        x.steady_screenshot(whole, window=window, pause=0.4, timeout=30)
        subprocess.run(["convert", whole, "-strip",
                        os.path.join(out_folder, "producao-veredito.png")], check=True)
    finally:
        if app:
            app.stop()
        equipment.terminate()
        equipment.wait(5)
