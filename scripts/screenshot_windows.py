#!/usr/bin/python3
"""Takes the README's picture of testeserial.exe under Wine, connected to COM5 (a
pseudo-terminal) as a tower display after "Envia Mensagem":
scripts/screenshot_windows.py [OUT.png]   (default docs/janela-windows.png)
Needs the Windows build (scripts/setup.sh makes it in build-win/)."""
import os
import shutil
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
from wine import Session, WindowsApp, build_info_path, wait_for  # noqa: E402

CAPTION = "Teste de Terminais e Displays RS-232"
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "docs", "janela-windows.png")

with Session(build_info_path(), display=True) as wine:
    folder = os.path.join(wine.prefix, "drive_c", "TesteSerial")
    shutil.copytree(wine.build["deploy_dir"], folder)
    line = wine.pty_port(5, listed=True)
    # The last run's settings name the port; a multi-line display widens the window once they
    # are read (when the window first becomes active), then the tower display is chosen.
    with open(os.path.join(folder, "Config.ini"), "wb") as f:
        f.write(b"[Geral]\r\nTipo=1\r\nPorta=COM5\r\n")
    # Started as the Start menu starts it: what a user sees.
    app = WindowsApp(wine, os.path.join(folder, "testeserial.exe"), client_height=360)
    app.start(CAPTION)
    wait_for("the stored settings", lambda: app.geometry()["WIDTH"] == 560)
    app.click(16 + 50, 8 + 28)  # "Display Torre"
    wait_for("Display Torre", lambda: app.geometry()["WIDTH"] == 435)
    app.click(16 + 56, 120 + 16)  # "Conectar"
    app.wait_title(f"{CAPTION}: Conectado")
    app.click(16 + 80, 224 + 10)  # "Mensagem"
    app.key("ctrl+a")
    app.type("Teste de Escrita")
    app.click(16 + 65, 255 + 12)  # "Envia Mensagem"
    sent = line.read_exactly(len(b"Teste de Escrita"), 10)
    if sent != b"Teste de Escrita":
        sys.exit(f"the message did not reach the line: {sent!r}")

    # The window repaints on its own time: take the picture once it holds still.
    wine.x.steady_screenshot(out, app.window)
    app.click(16 + 56, 152 + 16)  # "Sair"
    app.wait_exit()
print(out)
