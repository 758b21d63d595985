#!/bin/bash
# The C++ sources follow .clang-format: lists every file that clang-format
# would change, and fails if there is one. Formatting differs between
# clang-format releases, so the check runs with the release the tree is kept
# with (14, Debian 12's) and is skipped with another.
#   bash tests/style/check_format.sh [SOURCE_DIR]
set -euo pipefail
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
wanted=14
tool=""
for candidate in clang-format-$wanted clang-format; do
    if command -v "$candidate" >/dev/null 2>&1 &&
       "$candidate" --version | grep -qE "version $wanted\."; then
        tool=$candidate
        break
    fi
done
if [ -z "$tool" ]; then
    echo "check_format: clang-format $wanted not found; skipped"
    exit 77
fi
cd "$root"
# The tracked sources; in a tree without git (an unpacked release), the
# folders that hold them.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
    mapfile -t files < <(find app bench core drawing tests tools \( -name '*.cpp' -o -name '*.h' \) -print | sort)
fi
bad=()
for f in "${files[@]}"; do
    if ! "$tool" --dry-run -Werror "$f" >/dev/null 2>&1; then
        bad+=("$f")
    fi
done
if [ ${#bad[@]} -gt 0 ]; then
    echo "check_format: not formatted as .clang-format says (run $tool -i on them):"
    printf '  %s\n' "${bad[@]}"
    exit 1
fi
echo "check_format: ${#files[@]} files formatted"
