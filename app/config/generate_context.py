#!/usr/bin/env python3
"""Turns the configuration files and the built front end into the C++ source of the
compiled-in application context: every asset Brotli-compressed, the window icon as raw RGBA."""

import argparse
import json
import pathlib
import struct
import subprocess
import sys
import zlib


def cpp_string(text):
    out = ['"']
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 0x20 <= byte < 0x7F and ch != "?":
            out.append(ch)
        else:
            out.append("\\%03o" % byte)
    out.append('"')
    return "".join(out)


def byte_array(name, data):
    lines = []
    for start in range(0, len(data), 24):
        lines.append("    " + ",".join(str(b) for b in data[start:start + 24]) + ",")
    body = "\n".join(lines) if lines else ""
    return "alignas(16) const std::uint8_t %s[%d] = {\n%s\n};\n" % (name, max(len(data), 1), body)


def brotli_compress(path):
    return subprocess.run(["brotli", "--best", "--stdout", "--", str(path)],
                          check=True, stdout=subprocess.PIPE).stdout


def png_rgba(path):
    """Decodes an 8-bit RGBA, non-interlaced PNG (what rsvg-convert writes)."""
    data = path.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("%s: not a PNG" % path)
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        sys.exit("%s: expected 8-bit RGBA without interlace" % path)
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = prev[i]
            up_left = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else up_left)
                line[i] = (line[i] + pred) & 0xFF
        rows.append(bytes(line))
        prev = line
    return width, height, b"".join(rows)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True, type=pathlib.Path)
    parser.add_argument("--release", required=True, type=pathlib.Path)
    parser.add_argument("--permissions", required=True, type=pathlib.Path)
    parser.add_argument("--dist", required=True, type=pathlib.Path)
    parser.add_argument("--icon", required=True, type=pathlib.Path)
    parser.add_argument("--output", required=True, type=pathlib.Path)
    args = parser.parse_args()

    app = json.loads(args.app.read_text("utf-8"))
    release = json.loads(args.release.read_text("utf-8"))
    permissions = json.loads(args.permissions.read_text("utf-8"))
    window = app["window"]
    on, off = set(window["on"]), set(window["off"])
    if on & off:
        sys.exit("window settings both on and off: %s" % sorted(on & off))

    width, height, icon = png_rgba(args.icon)
    if (width, height) != (32, 32):
        sys.exit("the window icon must be 32 x 32, not %d x %d" % (width, height))

    # In the byte order of the served keys, which the table's binary search compares by (a
    # path's own order puts "assets/x" before "assets-x.png"; the keys' order does not).
    files = sorted((p for p in args.dist.rglob("*") if p.is_file()),
                   key=lambda p: p.relative_to(args.dist).as_posix().encode())
    if not any(p.relative_to(args.dist).as_posix() == "index.html" for p in files):
        sys.exit("%s holds no index.html" % args.dist)
    page_hashes = app["security"]["page_script_hashes"]

    out = ["// Generated from app/config and the built front end. Do not edit.",
           "#include \"config/generated_context.hpp\"", "", "namespace bw::generated {",
           "namespace {"]
    entries = []
    for index, path in enumerate(files):
        key = "/" + path.relative_to(args.dist).as_posix()
        data = path.read_bytes()
        out.append(byte_array("kAsset%d" % index, brotli_compress(path)))
        hashes = page_hashes.get(key, [])
        out.append("const std::string_view kHashes%d[] = {%s};" % (
            index, ", ".join(cpp_string(h) for h in hashes) or cpp_string("")))
        entries.append((key, index, len(data), len(hashes)))
    out.append(byte_array("kIcon", icon))
    for facility, operations in permissions["main"].items():
        out.append("const std::string_view kOps_%s[] = {%s};" % (
            facility, ", ".join(cpp_string(op) for op in operations)))
    out.append("const std::string_view kBundleIcons[] = {%s};" % ", ".join(
        cpp_string(i) for i in app["bundle"]["icons"]))
    out.append("}  // namespace")
    out.append("")
    out.append("const AssetEntry kAssets[] = {")
    for key, index, size, hash_count in entries:
        out.append("    {%s, std::span<const std::uint8_t>(kAsset%d), %d, "
                   "std::span<const std::string_view>(kHashes%d, %d)}," % (
                       cpp_string(key), index, size, index, hash_count))
    out.append("};")
    out.append("const std::size_t kAssetCount = %d;" % len(entries))
    out.append("const std::span<const std::uint8_t, kIconRgbaBytes> kIconRgba(kIcon);")
    out.append("const FacilityPermission kMainPermissions[] = {")
    for facility in permissions["main"]:
        out.append("    {%s, kOps_%s}," % (cpp_string(facility), facility))
    out.append("};")
    out.append("const std::size_t kMainPermissionCount = %d;" % len(permissions["main"]))

    identity, package, security = app["identity"], app["package"], app["security"]
    # The version itself is compiled from app.json into a file of its own (config/app_version).
    if identity["version"] != package["version"]:
        sys.exit("app.json: the identity and the package must carry the same version")
    updater = release["updater"]
    bg = window["background_rgba"]
    strings = {
        "kProductName": identity["product_name"],
        "kIdentifier": identity["identifier"], "kPackageName": package["name"],
        "kPackageDescription": package["description"],
        "kWindowLabel": window["label"], "kWindowUrl": window["url"],
        "kWindowTitle": window["title"], "kCsp": security["csp"],
        "kStyleNoncePlaceholder": security["style_nonce_placeholder"],
        "kFrontendDist": app["build"]["frontend_dist"], "kDevUrl": app["build"]["dev_url"],
        "kMinimumSystemVersion": app["bundle"]["minimum_system_version"],
        "kUpdaterEndpoint": updater["endpoint_base"] + updater["endpoint_path"],
        "kUpdaterEndpointPath": updater["endpoint_path"],
        "kUpdaterPubkey": updater["pubkey"],
    }
    for name, value in strings.items():
        out.append("const std::string_view %s = %s;" % (name, cpp_string(value)))
    out.append("const std::span<const std::string_view> kBundleIconList(kBundleIcons);")
    out.append("const WindowConfig kWindow = {")
    out.append("    .label = kWindowLabel, .url = kWindowUrl, .title = kWindowTitle,")
    out.append("    .width = %d, .height = %d, .min_width = %d, .min_height = %d," % (
        window["width"], window["height"], window["min_width"], window["min_height"]))
    out.append("    .background = {%d, %d, %d, %d}," % tuple(bg))
    flags = {"resizable": "resizable", "decorated": "decorations", "maximized": "maximized",
             "fullscreen": "fullscreen", "always_on_top": "always_on_top",
             "skip_taskbar": "skip_taskbar", "zoom_hotkeys": "zoom_hotkeys",
             "javascript_disabled": "javascript_disabled", "drag_drop": "drag_drop",
             "link_preview": "link_preview", "autofill": "autofill", "incognito": "incognito"}
    for field, key in flags.items():
        if key not in on and key not in off:
            sys.exit("window setting %s is neither on nor off" % key)
        out.append("    .%s = %s," % (field, "true" if key in on else "false"))
    out.append("};")
    out.append("}  // namespace bw::generated")
    args.output.parent.mkdir(parents=True, exist_ok=True)
    text = "\n".join(out) + "\n"
    if not args.output.exists() or args.output.read_text("utf-8") != text:
        args.output.write_text(text, "utf-8")


if __name__ == "__main__":
    main()
