#!/usr/bin/env python3
"""Renders the SVG artwork into the image files the page and the window use, with Debian's
rsvg-convert, cwebp and icotool. Usage: render.py OUTPUT_DIR"""

import pathlib
import subprocess
import sys
import tempfile

ART = pathlib.Path(__file__).resolve().parent


def run(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL)


def png(source, size, dest):
    width, height = size
    run("rsvg-convert", "--width", str(width), "--height", str(height), "--format", "png",
        "--output", str(dest), str(ART / source))


def webp(source, size, dest, scratch):
    temp = scratch / (dest.stem + ".png")
    png(source, size, temp)
    run("cwebp", "-quiet", "-q", "90", "-alpha_q", "100", str(temp), "-o", str(dest))


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch_name:
        scratch = pathlib.Path(scratch_name)
        for side in (32, 64, 128):
            png("app-icon.svg", (side, side), out / ("favicon-%dx%d.png" % (side, side)))
        png("app-icon.svg", (256, 256), out / "app-icon.png")
        ico_parts = []
        for side in (16, 32, 48, 64, 128, 256):
            part = scratch / ("ico-%d.png" % side)
            png("app-icon.svg", (side, side), part)
            ico_parts += ["--raw=" + str(part)]
        run("icotool", "--create", "--output=" + str(out / "favicon.ico"), *ico_parts)
        webp("wordmark.svg", (1200, 382), out / "splash-wordmark.webp", scratch)
        webp("wordmark.svg", (800, 254), out / "brackenwolde-wordmark.webp", scratch)
        webp("disk.svg", (1254, 1254), out / "disk-premium-3d.webp", scratch)


if __name__ == "__main__":
    main()
