#!/usr/bin/python3
"""The installer under Wine, as a user without administrator rights would run it silently:
testeserial-<version>-setup.exe /S puts the program under %LOCALAPPDATA%\\Programs\\TesteSerial
with a Start menu entry and an entry among the installed programs; the installed program starts
and writes its Config.ini beside itself; the uninstaller, run as Windows runs it, removes it all."""
import glob
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine import Session, WindowsApp, build_info_path, wait_for  # noqa: E402

CAPTION = "Teste de Terminais e Displays RS-232"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TesteSerial"
SAIR = (16 + 56, 152 + 16)


class InstallerUnderWine(unittest.TestCase):
    def test_install_start_uninstall(self):
        with Session(build_info_path(), display=True) as wine:
            version = wine.build["version"]
            setup = wine.build["setup"]
            self.assertEqual(os.path.basename(setup), f"testeserial-{version}-setup.exe")
            result = wine.run(setup, "/S", bare=True, timeout=300)
            self.assertEqual(result.returncode, 0, result.stdout)

            users = os.path.join(wine.prefix, "drive_c", "users")
            installed = glob.glob(os.path.join(
                users, "*", "AppData", "Local", "Programs", "TesteSerial", "testeserial.exe"))
            self.assertEqual(len(installed), 1, os.listdir(users))
            folder = os.path.dirname(installed[0])
            for f in ("Qt6Core.dll", "Qt6Gui.dll", "Qt6Widgets.dll", "libstdc++-6.dll",
                      "platforms/qwindows.dll", "Uninstall.exe"):
                self.assertTrue(os.path.isfile(os.path.join(folder, f)), f)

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

            # Uninstalled as Windows does it: the quiet command of the entry. The uninstaller
            # copies itself away and goes on after its first process has ended.
            uninstaller = entry["QuietUninstallString"].split('"')[1]
            result = wine.run(uninstaller, "/S", bare=True, timeout=300)
            self.assertEqual(result.returncode, 0, result.stdout)
            wait_for("the program's folder to go", lambda: not os.path.exists(folder), 60)
            self.assertFalse(os.path.exists(links[0]))
            self.assertEqual(wine.reg_values(UNINSTALL_KEY), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
