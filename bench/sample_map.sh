#!/bin/bash
# Writes a map of N levels made of the levels of docs/sample.txt over and
# over, as a map file, with the given mptool: walls, floor, a few crates and
# rings, as the game's maps are. Used by the mptool benchmarks.
#   bash bench/sample_map.sh MPTOOL N OUT.mp
set -euo pipefail
mptool=$1 count=$2 out=$3
sample=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/docs/sample.txt
awk -v n="$count" '
    /^level / { k++; r = 0; next }
    NF == 7 { rows[k, r++] = $0 }
    END { for (l = 1; l <= n; l++) { s = (l - 1) % k + 1; print "level " l; for (r = 0; r < 6; r++) print rows[s, r]; print "" } }
' "$sample" | "$mptool" pack - "$out"
