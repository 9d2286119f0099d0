"""A real PostgreSQL server for a test: initdb in a temporary folder, run by an unprivileged user
(nobody, when the test runs as root) on a private port of 127.0.0.1, ended by its PID."""
import glob
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time

USER = "bancada"
PASSWORD = "senha-da-bancada"
DATABASE = "testeserial"


def _bin():
    versions = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"),
                      key=lambda p: int(p.split("/")[4]), reverse=True)
    if not versions:
        raise RuntimeError("no PostgreSQL server under /usr/lib/postgresql (Debian postgresql)")
    return os.path.dirname(versions[0])


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Postgres:
    def __init__(self):
        self.bin = _bin()
        self.folder = tempfile.mkdtemp(prefix="testeserial-pg-")
        self.data = os.path.join(self.folder, "data")
        self.port = _free_port()
        self.pid = None
        self.as_user = []
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(self.folder, nobody.pw_uid, nobody.pw_gid)
            self.as_user = ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}",
                            "--clear-groups", "--"]

    def _run(self, tool, *args):
        subprocess.run(self.as_user + [os.path.join(self.bin, tool), *args], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)

    def start(self):
        self._run("initdb", "-D", self.data, "-U", "postgres", "--auth=trust", "--no-sync",
                  "-E", "UTF8", "--locale=C")
        with open(os.path.join(self.data, "pg_hba.conf"), "w") as f:
            f.write("host all postgres 127.0.0.1/32 trust\n"
                    "host all all 127.0.0.1/32 scram-sha-256\n")
        self._run("pg_ctl", "-D", self.data, "-l", os.path.join(self.folder, "server.log"), "-w",
                  "-t", "60", "-o", f"-p {self.port} -k '' -c listen_addresses=127.0.0.1",
                  "start")
        with open(os.path.join(self.data, "postmaster.pid")) as f:
            self.pid = int(f.readline())
        self.sql(f"CREATE ROLE {USER} LOGIN PASSWORD '{PASSWORD}'", database="postgres")
        self.sql(f"CREATE DATABASE {DATABASE} OWNER {USER}", database="postgres")
        return self

    def sql(self, statement, database=DATABASE):
        """The rows of a statement run by the administrator, as lists of texts."""
        out = subprocess.run([os.path.join(self.bin, "psql"), "-h", "127.0.0.1", "-p",
                              str(self.port), "-U", "postgres", "-d", database, "-AtX",
                              "-F", "\t", "-c", statement],
                             check=True, capture_output=True, text=True, timeout=60).stdout
        return [line.split("\t") for line in out.splitlines()]

    def stop(self):
        if self.pid:
            os.kill(self.pid, signal.SIGINT)
            for _ in range(600):
                try:
                    os.kill(self.pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.05)
            self.pid = None
        shutil.rmtree(self.folder, ignore_errors=True)
