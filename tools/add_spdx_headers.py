#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Puts an SPDX licence line at the top of every C++, CMake, shell, Python and make file.

    tools/add_spdx_headers.py [--check] [PATH ...]

Without paths it takes the files git tracks in this repository. C++ files get a `//` line first;
the others a `#` line, after the `#!` line and a Python coding line where there is one. A file
that already names an SPDX licence near its top is left alone, so running it again changes
nothing. With --check it only lists the files that lack the line and exits 1 if there are any.
"""
import os
import re
import subprocess
import sys

LICENCE = "GPL-3.0-or-later"
TAG = "SPDX-License-Identifier:"
CXX_SUFFIXES = (".cpp", ".cc", ".cxx", ".h", ".hh", ".hpp")
HASH_SUFFIXES = (".cmake", ".sh", ".bash", ".py")
HASH_NAMES = ("CMakeLists.txt", "Makefile")
HASH_SHEBANG = re.compile(rb"^#!.*\b(sh|bash|dash|python3?|make)\b")
CODING = re.compile(rb"^#.*coding[:=]")


def comment_style(path, head):
    """'//' or '#' for a file this script looks after, else None."""
    name = os.path.basename(path)
    if name.endswith(CXX_SUFFIXES):
        return "//"
    if name.endswith(HASH_SUFFIXES) or name in HASH_NAMES or HASH_SHEBANG.match(head):
        return "#"
    return None


def with_header(data, style):
    """The file's bytes with the licence line added, or None if it already has one."""
    lines = data.splitlines(keepends=True)
    if any(TAG.encode() in line for line in lines[:5]):
        return None
    at = 0
    if style == "#":
        if lines and lines[0].startswith(b"#!"):
            at = 1
        if len(lines) > at and CODING.match(lines[at]):
            at += 1
    newline = b"\r\n" if lines and lines[0].endswith(b"\r\n") else b"\n"
    if at and not lines[at - 1].endswith((b"\n", b"\r")):
        lines[at - 1] += newline
    header = f"{style} {TAG} {LICENCE}".encode() + newline
    return b"".join(lines[:at] + [header] + lines[at:])


def tracked_files(root):
    out = subprocess.run(["git", "-C", root, "ls-files", "-z"], check=True,
                         capture_output=True).stdout
    return [os.path.join(root, p) for p in out.decode().split("\0") if p]


def main(argv):
    check = "--check" in argv
    paths = [a for a in argv if a != "--check"]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    files = paths or tracked_files(root)
    missing = []
    for path in files:
        if not os.path.isfile(path) or os.path.islink(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        style = comment_style(path, data[:200])
        if style is None:
            continue
        new = with_header(data, style)
        if new is None:
            continue
        missing.append(path)
        if not check:
            with open(path, "wb") as f:
                f.write(new)
    verb = "lacks" if check else "added to"
    for path in missing:
        print(f"{verb}: {os.path.relpath(path, root)}")
    if check and missing:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
