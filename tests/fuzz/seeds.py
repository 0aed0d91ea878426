#!/usr/bin/env python3
"""Splits real lists and replies into fuzzing seeds no longer than a fuzz target's max_len.

Usage: seeds.py REALDATA SOURCES MAX_LEN OUT_DIR

SOURCES is kind:glob[,kind:glob...] relative to REALDATA:
  m3u    playlists: the header line and as many whole entries as fit
  list   JSON lists: as many whole elements as fit, cut verbatim from the text
  whole  files no longer than MAX_LEN, as they are
The seeds are written to OUT_DIR (made anew); nothing is written into REALDATA.
"""
import glob
import hashlib
import os
import shutil
import sys


def m3u_entries(data):
    """The text before the first entry, and each entry with its marker."""
    marker = b"#EXTINF:"
    parts = data.split(marker)
    return parts[0], [marker + p for p in parts[1:]]


def list_elements(data):
    """The top-level elements of a JSON list, as the bytes they are in the text."""
    start = data.find(b"[")
    if start < 0:
        return []
    elements, depth, in_string, escaped, begin = [], 0, False, False, None
    for i in range(start + 1, len(data)):
        c = data[i:i + 1]
        if in_string:
            if escaped:
                escaped = False
            elif c == b"\\":
                escaped = True
            elif c == b'"':
                in_string = False
            continue
        if begin is None and c not in b" \t\r\n,]":
            begin = i
        if c == b'"':
            in_string = True
        elif c in b"[{":
            depth += 1
        elif c in b"]}":
            if depth == 0:  # the list's own end
                if begin is not None:
                    elements.append(data[begin:i].rstrip())
                break
            depth -= 1
        elif c == b"," and depth == 0 and begin is not None:
            elements.append(data[begin:i].rstrip())
            begin = None
    return elements


def pack(pieces, head, tail, sep, max_len):
    """Groups pieces into seeds of at most max_len bytes: head + pieces joined by sep + tail."""
    seeds, current = [], []
    for piece in pieces:
        if len(head) + len(piece) + len(tail) > max_len:
            continue  # one piece alone is too long
        candidate = current + [piece]
        if len(head + sep.join(candidate) + tail) > max_len:
            seeds.append(head + sep.join(current) + tail)
            candidate = [piece]
        current = candidate
    if current:
        seeds.append(head + sep.join(current) + tail)
    return seeds


def main():
    realdata, sources, max_len, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    count = 0
    for item in sources.split(","):
        kind, pattern = item.split(":", 1)
        for path in sorted(glob.glob(os.path.join(realdata, pattern))):
            with open(path, "rb") as f:
                data = f.read()
            if kind == "m3u":
                header, entries = m3u_entries(data)
                head = header.splitlines(keepends=True)[0] if header.strip() else b""
                seeds = pack(entries, head, b"", b"", max_len)
            elif kind == "list":
                seeds = pack(list_elements(data), b"[", b"]", b",", max_len)
            elif kind == "whole":
                seeds = [data] if len(data) <= max_len else []
            else:
                sys.exit("unknown kind " + kind)
            for seed in seeds:
                name = hashlib.sha1(seed).hexdigest()
                with open(os.path.join(out, name), "wb") as f:
                    f.write(seed)
                count += 1
    print(f"{count} seeds from {realdata}")


if __name__ == "__main__":
    main()
