#!/usr/bin/python3
"""Takes the README's picture of the window: scripts/screenshot.py EXECUTABLE OUT.png [Tipo]"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import App, XServer  # noqa: E402

executable, out = sys.argv[1], sys.argv[2]
tipo = sys.argv[3] if len(sys.argv) > 3 else "0"
config = f"[Geral]\r\nTipo={tipo}\r\nPorta=/dev/ttyUSB0\r\n".encode()
with XServer() as x:
    app = App(x, executable, config).start()
    try:
        time.sleep(1)
        x.screenshot(out, app.window)
    finally:
        app.stop()
