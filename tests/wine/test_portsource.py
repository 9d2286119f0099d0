#!/usr/bin/python3
"""The Windows port source under Wine: pseudo-terminals named as COM ports in Wine's registry
(HKLM\\Software\\Wine\\Ports), Wine restarted, show in HARDWARE\\DEVICEMAP\\SERIALCOMM and so
in the port list, in the registry's order; then the source reads crafted values as stored."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine import Session, build_info_path  # noqa: E402

PORTS = [7, 3, 12]  # not in order, and two digits


def main():
    with Session(build_info_path()) as wine:
        wine.pty_ports(PORTS, listed=True)
        listed = [data for _, kind, data in
                  wine.reg_values(r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM") if kind == "REG_SZ"]
        print("SERIALCOMM lists", ", ".join(listed))
        mapped = [f"COM{n}" for n in PORTS]
        missing = [p for p in mapped if p not in listed]
        if missing:
            print(f"Wine did not list {missing} in SERIALCOMM (it lists {listed})",
                  file=sys.stderr)
            return 1
        code, report = wine.qtest(wine.build["tests"]["tst_portsource_win"], env={
            "TESTESERIAL_EXPECTED_PORTS": ",".join(listed),
            "TESTESERIAL_MAPPED_PORTS": ",".join(mapped)})
    print(report)
    if "Totals:" not in report or "SKIP   : TstPortSourceWin::listsThePortsWineMapped" in report:
        return code or 1
    return code


if __name__ == "__main__":
    sys.exit(main())
