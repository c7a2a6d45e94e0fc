#!/usr/bin/env python3
"""Where a process's memory goes: Pss from /proc/<pid>/smaps summed by mapping (the file's base
name, or [heap], [stack], anonymous …), largest first.

Usage: bench/smaps_by_mapping.py PID [--top N]
"""
import argparse
import os
import re

HEADER = re.compile(r"^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$")


def pss_by_mapping(pid):
    """{mapping name: Pss KiB} of one process."""
    totals = {}
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            header = HEADER.match(line)
            if header:
                path = header.group(1).strip()
                if not path:
                    name = "anonymous"
                elif path.startswith("["):
                    name = path
                elif path.startswith("/memfd:") or path.startswith("/dev/"):
                    name = path.split(" (deleted)")[0]
                else:
                    name = os.path.basename(path.split(" (deleted)")[0])
            elif line.startswith("Pss:") and name is not None:
                totals[name] = totals.get(name, 0) + int(line.split()[1])
    return totals


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("pid", type=int)
    parser.add_argument("--top", type=int, default=15)
    args = parser.parse_args()
    totals = pss_by_mapping(args.pid)
    ranked = sorted(totals.items(), key=lambda item: -item[1])
    print(f"total {sum(totals.values()) / 1024:.1f} MiB")
    for name, kib in ranked[:args.top]:
        print(f"  {kib / 1024:7.1f} MiB  {name}")
    rest = sum(kib for _, kib in ranked[args.top:])
    print(f"  {rest / 1024:7.1f} MiB  ({len(ranked) - args.top} other mappings)")


if __name__ == "__main__":
    main()
