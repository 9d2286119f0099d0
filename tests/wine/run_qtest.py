#!/usr/bin/python3
"""Runs one Qt Test executable of the Windows build under Wine and prints its report:
    run_qtest.py NAME [--display] [--in-deploy-folder] [--loopback-port N]... [--pty-port N]...
                 [--listed-port N]... [--pg-tls-server] [test functions...]
NAME is the executable's name in the Windows build's build-info.json. Each --pty-port makes
COM<N> a pseudo-terminal (--listed-port also names it in Wine's registry) whose far end the
test reaches through tests/wine/linepeer.h; each --loopback-port makes COM<N> a pseudo-terminal
whose far end sends back every byte (a loopback plug). The first port is passed as
TESTESERIAL_TEST_PORT, all of them, in the order listed, loopback and pty ports, as
TESTESERIAL_TEST_PORTS ("COM5,COM6").
--display runs it in an X server of its own with Windows' own platform (fonts and drawing as a
user's program has them), in place of the offscreen one. --in-deploy-folder runs it from a copy
of the delivered folder (beside testeserial.exe, with the folder's DLLs, plugins and
translations, nothing of the build on the path).
--pg-tls-server starts a PostgreSQL server that takes TLS and reports the start-up message it
got as an error (tests/wine/pgserver.py), passed as TESTESERIAL_PG_TLS_SERVER ("127.0.0.1:port")
with its certificates' folder (root.crt, outro.crt) as TESTESERIAL_PG_TLS_CERTS.
Exits with the executable's exit code (the number of failed tests), 1 when it ran no test."""
import argparse
import contextlib
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pgserver import PgTlsServer  # noqa: E402
from wine import Session, build_info_path, windows_path  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("name")
    parser.add_argument("--display", action="store_true")
    parser.add_argument("--pty-port", type=int, action="append", default=[])
    parser.add_argument("--listed-port", type=int, action="append", default=[])
    parser.add_argument("--loopback-port", type=int, action="append", default=[])
    parser.add_argument("--in-deploy-folder", action="store_true")
    parser.add_argument("--pg-tls-server", action="store_true")
    parser.add_argument("functions", nargs="*")
    args = parser.parse_args()
    with Session(build_info_path(), display=args.display) as wine, \
            contextlib.ExitStack() as servers:
        exe = wine.build["tests"].get(args.name)
        if not exe or not os.path.isfile(exe):
            print(f"{args.name} is not built in the Windows build", file=sys.stderr)
            return 1
        if args.in_deploy_folder:
            folder = os.path.join(wine.prefix, "drive_c", "TesteSerial")
            shutil.copytree(wine.build["deploy_dir"], folder)
            exe = shutil.copy(exe, folder)
            # Qt Test is the one DLL the program does not bring; nothing of the build is on
            # the path then.
            shutil.copy(os.path.join(wine.build["qt_bin"], "Qt6Test.dll"), folder)
        for n in args.listed_port:
            wine.pty_port(n, listed=True)
        for n in args.loopback_port:
            wine.pty_port(n).loop_back()
        for n in args.pty_port:
            wine.pty_port(n)
        env = {} if args.display else {"QT_QPA_PLATFORM": "offscreen"}
        ports = args.listed_port + args.loopback_port + args.pty_port
        if ports:
            env["TESTESERIAL_TEST_PORT"] = f"COM{ports[0]}"
            env["TESTESERIAL_TEST_PORTS"] = ",".join(f"COM{n}" for n in ports)
            wine.line_service()
        if args.pg_tls_server:
            certificates = os.path.join(wine.root, "pg-certificados")
            server = servers.enter_context(PgTlsServer(certificates))
            env["TESTESERIAL_PG_TLS_SERVER"] = server.address
            env["TESTESERIAL_PG_TLS_CERTS"] = windows_path(certificates).replace("\\", "/")
        code, report = wine.qtest(exe, *args.functions, env=env, bare=args.in_deploy_folder)
        if args.pg_tls_server and code:
            print("The PostgreSQL server's sessions:", *server.sessions, sep="\n  ",
                  file=sys.stderr)
    print(report)
    if "Totals:" not in report:
        print(f"{args.name} ended (code {code}) without a test report", file=sys.stderr)
        return code or 1
    return code


if __name__ == "__main__":
    sys.exit(main())
