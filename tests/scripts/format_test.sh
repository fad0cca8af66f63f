#!/usr/bin/env bash
# scripts/format.sh on a small repository of its own: --check lists exactly
# the C++ and interface files that are not formatted and fails; formatting
# rewrites those and nothing else (formatted files, the excluded byte table,
# C++ outside src/ tests/ bench/, what ui/.prettierignore names), after which
# the check passes. A clang-format of another version is refused.
#   tests/scripts/format_test.sh SOURCE_DIR [BUILD_DIR]
set -euo pipefail

ROOT=$(cd "$1" && pwd)
BUILD=${2:-$ROOT/build}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_eq() { [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"; }

# The project's Node toolchain when the machine's is too old, as the test command has it.
. "$ROOT/scripts/node_path.sh" "$BUILD"

REPO=$WORK/repo
mkdir -p "$REPO/scripts" "$REPO/src/core" "$REPO/src/linux_tray" "$REPO/tests/core" "$REPO/docs" \
  "$REPO/ui/src" "$REPO/ui/dist"
cp "$ROOT/scripts/format.sh" "$ROOT/scripts/node_path.sh" "$REPO/scripts/"
cp "$ROOT/.clang-format" "$REPO/"
cp "$ROOT/ui/.prettierrc.json" "$ROOT/ui/.prettierignore" "$REPO/ui/"
ln -s "$ROOT/ui/node_modules" "$REPO/ui/node_modules"

printf 'int  twice( int x ){\nreturn 2*x;}\n' >"$REPO/src/core/bad.cpp"
printf '#pragma once\n\nnamespace core {\n\nint twice(int x);\n\n}  // namespace core\n' >"$REPO/src/core/good.hpp"
printf '#include "core/good.hpp"\n#include <gtest/gtest.h>\nTEST(Core,Twice){EXPECT_EQ(core::twice(2),4);}\n' \
  >"$REPO/tests/core/bad_test.cpp"
printf 'constexpr unsigned char k[] = {\n  0x89, 0x50,\n};\n' >"$REPO/src/linux_tray/icon_data.cpp"
printf 'int  outside( ){return 0;}\n' >"$REPO/docs/outside.cpp"
printf "const answer = {value:'a'}\nexport default answer\n" >"$REPO/ui/src/bad.ts"
printf 'export function twice(x: number): number {\n  return 2 * x;\n}\n' >"$REPO/ui/src/good.ts"
printf '<script lang="ts">\n  let { name }: { name: string } = $props();\n</script>\n\n<p>{name}</p>\n' \
  >"$REPO/ui/src/Good.svelte"
printf '<script lang="ts">\nlet {name}:{name:string}=$props()\n</script>\n<p>{name}</p>\n' >"$REPO/ui/src/Bad.svelte"
printf 'var  built={a:1}\n' >"$REPO/ui/dist/bundle.js"

cd "$REPO"
git init -q .
# Tracked and new files both count.
git add src/core/good.hpp ui/src/good.ts src/core/bad.cpp

sums() { find src tests docs ui/src ui/dist -type f | sort | xargs md5sum; }
before=$(sums)

set +e
out=$(bash scripts/format.sh --check 2>&1)
status=$?
set -e
expect_eq "$status" 1 "the check of an unformatted tree"
expect_eq "$(grep -v ' files are not formatted' <<<"$out" | sort)" "$(printf '%s\n' src/core/bad.cpp \
  tests/core/bad_test.cpp ui/src/Bad.svelte ui/src/bad.ts | sort)" "the files the check lists"
grep -q '^4 files are not formatted: bash scripts/format.sh formats them$' <<<"$out" || fail "the summary: $out"
expect_eq "$(sums)" "$before" "the check changes nothing"

bash scripts/format.sh || fail "formatting failed"
expect_eq "$(cat src/core/bad.cpp)" "$(printf 'int twice(int x) { return 2 * x; }')" "the formatted C++"
expect_eq "$(cat ui/src/bad.ts)" "$(printf 'const answer = { value: "a" };\nexport default answer;')" "the formatted TypeScript"
changed=$({ diff <(echo "$before") <(sums) || true; } | sed -nE 's/^> [0-9a-f]+  //p' | sort)
expect_eq "$changed" "$(printf '%s\n' src/core/bad.cpp tests/core/bad_test.cpp ui/src/Bad.svelte ui/src/bad.ts | sort)" \
  "the files formatting rewrote"

out=$(bash scripts/format.sh --check) || fail "the check after formatting: $out"
expect_eq "$out" "every file is formatted" "the check of a formatted tree"

# Another clang-format lays some lines out differently: refused, not trusted.
printf '#!/bin/sh\necho "Debian clang-format version 19.1.7"\n' >"$WORK/clang-format"
chmod +x "$WORK/clang-format"
set +e
out=$(CLANG_FORMAT="$WORK/clang-format" bash scripts/format.sh --check 2>&1)
status=$?
set -e
expect_eq "$status" 2 "a clang-format of another version"
grep -q 'is version 19; the tree is formatted with clang-format 14' <<<"$out" || fail "the refusal: $out"

echo "format script: ok"
