#!/usr/bin/python3
"""A test stand-in for kelo_minidump_signature: `DUMP [--symbols DIR]`, printing the same
lines ("status ok" | "status unreadable REASON", then version, module, signature, frames).

A "dump" here is text: "MDMP" and lines "version V" and "function F" make a readable crash
in F. Dumps that begin with one of the words below make the program misbehave the way a
dump reader can on a hostile dump.
"""
import mmap
import os
import signal
import sys
import time

dump = open(sys.argv[1], "rb").read()
if dump.startswith(b"HANG"):
    time.sleep(3600)
elif dump.startswith(b"HOG"):
    # 2 GiB of address space, never touched: only an address-space bound stops it.
    hog = mmap.mmap(-1, 2 << 30)
    print("status ok\nversion hog\nmodule hog\nsignature hog")
elif dump.startswith(b"CRASH"):
    os.kill(os.getpid(), signal.SIGSEGV)
elif dump.startswith(b"GARBAGE"):
    print("this is not the verdict's form")
elif dump.startswith(b"FLOOD"):
    line = "frame 0 " + "x" * 4000 + "\n"
    while True:
        sys.stdout.write(line)
elif not dump.startswith(b"MDMP"):
    print("status unreadable the header is not MDMP")
else:
    fields = dict(line.split(" ", 1) for line in dump.decode().splitlines()[1:] if " " in line)
    function = fields.get("function", "unknown")
    print("status ok")
    print("version " + fields.get("version", ""))
    print("module KeloTalk.exe")
    print("signature " + function)
    print("frame 0 " + function)
    print("frame 1 main")
