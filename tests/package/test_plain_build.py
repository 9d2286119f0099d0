"""The build a packager makes: a clean copy of the source tree, CMake's default generator, no
options but the prefix, then an install into a staging folder that must hold everything the
package ships. Ninja makes the folders of a command's outputs itself and Make does not, so this
is where a rule that forgets one shows."""
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

SOURCE = os.environ["TESTESERIAL_SOURCE"]

INSTALLED = [
    "usr/bin/testeserial",
    "usr/bin/equipamento-virtual",
    "usr/share/applications/testeserial.desktop",
    "usr/share/icons/hicolor/scalable/apps/testeserial.svg",
    "usr/share/metainfo/testeserial.metainfo.xml",
    "usr/share/man/man1/testeserial.1.gz",
    "usr/share/man/man1/equipamento-virtual.1.gz",
    "usr/share/doc/testeserial/copyright",
    "usr/share/doc/testeserial/changelog.gz",
]


def source_files():
    """The files a clean clone has, as they are in this tree (new files not yet committed
    included), so that the check sees what the next commit will hold."""
    listed = subprocess.run(
        ["git", "-C", SOURCE, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        capture_output=True, check=True).stdout
    return [name for name in listed.decode().split("\0") if name]


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, timeout=3000, **kwargs)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed:\n{done.stdout[-4000:]}\n"
                             f"{done.stderr[-4000:]}")
    return done


class PlainBuild(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="testeserial-plain-")
        source = os.path.join(cls.work, "source")
        for name in source_files():
            origin = os.path.join(SOURCE, name)
            if not os.path.lexists(origin):  # deleted, not yet committed
                continue
            target = os.path.join(source, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(origin, target, follow_symlinks=False)
        build = os.path.join(cls.work, "b")
        cls.stage = os.path.join(cls.work, "stage")
        # The packager's environment: no generator chosen, none of this build's settings.
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("CMAKE_") and k not in ("DESTDIR", "MAKEFLAGS")}
        run(["cmake", "-S", source, "-B", build, "-DCMAKE_INSTALL_PREFIX=/usr",
             "-DTESTESERIAL_TESTS=OFF"], env=env)
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
            cls.generator = next(line.split("=", 1)[1].strip() for line in cache
                                 if line.startswith("CMAKE_GENERATOR:"))
        run(["cmake", "--build", build, "-j2"], env=env)
        run(["cmake", "--install", build], env=dict(env, DESTDIR=cls.stage))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_default_generator_is_make(self):
        # The point of this build: the generator a packager gets without asking.
        self.assertEqual(self.generator, "Unix Makefiles")

    def test_everything_the_package_ships_is_installed(self):
        for relative in INSTALLED:
            self.assertTrue(os.path.isfile(os.path.join(self.stage, relative)), relative)
        for program in ("testeserial", "equipamento-virtual"):
            mode = os.stat(os.path.join(self.stage, "usr/bin", program)).st_mode
            self.assertTrue(mode & stat.S_IXOTH, program)

    def test_nothing_outside_the_prefix(self):
        self.assertEqual(os.listdir(self.stage), ["usr"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
