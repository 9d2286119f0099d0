"""A technician tries each kind of equipment: TesteSerial in a real X server, driven with the
mouse and the keyboard, connected to equipamento-virtual, whose state tells what the equipment
shows after every control. The window is read as a screen reader reads it (accessibility): where
each control stands, its caption, whether it is enabled."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import (CAPTION, Accessibility, App, Equipment, Timeout,  # noqa: E402
                     XServer, click_screen, wait_for)

EXECUTABLE = os.environ["TESTESERIAL"]
EQUIPAMENTO = os.environ["EQUIPAMENTO_VIRTUAL"]

MENSAGEM = "Teste de Escrita CrLf"


class EquipamentoEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = XServer().__enter__()
        cls.addClassCleanup(cls.x.__exit__, None, None, None)
        cls.a11y = Accessibility(cls.x).__enter__()
        cls.addClassCleanup(cls.a11y.__exit__, None, None, None)

    def setUp(self):
        self.app = App(self.x, EXECUTABLE, env=self.a11y.env()).start()
        self.addCleanup(self.stop_app)
        self.window = self.a11y.application("testeserial")
        self.nodes = {}

    def stop_app(self):
        out = self.app.output() if self.app.proc.poll() is not None else ""
        self.app.stop()
        if out.strip():
            print(out)

    def start_equipment(self, tipo):
        self.equipment = Equipment(EQUIPAMENTO, tipo).__enter__()
        self.addCleanup(self.equipment.__exit__, None, None, None)
        return self.equipment

    # The window, as the operator sees it.

    def control(self, name, role=None):
        # A search walks the whole window over the bus: keep what was found while its name holds.
        node = self.nodes.get((name, role))
        if node is None or role != "combo box" and self.a11y.name(node) != name:
            node = self.a11y.find(self.window, name, role)
            self.nodes[(name, role)] = node
        return node

    def click(self, name, role="push button"):
        node = self.control(name, role)
        wait_for(f"{name!r} enabled and shown",
                 lambda: self.a11y.enabled(node) and self.a11y.showing(node))
        click_screen(self.x, *self.a11y.center(node))
        return node

    def choose(self, item):
        """Clicks an item of a radio group and sees it checked."""
        node = self.click(item, "radio button")
        wait_for(f"{item!r} checked", lambda: self.a11y.checked(node))

    def type_into(self, label, text):
        """Types a text into the box under a label, over what it held."""
        box = self.control(label, "combo box")
        # xdotool lends a spare key to a character the keymap lacks (á, ç) and takes it back
        # soon after; a busy program may read that key too late and see nothing. That is the
        # typing tool's loss, so the operator looks at the box and types again.
        for _ in range(3):
            click_screen(self.x, *self.a11y.center(box))
            self.app.key("ctrl+a")
            self.app.type(text)
            try:
                wait_for(f"{label!r} showing {text!r}", lambda: self.a11y.name(box) == text, 3)
                return
            except Timeout:
                shown = self.a11y.name(box)
                print(f"typed {text!r} into {label!r}, the box shows {shown!r}", file=sys.stderr)
        self.fail(f"{label!r} does not show {text!r} but {shown!r}")

    def caption_of(self, node):
        return self.a11y.name(node)

    def connect(self, baud):
        equipment = self.equipment
        self.type_into("Porta COM", equipment.device)
        self.click("Conectar")
        self.app.wait_title(f"{CAPTION}: Conectado")
        # The line runs at the rate the window set for this kind of equipment.
        equipment.wait(f"the line at {baud} baud", lambda s: s["velocidade"] == baud)

    def disconnect(self):
        self.click("Desconectar")
        self.app.wait_title(f"{CAPTION}: Desconectado")
        self.control("Conectar", "push button")

    def leave(self):
        self.click("Sair")
        self.assertEqual(self.app.wait_exit(10), 0)

    # The equipment, as the operator sees it.

    def expect(self, what, **shown):
        """Waits until the equipment shows all of `shown`, then checks that it understood every
        byte it received."""
        state = self.equipment.wait(
            what, lambda s: all(s.get(k) == v for k, v in shown.items()))
        self.assertEqual(state["desconhecidos"], [], what)
        return state

    def assert_enabled(self, names, enabled):
        for name in names:
            node = self.control(name, "push button")
            self.assertEqual(self.a11y.enabled(node), enabled, name)

    # The four kinds.

    def test_display_torre(self):
        self.start_equipment("torre")
        self.choose("Display Torre")
        self.connect(9600)
        self.assert_enabled(["Imprime na Serial", "Imprime na Paralela"], False)

        self.click("Envia Mensagem")
        self.expect("the message, then a new line", texto="Teste de Escrita ", cursor=0,
                    linhaNova=True)
        # A message without the marker goes out as typed, with no line end, on the new line.
        self.type_into("Mensagem", "Olá, torre")
        self.click("Envia Mensagem")
        self.expect("the typed message", texto="Olá, torre", cursor=10, linhaNova=False)
        self.type_into("Mensagem", "Fim crlf e o resto")
        self.click("Envia Mensagem")
        self.expect("the text before the lower-case marker, on the same line",
                    texto="Olá, torreFim ", cursor=0, linhaNova=True)

        self.click("Limpa Display")
        self.expect("a clear display", texto="", cursor=0, linhaNova=False)

        backlight = self.click("Apaga")
        self.expect("the backlight off", luz=False)
        wait_for("the caption 'Acende'", lambda: self.caption_of(backlight) == "Acende")
        self.click("Acende")
        self.expect("the backlight on", luz=True)
        wait_for("the caption 'Apaga'", lambda: self.caption_of(backlight) == "Apaga")
        self.click("Apaga")
        self.expect("the backlight off again", luz=False)
        self.expect("the text untouched by the backlight", texto="", cursor=0)

        self.disconnect()
        # The toggle keeps its state: the next click switches the light on.
        self.assertEqual(self.caption_of(backlight), "Acende")
        self.assertFalse(self.a11y.enabled(backlight))
        self.leave()

    def test_display_multilinhas(self):
        self.start_equipment("multilinhas")
        self.choose("Display Multilinhas")
        wait_for("the 'Multilinhas' group", lambda: self.a11y.showing(
            self.control("Modo 0", "radio button")))
        self.connect(9600)
        self.assert_enabled(["Apaga", "Imprime na Serial", "Imprime na Paralela"], False)

        # Each mode clears the display: send the message first to see it go.
        for n in (2, 0, 3, 1):
            self.click("Envia Mensagem")
            self.expect(f"the message before mode {n}", texto="Teste de Escrita ",
                        linhaNova=True)
            self.choose(f"Modo {n}")
            self.expect(f"mode {n} and a clear display", modo=n, texto="", cursor=0,
                        linhaNova=False)

        self.type_into("Mensagem", "Linha única")
        self.click("Envia Mensagem")
        self.expect("the typed message", texto="Linha única", cursor=11)
        self.click("Limpa Display")
        self.expect("a clear display, the mode kept", texto="", cursor=0, modo=1)

        self.disconnect()
        self.leave()

    def test_terminal(self):
        equipment = self.start_equipment("terminal")
        # With the keyboard: the arrow keys move within the group.
        self.choose("Display Torre")
        self.app.key("Down", "Down")
        terminal = self.control("Terminal RS-232", "radio button")
        wait_for("'Terminal RS-232' checked", lambda: self.a11y.checked(terminal))
        self.connect(9600)
        self.assert_enabled(["Apaga"], False)

        # Keys typed on the terminal come back as its screen shows them.
        equipment.keys(b"ab")
        self.expect("the echo of 'ab'", tela=["ab"], cursor=[0, 2])
        equipment.keys(b"\r")
        self.expect("Enter shown as 'CR'", tela=["abCR"], cursor=[0, 4])
        equipment.keys(b"\x08")
        self.expect("Backspace erasing", tela=["abC"], cursor=[0, 3])
        equipment.keys(b"\x1b")
        self.expect("Escape clearing the screen", tela=[], cursor=[0, 0])
        equipment.keys("ção\n".encode("cp1252"))
        self.expect("accented keys and a line feed", tela=["ção"], cursor=[1, 3])
        equipment.keys(b"\x1b")
        self.expect("Escape clearing the screen again", tela=[], cursor=[0, 0])

        self.click("Imprime na Serial")
        self.expect("the message on the serial printer", impressoSerial=f"{MENSAGEM}\n\r",
                    impressoParalela="", impressora="serial", imprimindo=False, tela=[])
        self.type_into("Mensagem", "Impressão paralela")
        self.click("Imprime na Paralela")
        self.expect("the typed message on the parallel printer",
                    impressoParalela="Impressão paralela\n\r", impressoSerial=f"{MENSAGEM}\n\r",
                    impressora="paralela", imprimindo=False, tela=[])

        self.click("Envia Mensagem")
        self.expect("the message on the screen", tela=["Impressão paralela"], cursor=[0, 18])
        self.type_into("Mensagem", MENSAGEM)
        self.click("Envia Mensagem")
        self.expect("the message and a new line", tela=["Impressão paralelaTeste de Escrita"],
                    cursor=[1, 0])
        self.click("Limpa Display")
        self.expect("a clear screen", tela=[], cursor=[0, 0])
        # The echo still works after the commands.
        equipment.keys(b"z\r")
        self.expect("the echo after the commands", tela=["zCR"], cursor=[0, 3])

        self.disconnect()
        self.leave()

    def test_conversor_vga(self):
        self.start_equipment("vga")
        self.choose("Conversor VGA")
        wait_for("the 'Fonte/Fundo' group", lambda: self.a11y.showing(
            self.control("Reset Conf.", "radio button")))
        self.connect(38400)
        self.assert_enabled(["Apaga", "Imprime na Serial", "Imprime na Paralela"], False)

        # Each scheme ends with a clear screen: send the message first to see it go. The
        # converter shows what the codes mean, whatever the captions say.
        schemes = [
            ("Reset Conf.", dict(fundo="verde", fonte="ciano", sublinhado=False)),
            ("Fundo Preto - Fonte Branco", dict(fundo="preto", fonte="branco", sublinhado=False)),
            ("Fundo Branco - Fonte Azul", dict(fundo="preto", fonte="azul", sublinhado=True)),
            ("Fundo Verde - Fonte Preto", dict(fundo="verde", fonte="branco", sublinhado=False)),
        ]
        for item, colours in schemes:
            self.click("Envia Mensagem")
            self.expect(f"the message before {item!r}", tela=["Teste de Escrita"],
                        cursor=[1, 0])
            self.choose(item)
            self.expect(f"the colours of {item!r} on a clear screen", tela=[], cursor=[0, 0],
                        **colours)

        self.click("Envia Mensagem")
        self.expect("the message", tela=["Teste de Escrita"], cursor=[1, 0])
        self.click("Limpa Display")
        self.expect("a clear screen, the colours kept", tela=[], cursor=[0, 0], fundo="verde",
                    fonte="branco")

        self.disconnect()
        self.leave()


if __name__ == "__main__":
    unittest.main(verbosity=2)
