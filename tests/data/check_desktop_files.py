#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Installs the build into a scratch prefix and checks what a desktop reads from it.

    check_desktop_files.py BUILD_DIR SOURCE_DIR APP_ID

The menu entry and the metainfo must pass their validators with nothing to say, agree with each
other and with the icons on the application ID, every hicolor icon must have the size its folder
names, the 32 px icon must be the window icon itself, the committed icons must be what the
pictures script draws now, and the manual page must format without warnings.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

ICON_SIZES = (16, 32, 48, 64, 128, 256)


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, ok, message):
        if not ok:
            self.failures.append(message)
        return ok


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def png_pixels(data):
    """(width, height, rows of RGB tuples) of an 8-bit RGB PNG whose rows are unfiltered."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack_from(">I", data, pos)
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 2, 0):
        raise ValueError(f"unexpected PNG format {depth}/{colour}/{interlace}")
    raw, stride, rows = zlib.decompress(idat), 1 + 3 * width, []
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        if line[0] != 0:
            raise ValueError("filtered PNG rows are not supported here")
        rows.append([tuple(line[1 + 3 * x:4 + 3 * x]) for x in range(width)])
    return width, height, rows


def ico_pixels(data):
    """Rows of RGB tuples of the first image of a 4-bit ICO."""
    (offset,) = struct.unpack_from("<I", data, 6 + 12)
    size, width, height2, _, bpp = struct.unpack_from("<IiiHH", data, offset)
    if bpp != 4:
        raise ValueError(f"{bpp}-bit icon")
    height = height2 // 2
    palette = [tuple(reversed(data[offset + size + 4 * i:offset + size + 4 * i + 3]))
               for i in range(16)]
    stride = ((width * 4 + 31) // 32) * 4
    base = offset + size + 64
    rows = []
    for y in range(height):
        line = data[base + (height - 1 - y) * stride:]
        rows.append([palette[(line[x // 2] >> (4 if x % 2 == 0 else 0)) & 15]
                     for x in range(width)])
    return rows


def check_desktop_entry(c, path, app_id, prefix):
    out = run(["desktop-file-validate", path])
    c.check(out.returncode == 0 and not (out.stdout + out.stderr).strip(),
            f"desktop-file-validate: {(out.stdout + out.stderr).strip()}")
    entry = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                entry[key] = value
    c.check(entry.get("Icon") == app_id, f"Icon={entry.get('Icon')}, not the application ID")
    for key in ("Keywords", "Keywords[ko]"):
        c.check(entry.get(key, "").count(";") >= 2, f"{key} missing or nearly empty")
    exe = entry.get("Exec", "").split()[0] if entry.get("Exec") else ""
    c.check(os.access(os.path.join(prefix, "bin", exe), os.X_OK),
            f"Exec={exe} is not an installed program")


def check_metainfo(c, path, app_id):
    out = run(["appstreamcli", "validate", "--pedantic", "--no-net", path])
    issues = [line for line in out.stdout.splitlines() if re.match(r"^[EWIP]: ", line)]
    c.check(out.returncode == 0 and not issues,
            "appstreamcli: " + ("; ".join(issues) or out.stdout + out.stderr))
    root = ET.parse(path).getroot()
    c.check(root.findtext("id") == app_id, f"metainfo id {root.findtext('id')}")
    c.check(root.findtext("launchable") == app_id + ".desktop",
            f"launchable {root.findtext('launchable')}")
    c.check(root.findtext("icon") == app_id, f"icon {root.findtext('icon')}")
    lang = "{http://www.w3.org/XML/1998/namespace}lang"
    for tag in ("name", "summary"):
        langs = {e.get(lang) for e in root.findall(tag)}
        c.check(langs >= {None, "ko"}, f"{tag} needs an English and a Korean text")


def check_icons(c, share, app_id, source):
    hicolor = os.path.join(share, "icons", "hicolor")
    window_icon = ico_pixels(open(os.path.join(source, "assets", "eumgam.ico"), "rb").read())
    for n in ICON_SIZES:
        path = os.path.join(hicolor, f"{n}x{n}", "apps", app_id + ".png")
        if not c.check(os.path.isfile(path), f"missing {path}"):
            continue
        width, height, rows = png_pixels(open(path, "rb").read())
        c.check((width, height) == (n, n), f"{path} is {width}x{height}")
        if n == 32:
            c.check(rows == window_icon, "the 32 px menu icon differs from the window icon")
    svg = os.path.join(hicolor, "scalable", "apps", app_id + ".svg")
    if c.check(os.path.isfile(svg), f"missing {svg}"):
        root = ET.parse(svg).getroot()
        c.check(root.tag == "{http://www.w3.org/2000/svg}svg", "scalable icon is not SVG")
        box = root.get("viewBox", "").split()
        c.check(len(box) == 4 and box[2] == box[3], f"scalable icon viewBox {box} not square")
    extra = [d for d in os.listdir(hicolor) if d not in
             {f"{n}x{n}" for n in ICON_SIZES} | {"scalable"}]
    c.check(not extra, f"unexpected icon folders {extra}")


def check_pictures_current(c, source, scratch):
    """The committed icons are what tools/make_pictures.py draws."""
    drawn = os.path.join(scratch, "drawn")
    os.makedirs(drawn)
    out = run([sys.executable, os.path.join(source, "tools", "make_pictures.py"), drawn])
    if not c.check(out.returncode == 0, f"make_pictures.py failed: {out.stderr}"):
        return
    committed = os.path.join(source, "assets", "icons")
    for folder, _, files in os.walk(os.path.join(drawn, "icons")):
        for name in files:
            rel = os.path.relpath(os.path.join(folder, name), os.path.join(drawn, "icons"))
            mine = os.path.join(committed, rel)
            c.check(os.path.isfile(mine) and
                    open(mine, "rb").read() == open(os.path.join(folder, name), "rb").read(),
                    f"assets/icons/{rel} is not what tools/make_pictures.py draws")


def check_manual(c, path):
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
    out = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", path], env=env)
    c.check(out.returncode == 0 and not out.stderr.strip(), f"man page: {out.stderr.strip()}")


def main():
    build, source, app_id = sys.argv[1:4]
    c = Checks()
    scratch = tempfile.mkdtemp(prefix="desktop-files-", dir=build)
    try:
        prefix = os.path.join(scratch, "usr")
        out = run(["cmake", "--install", build, "--prefix", prefix])
        if not c.check(out.returncode == 0, f"cmake --install failed: {out.stderr}"):
            raise SystemExit("\n".join(c.failures))
        share = os.path.join(prefix, "share")
        desktop = os.path.join(share, "applications", app_id + ".desktop")
        metainfo = os.path.join(share, "metainfo", app_id + ".metainfo.xml")
        manual = os.path.join(share, "man", "man1", "eumgam.1")
        for path in (desktop, metainfo, manual):
            c.check(os.path.isfile(path), f"not installed: {os.path.relpath(path, prefix)}")
        if os.path.isfile(desktop):
            check_desktop_entry(c, desktop, app_id, prefix)
        if os.path.isfile(metainfo):
            check_metainfo(c, metainfo, app_id)
        if os.path.isfile(manual):
            check_manual(c, manual)
        check_icons(c, share, app_id, source)
        check_pictures_current(c, source, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for f in c.failures:
        print("FAIL:", f)
    print("desktop files:", "ok" if not c.failures else f"{len(c.failures)} failure(s)")
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main())
