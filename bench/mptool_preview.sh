#!/bin/bash
# A map's preview as a file manager asks for it (the Exec line of
# data/org.varlush.MapEditor.thumbnailer.in at 256 pixels: mptool-preview)
# beside GNOME's gdk-pixbuf-thumbnailer making the same preview of a PNG of
# the first level (350 x 300), alternately in one run; then that level drawn
# by the drawing program with Qt (`render --level 1`, what a preview cost
# before), a preview at 1024 pixels (GNOME's largest), and the 256-pixel
# preview through `mptool render`, which runs mptool-preview in its place.
# Median wall time, processor time and peak memory (bench_runs), ratios to
# the first line. The thumbnailer puts "--" before the map; here the map
# comes first, as bench_runs takes "--" between commands.
#   bash bench/mptool_preview.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-40}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
command -v gdk-pixbuf-thumbnailer >/dev/null ||
    { echo "mptool_preview: gdk-pixbuf-thumbnailer is missing (apt-get install libgdk-pixbuf2.0-bin)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mptool=$build/bin/mptool
preview=$build/libexec/varlush-editor/mptool-preview
bash "$here/sample_map.sh" "$mptool" 6 "$work/map.mp"
"$mptool" render "$work/map.mp" --level 1 -o "$work/level1.png"
"$build/bench/bench_runs" "$runs" \
    -- gdk-pixbuf-thumbnailer -s 256 "$work/level1.png" "$work/gdk.png" \
    -- "$preview" render "$work/map.mp" --level 1 --size 256 -o "$work/preview.png" \
    -- "$mptool" render "$work/map.mp" --level 1 -o "$work/qt.png" \
    -- "$preview" render "$work/map.mp" --level 1 --size 1024 -o "$work/preview1024.png" \
    -- "$mptool" render "$work/map.mp" --level 1 --size 256 -o "$work/mptool.png"
