#!/usr/bin/env python3
"""The notices of what the Windows programs carry, from what their links took.

    notices.py --map EXE.map [--map ...] --qt-source QT.tar.xz --qt-prefix STATIC-QT
               --png-source LIBPNG.tar.gz --sodium-source LIBSODIUM.tar.gz
               --zlib-copyright FILE --mingw-copyright FILE --gcc-copyright FILE
               --out LICENSES.txt

The programs are linked statically: Qt, its bundled third-party code, libpng,
libsodium, zlib and the MinGW-w64 and GCC run-times are inside them. The
linker's map of each program names every archive member the link took; a
component is listed when one of its files was taken, or was included by the
source of a member that was (and, for the parts that come with a feature of
Qt's, when the static Qt has that feature). Qt's third-party parts and their licence texts
come from the qt_attribution.json files of the Qt source the static Qt was
built from, the other libraries' from their sources or Debian's copyright
files of the packages the link used.
"""
import argparse
import json
import os
import posixpath
import re
import sys
import tarfile

MEMBER = re.compile(r"^(\S+\.a)\((\S+?)\)")


def linked_members(maps):
    """{archive file name: {member names}} from the maps' archive section."""
    taken = {}
    for path in maps:
        in_section = False
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("Archive member included"):
                    in_section = True
                    continue
                if in_section and (line.startswith("Discarded input sections")
                                   or line.startswith("Allocating common symbols")
                                   or line.startswith("Memory Configuration")):
                    break
                m = MEMBER.match(line) if in_section else None
                if m:
                    taken.setdefault(os.path.basename(m.group(1)), set()).add(m.group(2))
    return taken


def read_qt(tarball):
    """The files of Qt's source that say what it is made of: everything of
    src/ and LICENSES/, by their path inside the tree."""
    files = {}
    with tarfile.open(tarball) as tar:
        for member in tar:
            if not member.isfile():
                continue
            path = member.name.split("/", 1)[1] if "/" in member.name else member.name
            if not (path.startswith("src/") or path.startswith("LICENSES/")):
                continue
            if path.startswith(("src/3rdparty/", "src/corelib/", "src/gui/", "src/widgets/",
                                "src/plugins/", "src/platformsupport/", "LICENSES/")):
                files[path] = tar.extractfile(member).read()
    return files


INCLUDE = re.compile(rb'^\s*#\s*include\s*["<]([^">]+)[">]', re.M)


def included_closure(files, sources):
    """The files of the tree that `sources` include, directly or not."""
    by_name = {}
    for path in files:
        by_name.setdefault(posixpath.basename(path), []).append(path)
    seen = set(sources)
    todo = list(sources)
    while todo:
        path = todo.pop()
        for inc in INCLUDE.findall(files.get(path, b"")):
            inc = inc.decode("utf-8", "replace")
            found = []
            if inc.startswith("."):
                resolved = posixpath.normpath(posixpath.join(posixpath.dirname(path), inc))
                if resolved in files:
                    found = [resolved]
            else:
                parts = [p for p in inc.split("/")[:-1] if p != "private" and not p.startswith("Qt")]
                suffix = "/".join(parts + [posixpath.basename(inc)])
                found = [c for c in by_name.get(posixpath.basename(inc), []) if c.endswith("/" + suffix)]
            for f in found:
                if f not in seen:
                    seen.add(f)
                    todo.append(f)
    return seen


# Parts of Qt that come in only with a feature, by the feature and the value
# that brings them in (1 on, -1 off): their includes sit behind #if lines,
# which the scan of includes above does not read, so the static Qt's own
# configuration says whether this build has them.
BY_FEATURE = {
    "src/3rdparty/freetype": ("freetype", 1),
    "src/3rdparty/zlib": ("system_zlib", -1),
    "src/3rdparty/libpng": ("system_png", -1),
    "src/3rdparty/libjpeg": ("system_jpeg", -1),
    "src/3rdparty/harfbuzz-ng": ("system_harfbuzz", -1),
    "src/3rdparty/pcre2": ("system_pcre2", -1),
    "src/3rdparty/xcb": ("xcb", 1),
    "src/3rdparty/VulkanMemoryAllocator": ("vulkan", 1),
    "src/gui/opengl": ("opengl", 1),
    "src/gui/vulkan": ("vulkan", 1),
}
# Parts that only Qt for Apple's systems or Android uses.
OTHER_SYSTEMS = {"qeventdispatcher_cf"}


def qt_features(prefix):
    """QT_FEATURE_* of the static Qt's configuration headers."""
    features = {}
    for folder, _, names in os.walk(os.path.join(prefix, "include")):
        for name in names:
            if "config" in name and name.endswith(".h"):
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    for m in re.finditer(r"#define QT_FEATURE_(\w+) (-?1)", f.read()):
                        features[m.group(1)] = int(m.group(2))
    return features


def in_this_build(entry, folder, features):
    if entry.get("Id") in OTHER_SYSTEMS or folder.startswith(("src/plugins/platforms/cocoa", "src/3rdparty/android",
                                                                "src/3rdparty/wasm")):
        return False
    for part, (feature, value) in BY_FEATURE.items():
        if folder == part or folder.startswith(part + "/"):
            return features.get(feature) == value
    return True


def attributions(files):
    """Each third-party part of Qt: (entry, folder it lies in)."""
    for path, data in sorted(files.items()):
        if posixpath.basename(path) != "qt_attribution.json":
            continue
        entries = json.loads(data.decode("utf-8"), strict=False)
        for entry in entries if isinstance(entries, list) else [entries]:
            yield entry, posixpath.dirname(path)


def files_of(entry, folder, files):
    """The tree's files that an attribution covers."""
    base = posixpath.normpath(posixpath.join(folder, entry.get("Path", "")))
    names = entry.get("Files")
    if names:
        wanted = {posixpath.normpath(posixpath.join(base, n)) for n in names.split()}
        return {p for p in files if p in wanted or any(p.startswith(w + "/") for w in wanted)}
    if base in files:
        return {base}
    return {p for p in files if p.startswith(base + "/")}


def licence_texts(entry, folder, files):
    base = posixpath.normpath(posixpath.join(folder, entry.get("Path", "")))
    if base in files:
        base = posixpath.dirname(base)
    names = entry.get("LicenseFiles") or ([entry["LicenseFile"]] if entry.get("LicenseFile") else [])
    texts = []
    for name in names:
        for candidate in (posixpath.normpath(posixpath.join(base, name)),
                          posixpath.normpath(posixpath.join(folder, name))):
            if candidate in files:
                texts.append(files[candidate].decode("utf-8", "replace"))
                break
    if not texts:
        for licence in re.split(r"\s+(?:AND|OR)\s+|[()]", entry.get("LicenseId", "")):
            path = "LICENSES/%s.txt" % licence.strip()
            if licence.strip() and path in files:
                texts.append(files[path].decode("utf-8", "replace"))
    return texts


def from_tarball(tarball, name):
    with tarfile.open(tarball) as tar:
        for member in tar:
            if member.isfile() and member.name.count("/") == 1 and member.name.endswith("/" + name):
                return tar.extractfile(member).read().decode("utf-8", "replace")
    sys.exit("notices.py: %s has no %s" % (tarball, name))


def section(title, body):
    rule = "=" * 78
    return "%s\n%s\n%s\n\n%s\n\n" % (rule, title, rule, body.strip("\n"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--map", action="append", required=True)
    ap.add_argument("--qt-source", required=True)
    ap.add_argument("--qt-prefix", required=True)
    ap.add_argument("--png-source", required=True)
    ap.add_argument("--sodium-source", required=True)
    ap.add_argument("--zlib-copyright", required=True)
    ap.add_argument("--mingw-copyright", required=True)
    ap.add_argument("--gcc-copyright", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()

    taken = linked_members(args.map)
    if not taken:
        sys.exit("notices.py: the maps name no archive member")
    files = read_qt(args.qt_source)
    features = qt_features(args.qt_prefix)
    if not features:
        sys.exit("notices.py: %s has no Qt configuration headers" % args.qt_prefix)

    qt_archives = sorted(a for a in taken if re.match(r"libQt6\w+\.a$|libq\w+\.a$", a))
    members = {m[:-len(".obj")] for a in qt_archives for m in taken[a] if m.endswith(".obj")}
    sources = {p for p in files if posixpath.basename(p) in members}
    used = included_closure(files, sources)

    modules = {"libQt6Core.a": "Qt Core", "libQt6Gui.a": "Qt Gui", "libQt6Widgets.a": "Qt Widgets",
               "libqwindows.a": "the Windows platform plugin", "libqwindowsvistastyle.a": "the Windows styles",
               "libqico.a": "the ICO image format", "libqjpeg.a": "the JPEG image format",
               "libqminimal.a": "the minimal platform plugin"}
    parts = [modules[a] for a in qt_archives if a in modules]
    out = ["Notices of the software inside varlush-editor.exe and mptool.exe\n\n"
           "The programs of the Varlush map editor for Windows are each one file: the\n"
           "libraries below are linked into them. The editor itself is under the GNU\n"
           "General Public License, version 3 or later (LICENSE.txt), and its complete\n"
           "source, with which it can be linked again with another version of Qt, is\n"
           "published with each release.\n\n"]
    out.append(section("Qt 6.4.2: " + ", ".join(parts),
                       "Copyright (C) The Qt Company Ltd. and other contributors.\n"
                       "Licensed under the GNU Lesser General Public License, version 3\n"
                       "(LGPL-3.0-only), which adds permissions to the GNU General Public License,\n"
                       "version 3 (its text is LICENSE.txt). Source: https://download.qt.io/\n"
                       "(Debian's qt6-base 6.4.2+dfsg, with Debian's patches).\n\n"
                       + files["LICENSES/LGPL-3.0-only.txt"].decode("utf-8")))
    for entry, folder in attributions(files):
        covered = files_of(entry, folder, files)
        if not covered & used or not in_this_build(entry, folder, features):
            continue
        body = []
        if entry.get("Version"):
            body.append("Version: %s" % entry["Version"])
        if entry.get("Homepage"):
            body.append("Homepage: %s" % entry["Homepage"])
        if entry.get("QtUsage"):
            body.append("In Qt: %s" % entry["QtUsage"])
        body.append("Licence: %s (%s)" % (entry.get("License", ""), entry.get("LicenseId", "")))
        if entry.get("Copyright"):
            body.append("\n" + entry["Copyright"].strip())
        for text in licence_texts(entry, folder, files):
            body.append("\n" + text.strip())
        out.append(section("%s (part of Qt)" % entry.get("Name", entry.get("Id")), "\n".join(body)))

    if any(a.startswith("libpng") for a in taken):
        out.append(section("libpng 1.6.39", from_tarball(args.png_source, "LICENSE")))
    if "libsodium.a" in taken:
        out.append(section("libsodium 1.0.18", from_tarball(args.sodium_source, "LICENSE")))
    if "libz.a" in taken:
        out.append(section("zlib (Debian's libz-mingw-w64)", open(args.zlib_copyright, encoding="utf-8").read()))
    # (libpthread.a is Debian's name for winpthreads' static library.)
    runtime = sorted(a for a in taken
                     if a in ("libmingwex.a", "libmingw32.a", "libwinpthread.a", "libpthread.a", "libmsvcrt.a"))
    if runtime:
        out.append(section("MinGW-w64 run-time (%s)" % ", ".join(runtime),
                           open(args.mingw_copyright, encoding="utf-8").read()))
    gcc = sorted(a for a in taken if a in ("libstdc++.a", "libgcc.a", "libgcc_eh.a", "libssp.a"))
    if gcc:
        text = open(args.gcc_copyright, encoding="utf-8").read()
        start = text.find("GCC RUNTIME LIBRARY EXCEPTION")
        end = text.find("\n\n\n", start) if start >= 0 else -1
        if start < 0:
            sys.exit("notices.py: %s has no GCC Runtime Library Exception" % args.gcc_copyright)
        out.append(section("GCC run-time libraries (%s)" % ", ".join(gcc),
                           "Copyright (C) Free Software Foundation, Inc.\n"
                           "GNU General Public License, version 3 or later (LICENSE.txt), with the\n"
                           "GCC Runtime Library Exception:\n\n" + text[start:end if end > 0 else None]))
    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(out))


if __name__ == "__main__":
    main()
