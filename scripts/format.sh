#!/usr/bin/env bash
# Formats the C++ of src/, tests/ and bench/ with clang-format (.clang-format)
# and the interface's sources in ui/ with Prettier (ui/.prettierrc.json).
#
#   bash scripts/format.sh          rewrites every file that is not formatted
#   bash scripts/format.sh --check  changes nothing: lists those files and
#                                   exits 1 when there is any
#
# Files git knows of or would add (tracked, or new and not ignored) are
# formatted. clang-format must be version 14, Debian 12's: another version
# lays some lines out differently and would disagree with the tree.
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: bash scripts/format.sh [--check]" >&2; exit 2 ;;
esac

# The files to format are the ones git lists: outside a git checkout there
# would be none, and the check would pass on anything.
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "scripts/format.sh needs a git checkout: it formats the files git lists" >&2
  exit 2
fi

# Byte tables written by a tool, not by hand: they keep that tool's layout.
cpp_excluded=(src/linux_tray/icon_data.cpp)

clang_format=${CLANG_FORMAT:-}
if [ -z "$clang_format" ]; then
  for c in clang-format-14 clang-format; do
    if command -v "$c" >/dev/null 2>&1; then clang_format=$c; break; fi
  done
fi
if [ -z "$clang_format" ]; then
  echo "clang-format is missing: bash scripts/deps.sh installs it" >&2
  exit 2
fi
version=$("$clang_format" --version | sed -nE 's/.*clang-format version ([0-9]+)\..*/\1/p')
if [ "$version" != 14 ]; then
  echo "$clang_format is version ${version:-unknown}; the tree is formatted with clang-format 14" >&2
  exit 2
fi

. scripts/node_path.sh "$PWD/build"
prettier=ui/node_modules/.bin/prettier
if [ ! -x "$prettier" ]; then
  echo "Prettier is missing from ui/node_modules: bash scripts/deps.sh installs it" >&2
  exit 2
fi

# Lists files git knows of or would add, that exist, under the given paths.
listed() {
  git ls-files -z --cached --others --exclude-standard -- "$@" |
    while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done
}

cpp=()
while IFS= read -r -d '' f; do
  case "$f" in *.cpp | *.hpp | *.h | *.cc) ;; *) continue ;; esac
  for x in "${cpp_excluded[@]}"; do [ "$f" = "$x" ] && continue 2; done
  cpp+=("$f")
done < <(listed src tests bench)

# Interface files, relative to ui/; Prettier skips what it has no parser for
# (images, CSV) and what ui/.prettierignore names.
ui=()
while IFS= read -r -d '' f; do ui+=("${f#ui/}"); done < <(listed ui)

if [ "$check" -eq 0 ]; then
  if ((${#cpp[@]})); then printf '%s\0' "${cpp[@]}" | xargs -0 "$clang_format" -i --style=file; fi
  if ((${#ui[@]})); then (cd ui && node_modules/.bin/prettier --write --log-level warn --ignore-unknown "${ui[@]}"); fi
  exit 0
fi

unformatted=()
if ((${#cpp[@]})); then
  # --dry-run names each place that would change as "FILE:LINE:COL: error: ...".
  out=$(printf '%s\0' "${cpp[@]}" | xargs -0 "$clang_format" --dry-run --style=file 2>&1) || {
    echo "$out" >&2
    echo "clang-format failed" >&2
    exit 2
  }
  while IFS= read -r f; do
    [ -n "$f" ] && unformatted+=("$f")
  done < <(sed -nE 's/^(.+):[0-9]+:[0-9]+: (warning|error): code should be clang-formatted.*/\1/p' <<<"$out" | sort -u)
fi
if ((${#ui[@]})); then
  # --list-different names each file that would change, and exits 1 then; 2
  # means Prettier itself failed (a file it cannot parse, a bad setting).
  set +e
  out=$(cd ui && node_modules/.bin/prettier --list-different --ignore-unknown "${ui[@]}")
  status=$?
  set -e
  if [ "$status" -gt 1 ]; then
    echo "$out" >&2
    echo "prettier failed" >&2
    exit 2
  fi
  while IFS= read -r f; do
    [ -n "$f" ] && unformatted+=("ui/$f")
  done <<<"$out"
fi

if ((${#unformatted[@]})); then
  printf '%s\n' "${unformatted[@]}"
  echo "${#unformatted[@]} files are not formatted: bash scripts/format.sh formats them"
  exit 1
fi
echo "every file is formatted"
