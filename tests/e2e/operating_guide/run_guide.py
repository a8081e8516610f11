#!/usr/bin/env python3
"""Runs the commands of an operator's guide written in Markdown, so the guide cannot go stale.

Every ```sh block runs, in the order of the guide, with bash -euo pipefail. A ```text block
that directly follows one is the output the reader is told to expect: the command's standard
output must equal it. Before running, each --replace OLD=NEW is applied to the blocks, so the
guide can name real hosts and folders while the test uses loopback ports and a scratch folder.
Whatever is still running from the scratch folder at the end is stopped.
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import time

BLOCK = re.compile(r"^```(\w*)[^\n]*\n(.*?)^```[ \t]*$", re.M | re.S)


def blocks(markdown):
    """Yields (command, expected output or None) in the order of the guide."""
    found = [(m.group(1), m.group(2), m.start(), m.end()) for m in BLOCK.finditer(markdown)]
    for i, (kind, body, _, end) in enumerate(found):
        if kind != "sh":
            continue
        expected = None
        if i + 1 < len(found) and found[i + 1][0] == "text":
            if markdown[end:found[i + 1][2]].strip() == "":
                expected = found[i + 1][1]
        yield body, expected


def stop_leftovers(work):
    """Ends the programs the guide started (daemons included): those named with the folder."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if work in command:
            try:
                os.kill(int(pid), signal.SIGTERM)
            except OSError:
                pass
    time.sleep(0.5)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("guide")
    parser.add_argument("--work", required=True, help="scratch folder, created anew")
    parser.add_argument("--replace", action="append", default=[], metavar="OLD=NEW")
    parser.add_argument("--path", action="append", default=[], help="folder put first on PATH")
    parser.add_argument("--before", help="shell commands that lay out what the guide assumes")
    args = parser.parse_args()

    replacements = [r.split("=", 1) for r in args.replace]
    subprocess.run(["rm", "-rf", args.work], check=True)
    os.makedirs(args.work)
    environment = dict(os.environ)
    environment["PATH"] = os.pathsep.join(args.path + [environment.get("PATH", "")])

    with open(args.guide, encoding="utf-8") as f:
        markdown = f.read()
    failures = 0
    count = 0
    try:
        if args.before:
            subprocess.run(["bash", "-euo", "pipefail", "-c", args.before], cwd=args.work,
                           env=environment, check=True)
        for command, expected in blocks(markdown):
            count += 1
            for old, new in replacements:
                command = command.replace(old, new)
                expected = expected.replace(old, new) if expected is not None else None
            print(f"--- block {count}:\n{command}", flush=True)
            result = subprocess.run(["bash", "-euo", "pipefail", "-c", command], cwd=args.work,
                                    env=environment, capture_output=True, text=True,
                                    timeout=120)
            sys.stdout.write(result.stdout)
            sys.stdout.write(result.stderr)
            if result.returncode != 0:
                print(f"FAILED: block {count} ended with {result.returncode}")
                failures += 1
                break
            if expected is not None and result.stdout.rstrip() != expected.rstrip():
                print(f"FAILED: block {count} printed\n{result.stdout}\ninstead of\n{expected}")
                failures += 1
                break
    finally:
        stop_leftovers(args.work)
    if count == 0:
        print("FAILED: the guide has no ```sh block")
        return 1
    print(f"{count} blocks run, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
