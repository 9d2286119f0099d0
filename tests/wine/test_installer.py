#!/usr/bin/python3
"""The installer under Wine, as a user without administrator rights would run it silently:
testeserial-<version>-setup.exe /S puts the program under %LOCALAPPDATA%\\Programs\\TesteSerial
with a Start menu entry and an entry among the installed programs; the installed program starts
and writes its Config.ini beside itself; the uninstaller, run as Windows runs it, removes it all.
The zip holds the same files as the installer, the SQL drivers and the DLLs they load among them.
Started with its window, the installer and the uninstaller show their own captions and no line
naming the installer's maker. The uninstaller carries the program's icon; run silently it keeps
the technician's files (the reports and scripts in Documents\\TesteSerial, the test history
beside Config.ini), and removes them with /DADOS=remover."""
import glob
import ntpath
import os
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peresources import ico_images, icon_groups  # noqa: E402
from wine import Session, WindowsApp, build_info_path, load_build, wait_for  # noqa: E402

CAPTION = "Teste de Terminais e Displays RS-232"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TesteSerial"
SAIR = (16 + 56, 152 + 16)
# What the program needs beside it on a machine without Qt: Qt, its Windows platform, the test
# history's SQL drivers with libpq and the OpenSSL it loads, and mingw's runtime.
DELIVERED = ("testeserial.exe", "Qt6Core.dll", "Qt6Gui.dll", "Qt6Widgets.dll", "Qt6Sql.dll",
             "platforms/qwindows.dll", "sqldrivers/qsqlite.dll", "sqldrivers/qsqlpsql.dll",
             "libpq.dll", "libssl-3-x64.dll", "libcrypto-3-x64.dll", "libstdc++-6.dll",
             "libgcc_s_seh-1.dll", "libwinpthread-1.dll")


def files_in(folder):
    """The files under a folder, as paths relative to it with forward slashes."""
    return {os.path.relpath(os.path.join(d, f), folder).replace(os.sep, "/")
            for d, _, names in os.walk(folder) for f in names}


def zip_files(path):
    """The files of the zip, relative to its TesteSerial folder."""
    with zipfile.ZipFile(path) as z:
        names = [n for n in z.namelist() if not n.endswith("/")]
    outside = [n for n in names if not n.startswith("TesteSerial/")]
    if outside:
        raise AssertionError(f"files outside TesteSerial/ in {path}: {outside}")
    return {n[len("TesteSerial/"):] for n in names}


def unix_path(prefix, path):
    """A Windows path on drive C: of the prefix as Linux sees it."""
    drive, rest = ntpath.splitdrive(path)
    if drive.lower() != "c:":
        raise AssertionError(f"{path} is not on drive C:")
    return os.path.join(prefix, "drive_c", *[p for p in rest.split("\\") if p])


def shown_texts(wine, caption_start):
    """(caption, texts of its controls) of the visible window whose caption starts so, as the
    window shows them; None while there is none."""
    out = wine.run(wine.build["tests"]["windowtexts"]).stdout.decode("utf-8", errors="replace")
    windows = []
    for line in out.splitlines():
        fields = line.split("\t")
        if fields[0] == "window":
            windows.append((fields[1], []))
        elif fields[0] == "control" and windows:
            windows[-1][1].append(fields[2])
    found = [w for w in windows if w[0].startswith(caption_start) and w[1]]
    return found[0] if found else None


class Zip(unittest.TestCase):
    def test_holds_what_the_program_needs(self):
        files = zip_files(load_build(build_info_path())["zip"])
        for f in DELIVERED:
            self.assertIn(f, files)


class InstallerUnderWine(unittest.TestCase):
    def test_install_start_uninstall(self):
        with Session(build_info_path(), display=True) as wine:
            version = wine.build["version"]
            setup = wine.build["setup"]
            self.assertEqual(os.path.basename(setup), f"testeserial-{version}-setup.exe")
            # Its window first: the caption as written, no trailing blank, and no line naming
            # the installer's maker (Nullsoft's branding) among its texts.
            window = wine.start(setup, bare=True)
            caption, controls = wait_for("the installer's window",
                                         lambda: shown_texts(wine, "Instalação do"), 60)
            self.assertEqual(caption, f"Instalação do TesteSerial {version}")
            self.assertIn("Cancelar", [c.replace("&", "") for c in controls], controls)
            self.assertFalse([c for c in controls if "nullsoft" in c.lower()], controls)
            window.kill()
            window.wait(10)
            wait_for("the installer's window to go",
                     lambda: shown_texts(wine, "Instalação do") is None, 30)

            result = wine.run(setup, "/S", bare=True, timeout=300)
            self.assertEqual(result.returncode, 0, result.stdout)

            users = os.path.join(wine.prefix, "drive_c", "users")
            installed = glob.glob(os.path.join(
                users, "*", "AppData", "Local", "Programs", "TesteSerial", "testeserial.exe"))
            self.assertEqual(len(installed), 1, os.listdir(users))
            folder = os.path.dirname(installed[0])
            for f in (*DELIVERED, "Uninstall.exe"):
                self.assertTrue(os.path.isfile(os.path.join(folder, f)), f)
            # The installer and the zip deliver the same files.
            self.assertEqual(files_in(folder) - {"Uninstall.exe"}, zip_files(wine.build["zip"]))

            links = glob.glob(os.path.join(users, "*", "AppData", "Roaming", "Microsoft",
                                           "Windows", "Start Menu", "Programs",
                                           "TesteSerial.lnk"))
            self.assertEqual(len(links), 1)
            with open(links[0], "rb") as f:
                link = f.read()
            target = "\\Programs\\TesteSerial\\testeserial.exe"
            self.assertTrue(target.encode("utf-16-le") in link or target.encode() in link,
                            link)

            entry = {name: data for name, _, data in wine.reg_values(UNINSTALL_KEY)}
            self.assertEqual(entry.get("DisplayName"), "TesteSerial")
            self.assertEqual(entry.get("DisplayVersion"), version)
            self.assertEqual(entry.get("Publisher"), "Desenvolvedores do TesteSerial")
            self.assertTrue(entry.get("DisplayIcon", "").lower().endswith(
                "\\programs\\testeserial\\testeserial.exe,0"), entry)
            # The icon's file is the installed program.
            icon = unix_path(wine.prefix, entry["DisplayIcon"].rsplit(",", 1)[0])
            self.assertTrue(os.path.isfile(icon), icon)
            self.assertTrue(os.path.samefile(icon, installed[0]), icon)
            # In KiB: the Qt DLLs alone are several megabytes.
            types = {name: kind for name, kind, _ in wine.reg_values(UNINSTALL_KEY)}
            self.assertEqual(types.get("EstimatedSize"), "REG_DWORD", types)
            self.assertGreater(int(entry["EstimatedSize"], 16), 5000, entry)
            self.assertTrue(entry.get("QuietUninstallString", "").endswith('Uninstall.exe" /S'),
                            entry)

            # The installed program runs from there, and its folder is the user's to write.
            app = WindowsApp(wine, installed[0], client_height=360).start(CAPTION)
            self.assertEqual(app.title(), f"{CAPTION}: Desconectado - Versão {version}")
            app.click(*SAIR)
            self.assertEqual(app.wait_exit(), 0)
            with open(os.path.join(folder, "Config.ini"), "rb") as f:
                self.assertTrue(f.read().startswith(b"[Geral]\r\n"))

            # The uninstaller's window: its own caption. Cancelled there, it leaves all as it is.
            uninstaller = entry["QuietUninstallString"].split('"')[1]
            wine.start(uninstaller, bare=True)
            caption, controls = wait_for("the uninstaller's window",
                                         lambda: shown_texts(wine, "Desinstalação do"), 60)
            self.assertEqual(caption, f"Desinstalação do TesteSerial {version}")
            self.assertFalse([c for c in controls if "nullsoft" in c.lower()], controls)
            uninstall_window = wait_for("the uninstaller's X window", lambda: wine.x.xdotool(
                "search", "--onlyvisible", "--name", "^Desinstala").split("\n")[0], 30)
            wine.x.xdotool("windowfocus", "--sync", uninstall_window)
            wine.x.xdotool("key", "Escape")
            wait_for("the uninstaller's window to go",
                     lambda: shown_texts(wine, "Desinstalação do") is None, 30)
            self.assertTrue(os.path.isfile(installed[0]))

            # The uninstaller carries the program's icon.
            uninstall_exe = os.path.join(folder, "Uninstall.exe")
            groups = icon_groups(uninstall_exe)
            self.assertEqual(len(groups), 1, groups.keys())
            self.assertEqual(sorted(next(iter(groups.values()))),
                             sorted(ico_images(wine.build["icon"])))

            # The technician's files: an installed copy's reports and scripts in the user's
            # Documents, the test history beside Config.ini.
            user = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(folder))))
            data = os.path.join(user, "Documents", "TesteSerial")
            kept = [os.path.join(data, "Relatórios", "SN-1_2026-12-16_134143.html"),
                    os.path.join(data, "Roteiros", "meu-roteiro.txt"),
                    os.path.join(folder, "historico.db")]

            def write_data():
                for path in kept:
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "wb") as f:
                        f.write(b"do tecnico")

            write_data()
            # Uninstalled as Windows does it: the quiet command of the entry. The uninstaller
            # copies itself away and goes on after its first process has ended. Without a
            # window nobody is asked: the files stay.
            result = wine.run(uninstaller, "/S", bare=True, timeout=300)
            self.assertEqual(result.returncode, 0, result.stdout)
            wait_for("the program to go", lambda: not os.path.exists(installed[0]), 60)
            wait_for("the uninstaller to go", lambda: not os.path.exists(uninstall_exe), 60)
            self.assertFalse(os.path.exists(links[0]))
            self.assertEqual(wine.reg_values(UNINSTALL_KEY), [])
            for path in kept:
                self.assertTrue(os.path.isfile(path), path)
            self.assertEqual(files_in(folder), {"historico.db"})

            # Installed again and removed with /DADOS=remover: nothing of it is left.
            result = wine.run(setup, "/S", bare=True, timeout=300)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertTrue(os.path.isfile(installed[0]))
            result = wine.run(uninstaller, "/S", "/DADOS=remover", bare=True, timeout=300)
            self.assertEqual(result.returncode, 0, result.stdout)
            wait_for("the program's folder to go", lambda: not os.path.exists(folder), 60)
            self.assertFalse(os.path.exists(data), data)
            self.assertEqual(wine.reg_values(UNINSTALL_KEY), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
