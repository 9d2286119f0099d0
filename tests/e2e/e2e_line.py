"""The line that never holds the window: a terminal that sends and never reads its echo, the
program asked to end while it waits for the line, and a start after the program was killed
while connected. The real executable in Xvfb, as the technician runs it."""
import fcntl
import os
import signal
import struct
import sys
import time
import tty
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import CAPTION, App, Keys, XServer, wait_for  # noqa: E402

EXECUTABLE = os.environ["TESTESERIAL"]
TIOCGEXCL = 0x80045440
STALL_CAPTION = "Envio parado"


def config_for(port, tipo):
    return b"[Geral]\r\nTipo=%d\r\nPorta=%s\r\n" % (tipo, port.encode())


class LineEndToEnd(unittest.TestCase):
    def start_terminal_that_never_reads(self, x, stack):
        master, slave = os.openpty()
        tty.setraw(master)
        slave_path = os.ttyname(slave)
        stack.append(lambda: (os.close(master), os.close(slave)))
        app = App(x, EXECUTABLE, config=config_for(slave_path, 2)).start()
        stack.append(app.stop)
        app.key("space")  # the focus starts on "Conectar"
        app.wait_title(f"{CAPTION}: Conectado")
        keys = Keys(master, 40 * 1024)
        keys.start()
        return app, keys

    def stall_boxes(self, x):
        found = x.xdotool("search", "--name", STALL_CAPTION)
        return [w for w in found.split("\n") if w]

    def run_with(self, body):
        stack = []
        with XServer() as x:
            try:
                body(x, stack)
            finally:
                for undo in reversed(stack):
                    undo()

    def test_terminal_that_never_reads_the_echo_answers_disconnect(self):
        def body(x, stack):
            app, keys = self.start_terminal_that_never_reads(x, stack)
            keys.join(60)
            self.assertEqual(keys.sent, 40 * 1024)
            wait_for("the stall box", lambda: self.stall_boxes(x), 10)
            time.sleep(0.5)
            self.assertEqual(len(self.stall_boxes(x)), 1)
            # "Desconectar" answers within a second (the focus is still on it).
            x.xdotool("windowfocus", "--sync", app.window)
            app.key("space")
            app.wait_title(f"{CAPTION}: Desconectado", timeout=1.0)
            self.assertEqual(len(self.stall_boxes(x)), 1)
            app.proc.send_signal(signal.SIGTERM)
            self.assertEqual(app.wait_exit(10), 0)
        self.run_with(body)

    def test_terminal_that_never_reads_the_echo_ends_when_asked(self):
        def body(x, stack):
            app, keys = self.start_terminal_that_never_reads(x, stack)
            wait_for("the stall box", lambda: self.stall_boxes(x), 20)
            # Keys still coming: the program is asked to end (a logout, kill) and does, within
            # a second, with its settings stored.
            app.proc.send_signal(signal.SIGTERM)
            self.assertEqual(app.wait_exit(1.0), 0)
            with open(app.config_path, "rb") as f:
                self.assertTrue(f.read().startswith(b"[Geral]\r\nTipo=2\r\n"))
        self.run_with(body)

    def test_killed_while_connected_then_started_again(self):
        if not os.access("/run/lock", os.W_OK):
            self.skipTest("/run/lock is not writable here")

        def body(x, stack):
            master, slave = os.openpty()
            tty.setraw(master)
            slave_path = os.ttyname(slave)
            # Only the program has the port: the far end is the master side.
            os.close(slave)
            stack.append(lambda: os.close(master))
            config = config_for(slave_path, 0)
            first = App(x, EXECUTABLE, config=config).start()
            stack.append(first.stop)
            first.key("space")
            first.wait_title(f"{CAPTION}: Conectado")
            first.proc.kill()
            first.proc.wait(10)
            # What it left: its lock file, and the exclusive mode on the device.
            lock = "/run/lock/LCK.." + slave_path[len("/dev/"):].replace("/", "_")
            self.assertTrue(os.path.exists(lock))
            if os.geteuid() == 0:
                probe = os.open(slave_path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
                left = struct.unpack("i", fcntl.ioctl(probe, TIOCGEXCL, b"\0" * 4))[0]
                os.close(probe)
                self.assertEqual(left, 1)

            second = App(x, EXECUTABLE, config=config).start()
            stack.append(second.stop)
            second.key("space")
            if os.geteuid() == 0:
                # The administrator takes the port over.
                second.wait_title(f"{CAPTION}: Conectado")
                with open(lock, "rb") as f:
                    self.assertEqual(f.read(), b"%10d\n" % second.proc.pid)
                os.write(master, b"x")
            else:
                # Anyone else is told why, and what to do.
                wait_for("the open error", lambda: x.xdotool("search", "--name",
                                                             "Erro de abertura"), 10)
        self.run_with(body)


if __name__ == "__main__":
    unittest.main(verbosity=2)
