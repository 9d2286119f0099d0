"""The Debian package as a user gets it: built by ./package's script, unpacked, its files and
metadata checked by Debian's own tools, and the program started from it, in a real X server, by
a user who may not write the program's folder, so that its settings go to that user's folder."""
import gzip
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from harness import CAPTION, XServer, wait_for  # noqa: E402

SOURCE = os.environ["TESTESERIAL_SOURCE"]
BUILD = os.environ["DEB_BUILD_DIR"]
VERSION = os.environ["TESTESERIAL_VERSION"]
NOBODY = 65534

FILES = [
    "usr/bin/testeserial",
    "usr/bin/equipamento-virtual",
    "usr/share/applications/testeserial.desktop",
    "usr/share/icons/hicolor/scalable/apps/testeserial.svg",
    "usr/share/metainfo/testeserial.metainfo.xml",
    "usr/share/man/man1/testeserial.1.gz",
    "usr/share/man/man1/equipamento-virtual.1.gz",
    "usr/share/doc/testeserial/copyright",
    "usr/share/doc/testeserial/changelog.gz",
    "usr/share/doc/testeserial/exemplos/exemplo-display-torre.txt",
]


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=600, **kwargs)


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The program's user must reach the unpacked files: a folder of /tmp, open to all.
        cls.work = tempfile.mkdtemp(prefix="testeserial-deb-", dir="/tmp")
        os.chmod(cls.work, 0o755)
        dist = os.path.join(cls.work, "dist")
        env = dict(os.environ, DEB_BUILD_DIR=BUILD, DIST_DIR=dist)
        built = run(os.path.join(SOURCE, "scripts", "package_deb.sh"), env=env, cwd=SOURCE)
        if built.returncode != 0:
            raise AssertionError(f"the package did not build:\n{built.stdout}\n{built.stderr}")
        cls.deb = os.path.join(dist, f"testeserial_{VERSION}_amd64.deb")
        if not os.path.isfile(cls.deb):
            raise AssertionError(f"no {cls.deb}: {os.listdir(dist)}")
        cls.root = os.path.join(cls.work, "root")
        unpacked = run("dpkg-deb", "-x", cls.deb, cls.root)
        if unpacked.returncode != 0:
            raise AssertionError(unpacked.stderr)

    @classmethod
    def tearDownClass(cls):
        for folder, _, _ in os.walk(cls.work):
            os.chmod(folder, 0o755)
        shutil.rmtree(cls.work, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.root, relative)

    def test_files_and_fields(self):
        for relative in FILES:
            self.assertTrue(os.path.isfile(self.path(relative)), relative)
        for program in ("testeserial", "equipamento-virtual"):
            mode = os.stat(self.path(f"usr/bin/{program}")).st_mode
            self.assertEqual(stat.S_IMODE(mode), 0o755, program)
        fields = run("dpkg-deb", "-f", self.deb, "Package", "Version", "Architecture").stdout
        self.assertEqual(fields.split(), ["Package:", "testeserial", "Version:", VERSION,
                                          "Architecture:", "amd64"])

    def test_dependencies_cover_every_library(self):
        # Each library the programs load comes from a package the package depends on.
        depends = run("dpkg-deb", "-f", self.deb, "Depends").stdout
        names = {re.split(r"[ (]", d.strip())[0] for d in depends.split(",") if d.strip()}
        for program in ("testeserial", "equipamento-virtual"):
            dump = run("objdump", "-p", self.path(f"usr/bin/{program}")).stdout
            for library in re.findall(r"NEEDED\s+(\S+)", dump):
                found = run("dpkg", "-S", f"*/{library}").stdout
                owners = {line.split(":")[0] for line in found.splitlines() if ":" in line}
                self.assertTrue(owners & names, f"{program} needs {library} of {owners}, "
                                                f"not in Depends: {depends}")
        # Nothing is loaded at start to walk the devices or to draw SVG.
        for library in ("libqt6serialport6", "libudev1", "libqt6svg6"):
            self.assertNotIn(library, names)

    def test_menu_entry_and_metadata_validate(self):
        desktop = run("desktop-file-validate",
                      self.path("usr/share/applications/testeserial.desktop"))
        self.assertEqual((desktop.returncode, desktop.stdout + desktop.stderr), (0, ""))
        with open(self.path("usr/share/applications/testeserial.desktop"), encoding="utf-8") as f:
            entry = f.read()
        for line in ("Exec=testeserial", "Icon=testeserial", "Name[pt_BR]=TesteSerial",
                     "Name=Serial Tester", "Comment[pt_BR]=Teste displays"):
            self.assertIn(line, entry)
        metainfo = self.path("usr/share/metainfo/testeserial.metainfo.xml")
        checked = run("appstreamcli", "validate", "--no-net", metainfo)
        errors = [line for line in checked.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], checked.stdout)
        with open(metainfo, encoding="utf-8") as f:
            self.assertRegex(f.read(), r"<image>https://[^<]*/docs/janela\.png</image>")

    def test_manual_pages(self):
        for page in ("testeserial", "equipamento-virtual"):
            with gzip.open(self.path(f"usr/share/man/man1/{page}.1.gz"), "rt") as f:
                text = f.read()
            self.assertRegex(text, rf'\.TH "{re.escape(page)}" "1"', page)
            shown = run("man", "-l", self.path(f"usr/share/man/man1/{page}.1.gz"),
                        env=dict(os.environ, MANWIDTH="80"))
            self.assertEqual(shown.returncode, 0, shown.stderr)
            plain = re.sub(".\x08", "", shown.stdout)  # bold and underline by overstriking
            for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "SEE ALSO", f"{page}(1)"):
                self.assertIn(heading, plain, page)
            self.assertNotIn(".TH", plain)  # rendered, not the source
        with gzip.open(self.path("usr/share/man/man1/testeserial.1.gz"), "rt") as f:
            self.assertIn("XDG_CONFIG_HOME", f.read())

    def test_lintian_reports_no_errors(self):
        checked = run("lintian", "--no-tag-display-limit", self.deb)
        errors = [line for line in checked.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], checked.stdout)

    def test_runs_with_settings_in_the_users_folder(self):
        """The installed program's folder is not the user's to write: "Sair" stores the
        settings under XDG_CONFIG_HOME, in the seven lines of a new file."""
        program_folder = self.path("usr/bin")
        home = os.path.join(self.work, "home")
        os.mkdir(home, 0o700)
        config_home = os.path.join(home, "config")  # made by the program
        if os.geteuid() == 0:
            # The superuser writes anywhere: the program runs as nobody, as a user would.
            os.chown(home, NOBODY, NOBODY)
            as_user = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                       "--"]
        else:
            os.chmod(program_folder, 0o555)
            as_user = []
        try:
            with XServer() as x:
                env = x.env(HOME=home, XDG_CONFIG_HOME=config_home)
                env.pop("XDG_RUNTIME_DIR", None)  # the test's own, which that user cannot use
                proc = subprocess.Popen(as_user + [self.path("usr/bin/testeserial")], env=env,
                                        cwd="/", stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)
                try:
                    window = wait_for(
                        "the main window",
                        lambda: x.xdotool("search", "--name", CAPTION).split("\n")[0], 20)
                    self.assertEqual(x.xdotool("getwindowname", window),
                                     f"{CAPTION}: Desconectado - Versão 1.0.0.3")
                    # The window carries the program's icon.
                    icon = subprocess.run(["xprop", "-id", window, "_NET_WM_ICON"],
                                          env=x.env(), capture_output=True, text=True,
                                          timeout=20).stdout
                    for size in (16, 32, 64):
                        self.assertIn(f"Icon ({size} x {size})", icon)
                    x.xdotool("windowfocus", "--sync", window)
                    geometry = dict(line.split("=", 1) for line in x.xdotool(
                        "getwindowgeometry", "--shell", window).splitlines() if "=" in line)
                    top = int(geometry["HEIGHT"]) - 360  # the menu bar above the client area
                    x.xdotool("mousemove", "--window", window, 16 + 56, top + 152 + 16)
                    x.xdotool("click", 1)  # "Sair"
                    self.assertEqual(proc.wait(20), 0)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                    output = proc.stdout.read().decode(errors="replace")
                    proc.stdout.close()
        finally:
            os.chmod(program_folder, 0o755)

        self.assertFalse(os.path.exists(os.path.join(program_folder, "Config.ini")))
        config = os.path.join(config_home, "testeserial", "Config.ini")
        self.assertTrue(os.path.isfile(config), output)
        with open(config, "rb") as f:
            self.assertEqual(f.read(), b"[Geral]\r\nTipo=0\r\nPorta=COM1\r\nBaud=3\r\n"
                                       b"Paridade=0\r\nNBits=8\r\nControle=0\r\n")
        owner = os.stat(config).st_uid
        self.assertEqual(owner, NOBODY if os.geteuid() == 0 else os.geteuid())
        for folder in (config_home, os.path.dirname(config)):
            self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700, folder)


if __name__ == "__main__":
    unittest.main(verbosity=2)
