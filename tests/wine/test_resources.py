#!/usr/bin/python3
"""What Windows shows of the delivered program before it runs, read from the files as Windows'
loader reads them (peresources.py): testeserial.exe carries the program's icon, as the group
Qt gives its windows (IDI_ICON1), and a manifest (asInvoker, the common controls of version 6,
per-monitor DPI awareness, no code page asked for); the installer carries the same icon."""
import os
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peresources import RT_MANIFEST, RT_VERSION, ico_images, icon_groups, resources  # noqa: E402
from wine import build_info_path, load_build  # noqa: E402

ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"


class DeliveredResources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.build = load_build(build_info_path())
        cls.exe = cls.build["testeserial"]
        cls.images = sorted(ico_images(cls.build["icon"]))

    def test_icon_file_holds_the_sizes_windows_shows(self):
        self.assertEqual([w for w, _, _ in self.images], [16, 24, 32, 48, 64, 256])
        for width, height, data in self.images:
            self.assertEqual(width, height)
            self.assertTrue(data.startswith(b"\x89PNG"), width)

    def test_exe_carries_the_icon(self):
        groups = icon_groups(self.exe)
        self.assertIn("IDI_ICON1", groups, groups.keys())
        # Explorer shows the first group: ours, and the only one.
        self.assertEqual(list(groups), ["IDI_ICON1"])
        self.assertEqual(sorted(groups["IDI_ICON1"]), self.images)

    def test_exe_carries_its_manifest(self):
        found = resources(self.exe)
        self.assertIn(RT_VERSION, found)
        self.assertEqual(list(found.get(RT_MANIFEST, {})), [1], found.keys())
        manifest = ET.fromstring(found[RT_MANIFEST][1])
        text = found[RT_MANIFEST][1].decode("utf-8")
        level = manifest.find(f"{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/"
                              f"{ASM_V3}requestedExecutionLevel")
        self.assertIsNotNone(level, text)
        self.assertEqual(level.get("level"), "asInvoker")
        identities = [e.attrib for e in manifest.iter(
            "{urn:schemas-microsoft-com:asm.v1}assemblyIdentity")]
        self.assertIn(("Microsoft.Windows.Common-Controls", "6.0.0.0"),
                      [(i.get("name"), i.get("version")) for i in identities], text)
        settings = {e.tag.split("}")[1]: e.text for e in manifest.iter()
                    if e.tag.endswith("}dpiAware") or e.tag.endswith("}dpiAwareness")
                    or e.tag.endswith("}activeCodePage")}
        self.assertEqual(settings.get("dpiAwareness"), "PerMonitorV2", text)
        self.assertEqual(settings.get("dpiAware"), "true/pm", text)
        self.assertNotIn("activeCodePage", settings, text)

    def test_installer_carries_the_icon(self):
        groups = icon_groups(self.build["setup"])
        self.assertEqual(len(groups), 1, groups.keys())
        self.assertEqual(sorted(next(iter(groups.values()))), self.images)


if __name__ == "__main__":
    unittest.main(verbosity=2)
