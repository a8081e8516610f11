#!/usr/bin/env python3
"""Reads the benchmarks' "BENCH|..." rows on standard input and prints them as one
Markdown table whose columns line up on a terminal (wide characters count twice)."""
import sys
import unicodedata

HEADER = ["measure", "Kelo", "peer", "ratio", "Kelo's peak memory", "goal", ""]


def width(text):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def main():
    rows = [line.rstrip("\n").split("|")[1:] for line in sys.stdin if line.startswith("BENCH|")]
    rows = [row + [""] * (len(HEADER) - len(row)) for row in rows]
    table = [HEADER] + rows
    widths = [max(width(row[i]) for row in table) for i in range(len(HEADER))]

    def line(cells):
        return "| " + " | ".join(c + " " * (w - width(c)) for c, w in zip(cells, widths)) + " |"

    print(line(HEADER))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print(line(row))


if __name__ == "__main__":
    main()
