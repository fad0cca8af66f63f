#!/usr/bin/env bash
# Holds src/ to the layers of docs/ARCHITECTURE.md: a folder includes headers
# only from itself and from folders on lower rows of the diagram, and its
# CMakeLists.txt names the library of every folder it includes (zentik_core
# stands for the whole core).
#   tests/scripts/layers_test.sh [SOURCE_DIR]
set -euo pipefail
ROOT=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$ROOT"

# The rows of the diagram, top first: every "src/<folder>" on one line of the
# first code block shares that line's row.
declare -A row
n=0
while IFS= read -r line; do
    folders=$(grep -oE 'src/[a-z_]+' <<<"$line" | sed 's|^src/||' || true)
    [ -n "$folders" ] || continue
    for f in $folders; do row[$f]=$n; done
    n=$((n + 1))
done < <(awk '/^```/ { if (++fence == 2) exit; next } fence == 1' docs/ARCHITECTURE.md)
[ "$n" -gt 0 ] || { echo "no rows found in docs/ARCHITECTURE.md" >&2; exit 1; }

failures=0
fail() {
    echo "$1" >&2
    failures=$((failures + 1))
}

for dir in src/*/; do
    dir=${dir%/}
    folder=$(basename "$dir")
    if [ -z "${row[$folder]+set}" ]; then
        fail "src/$folder is on no row of the diagram in docs/ARCHITECTURE.md"
        continue
    fi
    cmake="$dir/CMakeLists.txt"
    unset named
    declare -A named
    # "file:folder" for every include of another folder of src/.
    while IFS= read -r hit; do
        file=${hit%%:*}
        used=${hit##*:}
        [ "$used" = "$folder" ] && continue
        [ -d "src/$used" ] || continue
        if [ -z "${row[$used]+set}" ] || [ "${row[$used]}" -le "${row[$folder]}" ]; then
            fail "$file includes $used/, which is not on a row below src/$folder"
        fi
        if [ -z "${named[$used]+set}" ]; then
            named[$used]=no
            grep -qE "(^|[^a-z_])zentik_($used|core)([^a-z_]|\$)" "$cmake" 2>/dev/null && named[$used]=yes
        fi
        [ "${named[$used]}" = yes ] || fail "$file includes $used/, but $cmake does not name zentik_$used"
    done < <(grep -rEo --include='*.cpp' --include='*.hpp' '^#include "[a-z_]+/' "$dir" |
        sed -E 's|^([^:]+):#include "([a-z_]+)/$|\1:\2|' | sort -u)
done

if [ "$failures" -gt 0 ]; then
    echo "$failures include(s) outside the layers" >&2
    exit 1
fi
echo "every include of src/ follows the layers"
