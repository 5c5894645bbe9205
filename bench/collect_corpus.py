#!/usr/bin/env python3
"""Gathers the real pictures corpus_bench decodes, from the Debian packages that
`scripts/deps.sh bench` installs, and writes a manifest: one line per picture,
"category<TAB>recipe<TAB>path". The same packages give the same manifest.

Categories, first rule that fits: interlaced; 16-bit; icon (from an icon theme, at most
256 x 256); grey; palette; then by where the picture comes from: wallpaper, photo,
screenshot (documentation figures and screen captures).

Recipes: "file" decodes the file's own bytes. Photographs ship as JPEG only, so the
benchmark re-encodes them as PNG itself: "photo" (8-bit RGB), "photo-interlaced"
(the same, Adam7) and "photo-16" (halved by 2x2 sums kept at 16 bits, so the low
bytes carry real detail rather than copies of the high bytes).

Usage: collect_corpus.py MANIFEST
"""
import hashlib
import os
import struct
import subprocess
import sys

# Package, where in it, what its pictures are.
SOURCES = [
    ("adwaita-icon-theme", "/usr/share/icons/", "icon"),
    ("tango-icon-theme", "/usr/share/icons/", "icon"),
    ("desktop-base", "/usr/share/icons/", "icon"),
    ("desktop-base", "/usr/share/", "wallpaper"),
    ("mate-backgrounds", "/usr/share/backgrounds/", "wallpaper"),
    ("ukui-wallpapers", "/usr/share/backgrounds/", "wallpaper"),
    ("debian-handbook", "/usr/share/doc/debian-handbook/html/en-US/images/", "screenshot"),
    ("hugin-data", "/usr/share/hugin/xrc/data/help_en_EN/", "screenshot"),
    ("extremetuxracer-data", "/usr/share/games/etr/courses/", "map"),
    ("libpng-dev", "/usr/share/doc/libpng-dev/", "example"),
]
PHOTOS = ("mate-backgrounds", "/usr/share/backgrounds/mate/nature/")

# At most this many pictures of a category (taken evenly from the sorted list), so that a
# run stays within minutes; the others take all they find.
CAPS = {"icon": 400, "screenshot": 80}
ICON_MOST = 256
WALLPAPER_LEAST = 640 * 480
SIGNATURE = b"\x89PNG\r\n\x1a\n"


def package_files(package):
    listing = subprocess.run(["dpkg-query", "-L", package], capture_output=True, text=True)
    if listing.returncode != 0:
        sys.exit(f"{package} is not installed: run scripts/deps.sh bench")
    return sorted(listing.stdout.split("\n"))


def header(path):
    with open(path, "rb") as f:
        head = f.read(33)
    if len(head) < 33 or head[:8] != SIGNATURE or head[12:16] != b"IHDR":
        return None
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", head[16:29])
    return width, height, depth, colour, interlace


def category(source, width, height, depth, colour, interlace):
    if interlace:
        return "interlaced"
    if depth == 16:
        return "16-bit"
    if source == "icon":
        return "icon" if width <= ICON_MOST and height <= ICON_MOST else None
    if colour in (0, 4):
        return "grey"
    if colour == 3:
        return "palette"
    if source == "wallpaper":
        return source if width * height >= WALLPAPER_LEAST else None
    if source == "screenshot":
        return source
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    seen = set()
    found = {}
    for package, folder, source in SOURCES:
        for path in package_files(package):
            if not path.startswith(folder) or not path.endswith(".png"):
                continue
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            h = header(path)
            if h is None:
                continue
            name = category(source, *h)
            if name is None:
                continue
            with open(path, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            if digest in seen:  # the same picture under several names or sizes' folders
                continue
            seen.add(digest)
            found.setdefault(name, []).append(("file", path))
    package, folder = PHOTOS
    photos = [p for p in package_files(package) if p.startswith(folder) and p.endswith(".jpg")]
    for recipe, name in (("photo", "photo"), ("photo-interlaced", "interlaced"), ("photo-16", "16-bit")):
        found.setdefault(name, []).extend((recipe, p) for p in photos)

    with open(sys.argv[1], "w") as out:
        for name in sorted(found):
            entries = found[name]
            cap = CAPS.get(name)
            if cap is not None and len(entries) > cap:
                step = len(entries) / cap
                entries = [entries[int(i * step)] for i in range(cap)]
            for recipe, path in entries:
                out.write(f"{name}\t{recipe}\t{path}\n")
            print(f"{name}: {len(entries)}", file=sys.stderr)


if __name__ == "__main__":
    main()
